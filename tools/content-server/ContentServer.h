#pragma once

#include "platform/foundation/Value.h"
#include "tools/content-server/Catalog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace contentserver {

struct ServerSettings {
    int port = 0;   // 0: any free port (see port() after start)
    std::string demoEmail = "demo@zelvo.test";
    std::string demoPassword = "zelvo-demo";
    std::string demoName = "Demo";
    // More accounts (see Accounts::load); the demo account is added as well.
    std::optional<std::string> accountsFile;
    // Where the accounts (sign-ups included) and the tokens issued are kept
    // across restarts, in "accounts.json"; unset: in memory only.
    std::optional<std::string> stateDir;
    // Seconds an issued token stays valid.
    double tokenLifetime = 30 * 24 * 3600.0;
    // Where generated media files are kept; empty: MediaGenerator::defaultDirectory().
    std::string mediaDir;
    std::string ffmpeg = "ffmpeg";
    // A "CUSTOMER" header with another value is refused (403); a missing one is fine.
    std::string customer = "ZV";
    // The test hooks over HTTP under /__admin/ (loopback clients only).
    bool adminEndpoints = true;
    CatalogSettings catalog;
    // One line per answered request ("GET /m/zv/releases 200") and per media
    // file made. Never bodies, tokens or passwords. Null: quiet.
    std::function<void(const std::string&)> log;
};

// What arrived, as it arrived: every request except those to /__admin/.
struct RecordedRequest {
    std::string method;
    std::string path;    // decoded, without the query
    std::string query;   // raw text after '?', empty when none
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (names compare without regard to case).
    std::optional<std::string> header(const std::string& name) const;
};

// A test hook on one path (exact match, without the query).
struct Hook {
    enum class Action {
        Status,     // answer `status` with `body` instead of the normal answer
        Delay,      // wait `seconds` before answering
        Hold,       // wait until releaseHeld() (or stop) before answering
        CutShort,   // announce the full Content-Length, send half the body, close
        Drop,       // close the connection without answering
        Stall,      // announce the full Content-Length, send half the body, then hold
                    // the rest back for `seconds` (or until the server stops) and close
    };
    Action action = Action::Status;
    std::string path;
    std::string method;   // empty: any method
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    // "gzip": the status answer's body goes out gzip-compressed, with
    // Content-Encoding: gzip. Empty: as it is.
    std::string contentEncoding;
    double seconds = 0;
    int times = -1;   // how many requests it applies to; negative: until reset
};

// The sample content platform: a real HTTP server on 127.0.0.1 speaking the
// platform's API under /m/zv/ and serving generated media under /media/.
// Requests are answered on the server's own threads; nothing here touches
// the app's run loop.
class ContentServer {
public:
    explicit ContentServer(ServerSettings settings = {});
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    // Binds 127.0.0.1, builds the catalog (its URLs carry the port) and serves
    // on a background thread. False when the port cannot be bound or the
    // accounts file cannot be read.
    bool start();
    // Stops serving: wakes delayed answers, closes open connections, joins.
    void stop();
    bool isRunning() const;

    int port() const;
    std::string baseURL() const;   // "http://127.0.0.1:PORT"
    std::string apiURL() const;    // baseURL() + "/m/zv/"
    const ServerSettings& settings() const;
    std::string mediaDirectory() const;

    // The catalog, made by start() (empty before; a restart makes it anew,
    // as its URLs carry the port): the "class" array, every class in full.
    const foundation::Value& catalogJson() const;
    const Catalog& catalog() const;

    // Accounts. addAccount answers the new id, nothing when the e-mail is taken.
    std::optional<std::int64_t> addAccount(const std::string& email, const std::string& password,
                                           const std::string& name);
    // A valid token for the account without signing in; empty when there is none.
    std::string issueTokenFor(const std::string& email);
    // Forgets every token issued so far (a server-side sign-out of everyone).
    void revokeTokens();

    // The request log, oldest first (a server that has seen 100000 requests
    // forgets the older half).
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    void clearRequests();
    // Real-time wait until at least `count` requests are in the log.
    bool waitForRequests(std::size_t count, double timeoutSeconds = 5.0) const;

    // Test hooks. Several hooks may match a request: the first Delay or Hold,
    // the first Status or Drop and the first CutShort or Stall each apply once.
    void addHook(Hook hook);
    void hookStatus(const std::string& path, int status, std::string body, int times = -1);
    void hookDelay(const std::string& path, double seconds, int times = -1);
    // Answers to path wait until releaseHeld(), however long that takes: a
    // test decides when they arrive instead of racing a delay.
    void hookHold(const std::string& path, int times = -1);
    // Lets every held answer go on and ends every Hold hook, so a request
    // still on its way when this is called is not held either.
    void releaseHeld();
    void hookCutShort(const std::string& path, int times = -1);
    void hookDrop(const std::string& path, int times = -1);
    void hookStall(const std::string& path, double seconds, int times = -1);
    // The next `times` token checks fail with 401 whatever the token
    // (negative: all of them until reset; 0: none).
    void refuseTokens(int times = 1);
    void resetHooks();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace contentserver
