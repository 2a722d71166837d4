#pragma once

#include "tests/support/SandboxFixture.h"
#include "tools/content-server/ContentServer.h"

#include <memory>
#include <string>

namespace testsupport {

// A sandboxed test with the sample content platform running on a free
// loopback port. Override catalogSettings() or serverSettings() to change
// what it serves; both are read by SetUp.
class ContentServerTest : public SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A small catalog: 8 classes (4 Group Fitness, 4 Personal Training),
    // 2 sequences of 2 exercises with 1 photo each, 3 tracks.
    virtual contentserver::CatalogSettings catalogSettings() const;
    // Port 0, catalogSettings(), media kept in sharedMediaDirectory().
    virtual contentserver::ServerSettings serverSettings() const;

    contentserver::ContentServer& server() { return *server_; }
    std::string baseURL() const { return server_->baseURL(); }   // "http://127.0.0.1:PORT"
    std::string apiURL() const { return server_->apiURL(); }     // baseURL() + "/m/zv/"
    // A valid token of the demo account, as a sign-in would have stored it.
    std::string demoToken() { return server_->issueTokenFor(server_->settings().demoEmail); }

private:
    std::unique_ptr<contentserver::ContentServer> server_;
};

// Where test servers keep generated media: $ZELVO_HOME/content-server-media
// when ZELVO_HOME is set (the test support sets it to the build's test home), else the
// server's default cache folder. Shared so tracks and videos are encoded once.
std::string sharedMediaDirectory();

} // namespace testsupport
