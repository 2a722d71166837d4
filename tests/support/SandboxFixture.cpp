/*
 * Gives each test a throwaway sandbox and a main run loop driven by hand. SetUp makes a temporary
 * root, points the sandbox at it, binds and clears the main run loop, installs a fresh manual
 * clock and empties the default notification centre. TearDown drains the loop, clears it and the
 * observers again, then deletes the root and every scratch folder. LogCapture registers a log
 * listener for as long as it lives, and captureLog wraps one action in such a capture.
 */
#include "tests/support/SandboxFixture.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

namespace {
// Tests that make no sandbox of their own never reach the user's real data
// folder: the build's test home stands in (ctest passes only one variable).
const bool kTestHomeSet = [] {
    // The last argument 0 leaves a value already in the environment in place, so a home set
    // explicitly wins over the build's test home.
    setenv("ZELVO_HOME", ZELVO_TEST_HOME, 0);
    return true;
}();
} // namespace

std::string makeTempDir(const std::string& prefix)
{
    // mkdtemp needs the trailing six X characters, which it replaces in place in the string's own
    // buffer, so the returned pattern is the created folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void removeTree(const std::string& path)
{
    std::error_code ec;
    // The error_code overload makes a missing or partly removed tree return quietly instead of
    // throwing during teardown.
    std::filesystem::remove_all(path, ec);
}

LogCapture::LogCapture()
    : listener_(foundation::Log::addListener([this](const std::string& line) { lines_.push_back(line); }))
{
}

LogCapture::~LogCapture() { foundation::Log::removeListener(listener_); }

std::vector<std::string> captureLog(const std::function<void()>& action)
{
    LogCapture capture;
    action();
    // The lines are copied out while capture is still alive; its destructor removes the listener
    // only after that.
    return capture.lines();
}

void SandboxTest::SetUp()
{
    root_ = makeTempDir();
    foundation::Sandbox::setRoot(root_);
    foundation::Log::setEchoToStderr(std::getenv("ZELVO_TEST_LOG") != nullptr);
    clock_ = std::make_shared<foundation::ManualClock>();
    auto& loop = foundation::RunLoop::main();
    // Order matters: bind the loop to this thread, drop any work left from an earlier test, then
    // install this test's clock.
    loop.adoptCurrentThreadAsMain();
    loop.reset();
    loop.setClock(clock_);
    foundation::NotificationCenter::defaultCenter().removeAllObservers();
}

void SandboxTest::TearDown()
{
    auto& loop = foundation::RunLoop::main();
    // Queued work runs before the folders are removed, so callbacks still find the sandbox root.
    loop.runUntilIdle();
    loop.reset();
    foundation::NotificationCenter::defaultCenter().removeAllObservers();
    removeTree(root_);
    for (const std::string& folder : scratch_)
        removeTree(folder);
    scratch_.clear();
}

std::string SandboxTest::scratchFolder(const std::string& prefix)
{
    // Recorded before it is returned, so TearDown removes it even when the test stops early.
    scratch_.push_back(makeTempDir(prefix));
    return scratch_.back();
}

void SandboxTest::advance(double seconds) { foundation::RunLoop::main().advance(seconds); }
void SandboxTest::runUntilIdle() { foundation::RunLoop::main().runUntilIdle(); }
bool SandboxTest::runUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    return foundation::RunLoop::main().runUntil(done, timeoutSeconds);
}

} // namespace testsupport
