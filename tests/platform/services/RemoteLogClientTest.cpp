/*
 * Tests RemoteLogClient, a shared client that copies DIAG log lines and direct log() calls into
 * its own log file once takeOff has started a session, tagging each line with the session id. The
 * fixture stops the client before and after each test, so a session never carries over between
 * tests. The tests check that nothing logged before takeOff or after a stop reaches the file. They
 * also check that a second takeOff keeps the running session while a takeOff after a stop starts a
 * new one, and that the key given to takeOff is never written under the sandbox.
 */
#include "platform/services/RemoteLogClient.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/Files.h"
#include "tests/support/SandboxFixture.h"
#include "tests/support/Text.h"

#include <algorithm>
#include <filesystem>

namespace {

using services::RemoteLogClient;

using testsupport::readFile;

class RemoteLogClientTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // Stopping first clears any session a previous test left on the shared client.
        RemoteLogClient::shared().stopForTesting();
    }
    void TearDown() override
    {
        RemoteLogClient::shared().stopForTesting();
        SandboxTest::TearDown();
    }
    static RemoteLogClient& client() { return RemoteLogClient::shared(); }
    static std::string remoteLog() { return readFile(RemoteLogClient::logFilePath()); }
};

TEST_F(RemoteLogClientTest, LogLinesAfterTakeOffLandInTheRemoteLog)
{
    // Both of these come before takeOff, so neither may appear in the remote log afterwards.
    DIAG("before take-off");
    client().log("direct before take-off");
    EXPECT_FALSE(client().isStarted());

    const std::string key = "rl-key-5f3a9c0d2b7e4188";
    client().takeOff(key);
    ASSERT_TRUE(client().isStarted());
    const std::string session = client().sessionId();
    // Each session is identified by a freshly generated random UUID.
    EXPECT_TRUE(testsupport::isRandomUuid(session)) << session;

    // Moving the clock forward 5 s fixes the timestamp that both expected lines below carry.
    advance(5);
    DIAG("Saved %@", "note 7");
    client().log("sent directly");
    // A second takeOff while a session is running ignores its key and keeps the session id.
    client().takeOff("another-key-0000000000");   // already started: same session
    EXPECT_EQ(client().sessionId(), session);

    std::string text = remoteLog();
    EXPECT_EQ(text.find("before take-off"), std::string::npos);
    const auto lines = testsupport::readLines(RemoteLogClient::logFilePath());
    // The DIAG line is matched by shape rather than exactly, because it carries parts the test
    // does not fix. Its %@ is filled with "note 7".
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return testsupport::matchesShape(line, "2026-01-01 00:00:05 +0000 [" + session + "] * [Line #] Saved note 7");
    })) << text;
    // A direct log() line is only the timestamp, the bracketed session id and the message, ending
    // in a newline.
    EXPECT_NE(text.find("2026-01-01 00:00:05 +0000 [" + session + "] sent directly\n"), std::string::npos) << text;
    // The direct line goes to the remote log only.
    EXPECT_EQ(readFile(foundation::Sandbox::logs() + "/zelvo.log").find("sent directly"), std::string::npos);

    // Neither key appears whole in anything written under the sandbox.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
        if (!entry.is_regular_file())
            continue;
        std::string content = readFile(entry.path().string());
        // Neither the key nor the ignored second key may appear in any file's content.
        EXPECT_EQ(content.find(key), std::string::npos) << entry.path();
        EXPECT_EQ(content.find("another-key-0000000000"), std::string::npos) << entry.path();
    }
}

TEST_F(RemoteLogClientTest, StoppingEndsTheSessionAndTheNextTakeOffStartsANewOne)
{
    // takeOff with no key still starts a session.
    client().takeOff(std::nullopt);
    const std::string first = client().sessionId();
    // After a stop, both DIAG lines and direct log() calls are dropped from the remote log.
    client().stopForTesting();
    DIAG("after stop");
    client().log("direct after stop");
    EXPECT_FALSE(client().isStarted());

    client().takeOff(std::nullopt);
    // A takeOff after a stop creates a new session id rather than resuming the old one.
    EXPECT_NE(client().sessionId(), first);

    std::string text = remoteLog();
    EXPECT_EQ(text.find("after stop"), std::string::npos) << text;
    // Nothing was logged after the second takeOff, yet the file holds the new id, so starting a
    // session writes that id to the file itself.
    EXPECT_NE(text.find("[" + client().sessionId() + "]"), std::string::npos) << text;
}

} // namespace
