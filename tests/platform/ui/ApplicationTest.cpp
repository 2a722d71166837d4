/*
 * Tests the shared Application's URL opening and its app-wide switches. The fixture narrows PATH
 * to a sandbox bin folder, so the only external opener that can be found is a script the test
 * writes there. Because Application::shared() keeps its state from test to test, TearDown restores
 * PATH and clears the open-URL handler.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/Files.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ui;

namespace {

// Points $PATH at a folder of our own for the test's length.
class ApplicationTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        if (const char* path = std::getenv("PATH"))
            savedPath_ = path;
        bin_ = root() + "/bin";
        std::filesystem::create_directories(bin_);
        // The final 1 overwrites the current value. Afterwards PATH holds only bin_, so an opener
        // looked up by name exists only if installRecordingOpener wrote it.
        setenv("PATH", bin_.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", savedPath_.c_str(), 1);
        // The handler lives on the shared singleton, so it must be cleared here or it would still
        // answer in the next test.
        Application::shared().setOpenURLHandler(nullptr);
        SandboxTest::TearDown();
    }

    // A stand-in opener that writes its arguments, one a line, then "done".
    std::string installRecordingOpener()
    {
        std::string out = root() + "/opened";
        std::ofstream script(bin_ + "/xdg-open");
        // The script sets its own PATH because the outer one holds only bin_. It writes to a .tmp
        // file and renames it, so the record appears complete in one step for runUntil to see.
        script << "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << out << ".tmp'; done\n"
               << "mv '" << out << ".tmp' '" << out << "'\n";
        script.close();
        std::filesystem::permissions(bin_ + "/xdg-open", std::filesystem::perms::owner_all);
        return out;
    }

    std::string bin_;
    std::string savedPath_;
};

TEST_F(ApplicationTest, RefusesEverythingButWebAndMailLinks)
{
    std::vector<std::string> handed;
    Application::shared().setOpenURLHandler([&](const std::string& url) {
        handed.push_back(url);
        return true;
    });
    // Each of these is refused by both calls and never reaches the handler: other schemes, a
    // leading dash, a space, a scheme with nothing after it, a single slash after http:, and no
    // scheme at all.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/", "-https://x.test",
                            "https://two words.test", "https:", "mailto:", "http:/missing.test", "no scheme"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(Application::shared().canOpenURL(url));
        EXPECT_FALSE(Application::shared().openURL(url));
    }
    EXPECT_TRUE(handed.empty());
    // Scheme matching ignores case, as HTTP shows. Each accepted URL goes to the handler, so
    // handed ends with three entries.
    for (const char* url : {"https://zelvo.test/classes?id=1", "HTTP://zelvo.test", "mailto:help@zelvo.test"})
        EXPECT_TRUE(Application::shared().openURL(url)) << url;
    EXPECT_EQ(handed.size(), 3u);
}

TEST_F(ApplicationTest, AnswersFalseWithoutAnOpener)
{
    EXPECT_FALSE(Application::shared().canOpenURL("https://zelvo.test"));
    EXPECT_FALSE(Application::shared().openURL("https://zelvo.test"));
}

TEST_F(ApplicationTest, HandsTheURLToTheOpenerAsOneArgument)
{
    std::string out = installRecordingOpener();
    // Quotes, a semicolon, ${IFS}, $(...) and a pipe are all things a shell would act on. The
    // record must hold this URL byte for byte on one line, and no pwned file may appear.
    const std::string url = "https://zelvo.test/a?b=1;touch${IFS}pwned&c=$(id)|x'\"";
    EXPECT_TRUE(Application::shared().canOpenURL(url));
    ASSERT_TRUE(Application::shared().openURL(url));
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(out); }));
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), url + "\n");
    EXPECT_FALSE(std::filesystem::exists(root() + "/pwned"));
}

TEST_F(ApplicationTest, KeepsAppWideSwitches)
{
    Application& app = Application::shared();
    // Both switches start off and are put back at the end, since the singleton carries them into
    // later tests.
    EXPECT_FALSE(app.isReceivingRemoteControlEvents());
    app.beginReceivingRemoteControlEvents();
    EXPECT_TRUE(app.isReceivingRemoteControlEvents());
    app.endReceivingRemoteControlEvents();
    app.setStatusBarStyle(StatusBarStyle::LightContent, true);
    EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::LightContent);
    app.setStatusBarStyle(StatusBarStyle::Default);
}

} // namespace
