#include "platform/foundation/Keychain.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Keyring.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace foundation;

namespace {

unsigned modeOf(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

using KeychainTest = testsupport::SandboxTest;

TEST_F(KeychainTest, ItemsSurviveARestartAndEraseOneAtATime)
{
    const std::string tricky = "p\"a\\ss\nw\xC3\xB6rd{}";
    ASSERT_TRUE(Keychain::set("token", "abc123"));
    ASSERT_TRUE(Keychain::set("password", tricky));
    EXPECT_EQ(Keychain::get("token"), "abc123");

    Sandbox::setRoot(scratchFolder());
    EXPECT_FALSE(Keychain::get("token"));   // another installation's keychain
    Sandbox::setRoot(root());

    EXPECT_EQ(Keychain::get("token"), "abc123");
    EXPECT_EQ(Keychain::get("password"), tricky);

    EXPECT_TRUE(Keychain::erase("token"));
    EXPECT_FALSE(Keychain::get("token"));
    EXPECT_EQ(Keychain::get("password"), tricky);
    EXPECT_TRUE(Keychain::set("password", std::nullopt));
    EXPECT_FALSE(Keychain::get("password"));
    EXPECT_TRUE(Keychain::erase("never-set"));
    EXPECT_EQ(Files::listDirectory(Sandbox::root() + "/Library/Keychain"), std::vector<std::string>{"keychain.json"});
}

TEST_F(KeychainTest, FileIsReadableByTheUserOnly)
{
    const std::string path = Sandbox::keychainPath();
    // A file left readable by others (an older build, a copy) is tightened by the next save.
    ASSERT_TRUE(Files::writeFileAtomically(path, "{}", 0644));
    ASSERT_EQ(modeOf(path), 0644u);

    ASSERT_TRUE(Keychain::set("token", "abc"));
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_TRUE(Keychain::set("token", "def"));
    EXPECT_EQ(modeOf(path), 0600u);

    // The first save into a root without a keychain folder creates both.
    testsupport::removeTree(Sandbox::root() + "/Library/Keychain");
    ASSERT_TRUE(Keychain::set("token", "ghi"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(Keychain::get("token"), "ghi");
}

TEST_F(KeychainTest, UnreadableFileAnswersNothingAndNeverLogsTheSecret)
{
    const std::string secret = "s3cr3t-Value";
    const std::string path = Sandbox::keychainPath();
    std::vector<std::string> lines = testsupport::captureLog([&] {
        // Cut-off file: the JSON parser's own error message would quote it.
        ASSERT_TRUE(Files::writeFileAtomically(path, "{\"token\": \"" + secret));
        EXPECT_FALSE(Keychain::get("token"));
        EXPECT_EQ(Files::readFile(path), "{\"token\": \"" + secret);   // still untouched

        ASSERT_TRUE(Keychain::set("token", secret + "-2"));   // rewrites the whole file
        EXPECT_EQ(Keychain::get("token"), secret + "-2");

        // A save that cannot be written: a file where the keychain folder belongs.
        testsupport::removeTree(Sandbox::root() + "/Library/Keychain");
        ASSERT_TRUE(Files::writeFileAtomically(Sandbox::root() + "/Library/Keychain", "in the way"));
        EXPECT_FALSE(Keychain::set("token", secret + "-3"));
        EXPECT_FALSE(Keychain::get("token"));
    });
    ASSERT_GE(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
        EXPECT_NE(line.find("token"), std::string::npos) << line;   // names the key
    }
    auto logFile = Files::readFile(Sandbox::logs() + "/zelvo.log");
    ASSERT_TRUE(logFile);
    EXPECT_EQ(logFile->find("s3cr3t"), std::string::npos);
}

TEST_F(KeychainTest, ItemsThatAreNotTextCountAsAbsent)
{
    ASSERT_TRUE(Files::writeFileAtomically(Sandbox::keychainPath(), R"({"number": 5, "text": "ok"})"));
    EXPECT_FALSE(Keychain::get("number"));
    EXPECT_EQ(Keychain::get("text"), "ok");
    ASSERT_TRUE(Keychain::set("other", "x"));   // other items are kept
    EXPECT_EQ(Keychain::get("text"), "ok");
}

} // namespace

// ---- the desktop's keyring

namespace {

// Runs only against a private keyring made for the test run
// (tests/scripts/private-keyring.sh, the KeychainInPrivateKeyring test),
// never against the keyring of a desktop the tests happen to run in.
class KeychainKeyringTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        const char* keyring = std::getenv("ZELVO_TEST_PRIVATE_KEYRING");
        if (!keyring || std::string(keyring) != wanted())
            GTEST_SKIP() << "needs a private keyring: tests/scripts/private-keyring.sh runs it "
                            "(ctest does, as KeychainInPrivateKeyring, when gnome-keyring is installed)";
    }
    // "1": unlocked with a default collection; "locked": none unlocked.
    virtual const char* wanted() const { return "1"; }
    void TearDown() override
    {
        foundation::Keychain::stopUsingKeyring();
        SandboxTest::TearDown();
    }
};

TEST_F(KeychainKeyringTest, ATokenInTheFileMovesToTheKeyringAndStaysThere)
{
    const std::string path = foundation::Sandbox::keychainPath();
    ASSERT_TRUE(foundation::Keychain::set("token", std::string("t0ken-from-the-file")));
    ASSERT_TRUE(foundation::Files::exists(path));

    ASSERT_TRUE(foundation::Keychain::useKeyring());
    EXPECT_EQ(foundation::Keychain::get("token"), "t0ken-from-the-file");
    EXPECT_EQ(foundation::Keyring::lookup(foundation::Sandbox::root(), "token"), "t0ken-from-the-file");
    EXPECT_FALSE(foundation::Files::exists(path)) << "the file still holds the moved item";

    // Later changes go to the keyring only.
    ASSERT_TRUE(foundation::Keychain::set("token", std::string("fresh-t0ken")));
    EXPECT_EQ(foundation::Keyring::lookup(foundation::Sandbox::root(), "token"), "fresh-t0ken");
    EXPECT_FALSE(foundation::Files::exists(path));
    // Another installation (sandbox) has items of its own.
    EXPECT_EQ(foundation::Keyring::lookup(foundation::Sandbox::root() + "-other", "token"), std::nullopt);
    // A restart finds it in the keyring.
    foundation::Keychain::stopUsingKeyring();
    EXPECT_EQ(foundation::Keychain::get("token"), std::nullopt);
    ASSERT_TRUE(foundation::Keychain::useKeyring());
    EXPECT_EQ(foundation::Keychain::get("token"), "fresh-t0ken");

    ASSERT_TRUE(foundation::Keychain::erase("token"));
    EXPECT_EQ(foundation::Keychain::get("token"), std::nullopt);
    EXPECT_EQ(foundation::Keyring::lookup(foundation::Sandbox::root(), "token"), std::nullopt);
    EXPECT_FALSE(foundation::Files::exists(path));
}

// A keyring that answers but has no unlocked default collection refuses
// every item: the keychain keeps them in its file, and says so once, in the
// log file only.
class KeychainLockedKeyringTest : public KeychainKeyringTest {
protected:
    const char* wanted() const override { return "locked"; }
};

TEST_F(KeychainLockedKeyringTest, RefusedItemsStayInTheFileWithOneLineInTheLogAndNoneOnTheTerminal)
{
    std::vector<std::string> lines;
    const int listener = foundation::Log::addListener([&](const std::string& line) { lines.push_back(line); });
    foundation::Log::setEchoToStderr(true);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(foundation::Keychain::set("token", std::string("t0ken-from-the-file")));
    // A start moves the file's items to the keyring, which refuses them; a
    // sign-in saves a token; a second start tries again.
    ASSERT_TRUE(foundation::Keychain::useKeyring());
    ASSERT_TRUE(foundation::Keychain::set("token", std::string("fresh-t0ken")));
    foundation::Keychain::stopUsingKeyring();
    ASSERT_TRUE(foundation::Keychain::useKeyring());
    ASSERT_TRUE(foundation::Keychain::set("token", std::string("third-t0ken")));
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    foundation::Log::setEchoToStderr(false);
    foundation::Log::removeListener(listener);

    EXPECT_EQ(foundation::Keychain::get("token"), "third-t0ken");
    EXPECT_TRUE(foundation::Files::exists(foundation::Sandbox::keychainPath()));
    EXPECT_EQ(terminal, "");
    int keyringLines = 0;
    for (const auto& line : lines) {
        keyringLines += line.find("Keyring") != std::string::npos;
        EXPECT_EQ(line.find("t0ken"), std::string::npos) << line;
    }
    EXPECT_EQ(keyringLines, 1) << ::testing::PrintToString(lines);
}

TEST(KeychainWithoutKeyringTest, NoSessionBusKeepsTheFile)
{
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = old ? old : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-session-bus", 1);
    EXPECT_FALSE(foundation::Keychain::useKeyring());
    EXPECT_FALSE(foundation::Keychain::isUsingKeyring());
    if (old)
        setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
