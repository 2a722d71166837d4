/*
 * Checks CrashReporter, a singleton reset before and after each test: starting it creates the
 * reports folder once, and a crash in a child process leaves exactly one report that the parent
 * then reads back. Each death test runs its crashing block through ASSERT_EXIT, which runs it in a
 * separate process, so the report must be on disk for the parent to find.
 */
#include "platform/services/CrashReporter.h"

#include "platform/foundation/Sandbox.h"
#include "tests/support/Files.h"
#include "tests/support/SandboxFixture.h"
#include "tests/support/Text.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <stdexcept>

namespace {

using services::CrashReporter;

using testsupport::readFile;

// Named *DeathTest so these run first, before other tests start worker threads.
class CrashReporterDeathTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        CrashReporter::shared().resetForTesting();
    }
    void TearDown() override
    {
        CrashReporter::shared().resetForTesting();
        SandboxTest::TearDown();
    }
};

TEST_F(CrashReporterDeathTest, StartCreatesTheFolderOnce)
{
    auto& reporter = CrashReporter::shared();
    const std::string expected = foundation::Sandbox::caches() + "/CrashReports";
    EXPECT_FALSE(reporter.isStarted());

    reporter.start(std::nullopt);
    EXPECT_TRUE(reporter.isStarted());
    EXPECT_EQ(reporter.reportsDirectory(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    EXPECT_TRUE(reporter.pendingReports().empty());

    // A second start is ignored: the log keeps the first start's note about having no key, and the
    // second key never appears in it.
    reporter.start("crash-key-0123456789");   // already started: ignored
    std::string log = readFile(foundation::Sandbox::logs() + "/zelvo.log");
    EXPECT_NE(log.find("without an API key"), std::string::npos);
    EXPECT_EQ(log.find("crash-key"), std::string::npos);
}

TEST_F(CrashReporterDeathTest, SegmentationFaultLeavesAReport)
{
    ASSERT_EXIT(
        {
            CrashReporter::shared().start("crash-key-0123456789");
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");

    // The parent's reporter was never started here, yet it lists the report the child left in the
    // sandbox folder.
    auto reports = CrashReporter::shared().pendingReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(testsupport::matchesShape(std::filesystem::path(reports[0]).filename().string(), "crash-#.txt"))
        << reports[0];
    std::string report = readFile(reports[0]);
    EXPECT_NE(report.find("signal: 11 (SIGSEGV)"), std::string::npos) << report;
    const std::size_t time = report.find("\ntime: ");
    ASSERT_NE(time, std::string::npos) << report;
    // Skips the seven characters of the "\ntime: " marker and takes the rest of that line, which
    // must then be at least ten characters in the shape "#".
    const std::string seconds = report.substr(time + 7, report.find('\n', time + 1) - time - 7);
    EXPECT_TRUE(seconds.size() >= 10 && testsupport::matchesShape(seconds, "#")) << report;
    // The key appears only as its first four characters and an ellipsis.
    EXPECT_NE(report.find("key: cras\u2026"), std::string::npos) << report;
    EXPECT_EQ(report.find("crash-key-0123456789"), std::string::npos);
    auto backtrace = report.find("backtrace:\n");
    ASSERT_NE(backtrace, std::string::npos);
    // The walk goes on past the handler and the signal's frame into the
    // code that raised it.
    const auto frames = std::count(report.begin() + static_cast<std::ptrdiff_t>(backtrace), report.end(), '\n') - 1;
    EXPECT_GE(frames, 4) << report;
}

TEST_F(CrashReporterDeathTest, UncaughtExceptionIsReportedOnce)
{
    ASSERT_EXIT(
        {
            CrashReporter::shared().start(std::nullopt);
            try {
                throw std::runtime_error("disk on fire");
            } catch (...) {
                // The exception is still being handled here, so terminate runs with it current and
                // the report can quote its message.
                std::terminate();
            }
        },
        ::testing::KilledBySignal(SIGABRT), "");

    // The abort that follows the exception must not write a second report.
    auto reports = CrashReporter::shared().pendingReports();
    ASSERT_EQ(reports.size(), 1u);
    std::string report = readFile(reports[0]);
    EXPECT_NE(report.find("reason: uncaught exception: disk on fire\n"), std::string::npos) << report;
    // With no key given at start, the report says none.
    EXPECT_NE(report.find("key: none"), std::string::npos) << report;
}

} // namespace
