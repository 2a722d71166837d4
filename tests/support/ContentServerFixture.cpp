/*
 * Backs the content server fixture. SetUp starts a server built from the overridable settings, and
 * TearDown stops and drops it.
 */
#include "tests/support/ContentServerFixture.h"

#include <cstdlib>

namespace testsupport {

std::string sharedMediaDirectory()
{
    const char* home = std::getenv("ZELVO_HOME");
    // Only an absolute ZELVO_HOME is used; an unset or relative one gives an empty string.
    if (home && home[0] == '/')
        return std::string(home) + "/content-server-media";
    return {};   // the server's default
}

contentserver::CatalogSettings ContentServerTest::catalogSettings() const
{
    contentserver::CatalogSettings settings;
    settings.classes = 8;
    settings.sequences = 2;
    settings.exercises = 2;
    settings.photos = 1;
    settings.tracks = 3;
    return settings;
}

contentserver::ServerSettings ContentServerTest::serverSettings() const
{
    contentserver::ServerSettings settings;
    // Port 0 lets the server pick a free port, which baseURL() then reports.
    settings.port = 0;
    settings.catalog = catalogSettings();
    settings.mediaDir = sharedMediaDirectory();
    return settings;
}

void ContentServerTest::SetUp()
{
    SandboxTest::SetUp();
    server_ = std::make_unique<contentserver::ContentServer>(serverSettings());
    ASSERT_TRUE(server_->start()) << "the content server did not start";
}

void ContentServerTest::TearDown()
{
    // Checked because a failure in the sandbox's SetUp leaves no server.
    if (server_)
        server_->stop();
    server_.reset();
    SandboxTest::TearDown();
}

} // namespace testsupport
