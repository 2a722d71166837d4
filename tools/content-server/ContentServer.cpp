#include "tools/content-server/ContentServer.h"

#include "platform/foundation/Json.h"
#include "tools/content-server/Accounts.h"
#include "tools/content-server/ApiRoutes.h"
#include "tools/content-server/MediaGenerator.h"

#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

// The HTTP side of the server: cpp-httplib and its connections, the test
// hooks, the request log and the /__admin/ endpoints. The API's answers are
// ApiRoutes'.

namespace contentserver {

using foundation::Dictionary;
using foundation::Value;

namespace {

// `text` as a gzip stream.
std::string gzipped(const std::string& text)
{
    // A window of 15 + 16 asks zlib for a gzip header and trailer instead of a zlib wrapper.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound plus slack makes the buffer large enough for one Z_FINISH call to finish the
    // stream. A failed init or any result other than Z_STREAM_END gives an empty string.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return rc == Z_STREAM_END ? out : std::string();
}

// When the log reaches this many requests, record() drops the oldest half.
constexpr std::size_t kMaxRecordedRequests = 100000;

// Header names compare byte by byte, ignoring case.
bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// httplib adds the connection's addresses to the request headers; they are
// not what the client sent.
bool isConnectionPseudoHeader(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Accepts any 127.x address, IPv6 loopback, and IPv4 loopback written in IPv4-mapped IPv6 form.
bool isLoopback(const std::string& address)
{
    return address == "127.0.0.1" || address == "::1" || address.rfind("127.", 0) == 0 ||
           address.rfind("::ffff:127.", 0) == 0;
}

// Hides passwords in a logged body before /__admin/requests returns it. In a JSON object, every
// "password" key in nested objects is replaced; any other body is treated as form fields.
std::string masked(const std::string& body)
{
    auto fields = foundation::parseJson(body);
    if (!fields || !fields->isDictionary()) {
        // Form fields: blank out the value of every password field.
        std::string out;
        std::size_t start = 0;
        // The <= lets the last field after the final '&' through. "a=1&password=x" becomes
        // "a=1&password=***", and an empty body stays empty.
        while (start <= body.size()) {
            std::size_t end = std::min(body.find('&', start), body.size());
            std::string pair = body.substr(start, end - start);
            // Field names are form-decoded first, so an encoded "password" name is caught too.
            if (auto eq = pair.find('=');
                eq != std::string::npos && ApiRoutes::formDecode(pair.substr(0, eq)) == "password")
                pair = pair.substr(0, eq + 1) + "***";
            out += (start ? "&" : "") + pair;
            start = end + 1;
        }
        return out;
    }
    // Recurses into nested dictionaries only.
    std::function<void(Value&)> hide = [&](Value& v) {
        if (auto* d = v.dictionary()) {
            for (auto& [k, child] : *d) {
                if (k == "password")
                    child = "***";
                else
                    hide(child);
            }
        }
    };
    hide(*fields);
    return foundation::toJson(*fields);
}

// One client connection as httplib reads and writes it: buffered reads, sends
// that never raise SIGPIPE, and the read and write time limits.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int fd, int readTimeoutMs, int writeTimeoutMs)
        : fd_(fd), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs)
    {
    }

    // Bytes already received but not yet handed to httplib. A pipelined request may sit here, so
    // the keep-alive loop checks this before waiting on the socket.
    bool hasBufferedBytes() const { return position_ < filled_; }

    // Readable at once when bytes are buffered; otherwise waits up to the read limit.
    bool is_readable() const override { return hasBufferedBytes() || waitFor(POLLIN, readTimeoutMs_); }
    bool is_writable() const override { return waitFor(POLLOUT, writeTimeoutMs_); }

    // Serves from the 4096-byte buffer. When it is empty, a read of at least 4096 bytes goes
    // straight into the caller's memory, and a smaller one refills the buffer first. A timeout
    // gives -1 and end of stream gives 0.
    ssize_t read(char* ptr, std::size_t size) override
    {
        if (!hasBufferedBytes()) {
            if (!is_readable())
                return -1;
            if (size >= buffer_.size())
                return receive(ptr, size);
            ssize_t n = receive(buffer_.data(), buffer_.size());
            if (n <= 0)
                return n;
            position_ = 0;
            filled_ = static_cast<std::size_t>(n);
        }
        // Hands over at most what is buffered, so a read can return fewer bytes than were asked
        // for.
        std::size_t n = std::min(size, filled_ - position_);
        std::memcpy(ptr, buffer_.data() + position_, n);
        position_ += n;
        return static_cast<ssize_t>(n);
    }

    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE. Only
    // EINTR is retried, so a partial send returns its count for httplib to continue from.
    ssize_t write(const char* ptr, std::size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t n;
        do {
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    // Retries poll when a signal interrupts it; a timeout (0) or an error returns false.
    bool waitFor(short events, int timeoutMs) const
    {
        pollfd p{fd_, events, 0};
        int n;
        do {
            n = ::poll(&p, 1, timeoutMs);
        } while (n < 0 && errno == EINTR);
        if (n <= 0)
            return false;
        // Readable includes end of stream and errors: the read then says which.
        if (events == POLLIN)
            return true;
        // Writable only when POLLOUT is set with no error or hang-up.
        return (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP));
    }

    ssize_t receive(char* ptr, std::size_t size)
    {
        ssize_t n;
        do {
            n = ::recv(fd_, ptr, size, 0);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    // Fills ip and port for IPv4 or IPv6. For another family, ip becomes empty and port keeps its
    // value; a failed lookup leaves both untouched.
    void address(bool remote, std::string& ip, int& port) const
    {
        sockaddr_storage a{};
        socklen_t size = sizeof a;
        int rc = remote ? ::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &size)
                        : ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        if (rc != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            const auto& in = reinterpret_cast<const sockaddr_in&>(a);
            ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
            port = ntohs(in.sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto& in6 = reinterpret_cast<const sockaddr_in6&>(a);
            ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
            port = ntohs(in6.sin6_port);
        }
        ip = text;
    }

    int fd_;
    int readTimeoutMs_, writeTimeoutMs_;
    // Refilled only when fully consumed; position_ and filled_ mark the unread part.
    std::array<char, 4096> buffer_{};
    std::size_t position_ = 0, filled_ = 0;
};

// httplib's server, with the connections in our hands: each one is known
// until it is closed, so stop() can end idle keep-alive connections at once
// and a test hook can drop the connection a request came in on.
class HttpServer : public httplib::Server {
public:
    // The connection the calling handler thread is serving; -1 elsewhere.
    static int currentConnection() { return current_; }

    // httplib listens with a backlog of 5. A client opening more connections
    // at once than the accept loop has taken in (a screen of pictures) finds
    // its handshake dropped, and the kernel tries again only a second later.
    // Listening again on the bound socket makes the queue as long as the
    // system allows.
    bool widenListenQueue() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

    // Ends every open connection (their threads then finish and close them)
    // and refuses new ones.
    void closeConnections()
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
    }

private:
    // Takes over httplib's per-connection work. It registers the socket, unless closeConnections
    // has already run, then serves up to keep_alive_max_count requests, waiting up to the
    // keep-alive timeout between them. The socket is always closed at the end, even when it was
    // refused.
    bool process_and_close_socket(socket_t sock) override
    {
        bool accepted = false;
        {
            std::lock_guard lock(mutex_);
            if (!closing_)
                accepted = open_.insert(sock).second;
        }
        bool ok = false;
        if (accepted) {
            // Lets a hook's drop() find this connection from the same handler thread.
            current_ = sock;
            // Converts httplib's seconds and microseconds to poll milliseconds: 5 s and 0 µs gives
            // 5000.
            auto ms = [](time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); };
            ConnectionStream stream(sock, ms(read_timeout_sec_, read_timeout_usec_),
                                    ms(write_timeout_sec_, write_timeout_usec_));
            // left == 1 tells httplib this is the last request allowed, so it answers with the
            // connection closing.
            for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
                // Buffered bytes mean the next request has already arrived; otherwise wait for
                // one, and give up at the keep-alive timeout.
                if (!stream.hasBufferedBytes() && !waitForRequest(sock))
                    break;
                bool closed = false;
                ok = process_request(stream, left == 1, closed, nullptr);
                if (!ok || closed)
                    break;
            }
            current_ = -1;
        }
        {
            // Forgotten before it is closed: closeConnections() never touches
            // a descriptor number that may already belong to something else.
            std::lock_guard lock(mutex_);
            open_.erase(sock);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    bool waitForRequest(int sock) const
    {
        pollfd p{sock, POLLIN, 0};
        int n;
        do {
            // Waits up to keep_alive_timeout_sec_; true only when the socket becomes readable in
            // time.
            n = ::poll(&p, 1, static_cast<int>(keep_alive_timeout_sec_ * 1000));
        } while (n < 0 && errno == EINTR);
        return n > 0;
    }

    std::mutex mutex_;
    std::set<int> open_;
    // Set once by closeConnections and never cleared; each start makes a new HttpServer.
    bool closing_ = false;
    static thread_local int current_;
};

// -1 on every thread until a handler thread takes a connection.
thread_local int HttpServer::current_ = -1;

} // namespace

// Returns the first header whose name matches, ignoring case.
std::optional<std::string> RecordedRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return std::nullopt;
}

// Members are built in declaration order, so settings and accounts exist before routes, which
// keeps references to both.
struct ContentServer::Impl {
    explicit Impl(ServerSettings s) : settings(std::move(s)), routes(settings, accounts) {}

    ServerSettings settings;
    Accounts accounts;
    // Set only once loading gets through, so a start that failed while loading tries again, and a
    // restart after stop keeps the accounts as they are.
    bool accountsLoaded = false;
    ApiRoutes routes;   // the API's answers, over the settings and accounts above
    std::unique_ptr<HttpServer> http;
    std::thread thread;
    // Atomic because tests read it from their own threads while handlers run.
    std::atomic<int> port{0};
    std::atomic<bool> running{false};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;   // requests logged, or stopping
    std::vector<RecordedRequest> requests;
    std::vector<Hook> hooks;
    bool stopping = false;
    // hold() compares against this counter, so every increment frees all requests held before it.
    std::uint64_t releases = 0;   // releaseHeld() calls so far

    void log(const std::string& line) const
    {
        if (settings.log)
            settings.log(line);
    }

    // ---- hooks and the request log

    void record(const httplib::Request& req)
    {
        // Copies method, path, the query after the first '?', body and client headers, leaving out
        // the address entries httplib adds.
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        if (auto q = req.target.find('?'); q != std::string::npos)
            r.query = req.target.substr(q + 1);
        r.body = req.body;
        for (const auto& [name, value] : req.headers) {
            if (!isConnectionPseudoHeader(name))
                r.headers.emplace_back(name, value);
        }
        {
            // Trimming removes 50000 entries at once, so the count that waitForRequests watches
            // can fall.
            std::lock_guard lock(mutex);
            // A long-running demo server keeps the recent past only.
            if (requests.size() >= kMaxRecordedRequests)
                requests.erase(requests.begin(), requests.begin() + kMaxRecordedRequests / 2);
            requests.push_back(std::move(r));
        }
        // Wakes waitForRequests callers after the lock is released.
        changed.notify_all();
    }

    // At most one hook per role: a delay or hold, a status or drop answer, and a cut or stall.
    struct Plan {
        std::optional<Hook> delay, answer, cut;
        std::uint64_t releases = 0;   // when the hooks were taken
    };

    // For each role, the first matching hook in the order added wins, and later matches for a
    // filled role keep their count. A chosen hook with a positive count loses one use and is
    // removed at zero; a negative count never runs out. An empty method matches every method.
    Plan takeHooks(const httplib::Request& req)
    {
        Plan plan;
        std::lock_guard lock(mutex);
        for (auto& hook : hooks) {
            if (hook.times == 0 || hook.path != req.path || (!hook.method.empty() && hook.method != req.method))
                continue;
            const bool waits = hook.action == Hook::Action::Delay || hook.action == Hook::Action::Hold;
            const bool cuts = hook.action == Hook::Action::CutShort || hook.action == Hook::Action::Stall;
            std::optional<Hook>& slot = waits ? plan.delay : cuts ? plan.cut : plan.answer;
            if (slot)
                continue;
            slot = hook;
            if (hook.times > 0)
                --hook.times;
        }
        std::erase_if(hooks, [](const Hook& h) { return h.times == 0; });
        // Read under the same lock as the hooks, so only a releaseHeld() that comes after this
        // point frees the request.
        plan.releases = releases;
        return plan;
    }

    // False when the server began stopping while waiting.
    bool wait(double seconds)
    {
        // Sleeps the full time unless stop() sets stopping; an ordinary timeout returns true.
        std::unique_lock lock(mutex);
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        changed.wait_until(lock, until, [&] { return stopping; });
        return !stopping;
    }

    // Until a releaseHeld() after the hooks were taken; false when the
    // server began stopping first.
    bool hold(std::uint64_t seen)
    {
        std::unique_lock lock(mutex);
        // Wakes once the counter differs from the value seen, so one releaseHeld() frees every
        // request held before it.
        changed.wait(lock, [&] { return stopping || releases != seen; });
        return !stopping;
    }

    // Closes the connection under the request; httplib's answer then goes nowhere.
    static void drop()
    {
        // Uses shutdown rather than close: the connection's own thread still closes the
        // descriptor, so its number cannot be reused under it.
        if (int fd = HttpServer::currentConnection(); fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }

    // Announces the full length but sends only the first half, then makes httplib abandon the
    // answer. A 10-byte body sends 5 of 10 announced bytes. An empty body announces 1 byte and
    // sends none, so the answer is still short.
    static void cutShort(httplib::Response& res)
    {
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        std::size_t sent = body->size() / 2;
        std::size_t announced = std::max(body->size(), sent + 1);
        // The content provider needs a type, so the one already set is carried over, with JSON
        // when there is none.
        std::string type = res.get_header_value("Content-Type");
        if (type.empty())
            type = ApiRoutes::kJsonType;
        res.set_content_provider(announced, type,
                                 [body, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     if (offset >= sent)
                                         return false;   // abandons the answer: httplib closes the connection
                                     sink.write(body->data() + offset, std::min(sent - offset, length));
                                     return true;
                                 });
    }

    void serve(const httplib::Request& req, httplib::Response& res)
    {
        // Admin requests skip the log and the hooks, so tests can inspect and change the server
        // without changing what they count.
        if (req.path.rfind("/__admin/", 0) == 0) {
            admin(req, res);
            return;
        }
        record(req);
        Plan plan = takeHooks(req);
        // A delay or hold that ends because the server is stopping drops the connection instead of
        // answering.
        if (plan.delay && !(plan.delay->action == Hook::Action::Hold ? hold(plan.releases) : wait(plan.delay->seconds))) {
            drop();
            return;
        }
        if (plan.answer && plan.answer->action == Hook::Action::Drop) {
            log(req.method + " " + req.path + " dropped");
            drop();
            return;
        }
        if (plan.answer) {
            res.status = plan.answer->status;
            // The body is compressed and labelled with the matching header; if compression fails,
            // the body is empty.
            if (plan.answer->contentEncoding == "gzip") {
                res.set_content(gzipped(plan.answer->body), plan.answer->contentType);
                res.set_header("Content-Encoding", "gzip");
            } else {
                res.set_content(plan.answer->body, plan.answer->contentType);
            }
        } else {
            routes.route(req, res);
        }
        // -1 means no status was set, in which case httplib sends 200, or 206 for a range request;
        // the log shows that value.
        int status = res.status >= 0 ? res.status : req.ranges.empty() ? 200 : 206;
        log(req.method + " " + req.path + " " + std::to_string(status) +
            (plan.cut ? " (cut short)" : ""));
        // Cutting comes after routing, so the half that is sent belongs to the real answer.
        if (plan.cut && plan.cut->action == Hook::Action::Stall)
            stallHalfway(res, plan.cut->seconds);
        else if (plan.cut)
            cutShort(res);
    }

    // Half the body, then the rest held back until `seconds` passed or the
    // server stops; then the connection closes without it.
    void stallHalfway(httplib::Response& res, double seconds)
    {
        // Uses the same half-and-abandon scheme as cutShort, but the provider blocks in wait()
        // before giving up. The lambda holds this; stop() ends the wait at once through stopping.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::size_t sent = body->size() / 2;
        std::string type = res.get_header_value("Content-Type");
        if (type.empty())
            type = ApiRoutes::kJsonType;
        res.set_content_provider(std::max(body->size(), sent + 1), type,
                                 [this, body, sent, seconds](std::size_t offset, std::size_t length,
                                                             httplib::DataSink& sink) {
                                     if (offset >= sent) {
                                         wait(seconds);
                                         return false;
                                     }
                                     sink.write(body->data() + offset, std::min(sent - offset, length));
                                     return true;
                                 });
    }

    // ---- /__admin/

    void admin(const httplib::Request& req, httplib::Response& res)
    {
        // With admin endpoints off, these paths answer like any unknown path.
        if (!settings.adminEndpoints) {
            ApiRoutes::message(res, 404, "Not found.");
            return;
        }
        // Only requests from a loopback address reach the actions.
        if (!isLoopback(req.remote_addr)) {
            ApiRoutes::message(res, 403, "Loopback only.");
            return;
        }
        // Clears hooks, token refusals and the request log; requests already held keep waiting.
        if (req.method == "POST" && req.path == "/__admin/reset") {
            resetHooks();
            {
                std::lock_guard lock(mutex);
                requests.clear();
            }
            ApiRoutes::answer(res, 200, Dictionary{{"ok", true}});
        } else if (req.method == "POST" && req.path == "/__admin/hook") {
            std::string error;
            if (addAdminHook(req.body, error))
                ApiRoutes::answer(res, 200, Dictionary{{"ok", true}});
            else
                ApiRoutes::message(res, 400, error);
        } else if (req.method == "GET" && req.path == "/__admin/requests") {
            // Built under the lock, with passwords masked in each body.
            foundation::Array list;
            std::lock_guard lock(mutex);
            for (const auto& r : requests) {
                Dictionary headers;
                for (const auto& [name, value] : r.headers)
                    headers.emplace(name, value);
                list.push_back(Dictionary{{"method", r.method},
                                          {"path", r.path},
                                          {"query", r.query},
                                          {"headers", std::move(headers)},
                                          {"body", masked(r.body)}});
            }
            ApiRoutes::answer(res, 200, Value(std::move(list)));
        } else {
            ApiRoutes::message(res, 404, "Not found.");
        }
    }

    // Turns a JSON object into a hook, or runs one of the two token actions at once. There is no
    // admin action for holds.
    bool addAdminHook(const std::string& body, std::string& error)
    {
        auto json = foundation::parseJson(body);
        if (!json || !json->isDictionary()) {
            error = "Expected a JSON object.";
            return false;
        }
        std::string action = ApiRoutes::text(*json, "action");
        // A missing "times" means -1, so the hook applies to every matching request.
        int times = static_cast<int>(json->find("times") ? json->find("times")->intValue(-1) : -1);
        if (action == "refuse_tokens") {
            // A missing count refuses one token check instead of all of them.
            routes.refuseTokens(json->find("times") ? times : 1);
            return true;
        }
        if (action == "revoke_tokens") {
            accounts.revokeTokens();
            return true;
        }
        Hook hook;
        hook.path = ApiRoutes::text(*json, "path");
        hook.method = ApiRoutes::text(*json, "method");
        hook.times = times;
        // Checked after the token actions, which need no path.
        if (hook.path.empty() || hook.path[0] != '/') {
            error = "A hook needs a \"path\" starting with '/'.";
            return false;
        }
        if (action == "status") {
            hook.action = Hook::Action::Status;
            // Status defaults to 200. A non-string body is sent as its JSON text, so {"a":1} goes
            // out as that text.
            hook.status = static_cast<int>(json->find("status") ? json->find("status")->intValue(200) : 200);
            if (const Value* b = json->find("body"))
                hook.body = b->isString() ? *b->string() : foundation::toJson(*b);
            if (const Value* t = json->find("content_type"); t && t->isString())
                hook.contentType = *t->string();
            if (const Value* e = json->find("content_encoding"); e && e->isString())
                hook.contentEncoding = *e->string();
            // Rejects a code outside 100 to 599 before the hook is stored.
            if (hook.status < 100 || hook.status > 599) {
                error = "\"status\" must be an HTTP status.";
                return false;
            }
        } else if (action == "delay") {
            hook.action = Hook::Action::Delay;
            // With no "seconds" the delay is 0, which only takes the request's delay slot.
            hook.seconds = json->find("seconds") ? json->find("seconds")->doubleValue() : 0;
        } else if (action == "cut_short") {
            hook.action = Hook::Action::CutShort;
        } else if (action == "drop") {
            hook.action = Hook::Action::Drop;
        } else if (action == "stall") {
            hook.action = Hook::Action::Stall;
            // The stall waits this long after sending half the body; 0 closes it at once.
            hook.seconds = json->find("seconds") ? json->find("seconds")->doubleValue() : 0;
        } else {
            error = "\"action\" must be status, delay, cut_short, drop, stall, refuse_tokens or revoke_tokens.";
            return false;
        }
        std::lock_guard lock(mutex);
        hooks.push_back(std::move(hook));
        return true;
    }

    void resetHooks()
    {
        {
            std::lock_guard lock(mutex);
            hooks.clear();
        }
        // Ends token refusals together with the hooks.
        routes.refuseTokens(0);
    }
};

ContentServer::ContentServer(ServerSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

// Stopping here ends handler threads before Impl, which they use, is destroyed.
ContentServer::~ContentServer() { stop(); }

// Returns true at once when already running.
bool ContentServer::start()
{
    Impl& d = *impl_;
    if (d.running)
        return true;

    // Order: token lifetime, then the persistence file, then the accounts file, then the demo
    // account, so the demo entry is added or updated last.
    if (!d.accountsLoaded) {
        d.accounts.setTokenLifetime(d.settings.tokenLifetime);
        if (d.settings.stateDir) {
            std::string error;
            // A persistence file that fails stops start before anything listens.
            if (!d.accounts.persistIn(*d.settings.stateDir + "/accounts.json", &error)) {
                d.log("accounts: " + error);
                return false;
            }
        }
        if (d.settings.accountsFile) {
            std::string error;
            if (!d.accounts.load(*d.settings.accountsFile, &error)) {
                d.log("accounts: " + error);
                return false;
            }
        }
        // The demo account needs both an email and a password.
        if (!d.settings.demoEmail.empty() && !d.settings.demoPassword.empty())
            d.accounts.addOrUpdate(Account{0, d.settings.demoEmail, d.settings.demoPassword, d.settings.demoName, "AU", {}, {}, {}});
        d.accountsLoaded = true;
    }

    auto http = std::make_unique<HttpServer>();
    // Downloads of a whole class run several connections at once, and idle
    // keep-alive connections hold a thread each.
    http->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // A connection closes after 100 requests.
    http->set_keep_alive_max_count(100);
    // Answers go out as they are written: a small body written after its head
    // must not wait for the client's delayed acknowledgement (40 ms a request).
    http->set_tcp_nodelay(true);
    auto handler = [&d](const httplib::Request& req, httplib::Response& res) { d.serve(req, res); };
    // Requests that may carry a body are read here rather than by httplib,
    // which refuses a PUT or POST without Content-Length (the status report
    // is a PUT with no body at all).
    auto withBody = [&d](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        httplib::Request copy = req;
        bool announced = req.has_header("Content-Length") ||
                         req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
        if (announced) {
            reader([&copy](const char* data, std::size_t length) {
                copy.body.append(data, length);
                return true;
            });
        }
        d.serve(copy, res);
    };
    // Matches every path for these methods; serve does the routing.
    const char* any = ".*";
    http->Get(any, handler);
    http->Post(any, withBody);
    http->Put(any, withBody);
    http->Patch(any, withBody);
    http->Delete(any, withBody);
    http->Options(any, handler);
    // Any exception thrown while handling becomes a logged 500 with a user message.
    http->set_exception_handler([&d](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        d.log(req.method + " " + req.path + " failed inside the server");
        ApiRoutes::message(res, 500, "Something went wrong on the server.");
    });

    int port = 0;
    if (d.settings.port == 0) {
        port = http->bind_to_any_port("127.0.0.1");
    } else if (http->bind_to_port("127.0.0.1", d.settings.port)) {
        port = d.settings.port;
    }
    if (port <= 0) {
        d.log("cannot listen on 127.0.0.1:" + std::to_string(d.settings.port));
        return false;
    }
    // A failure here is logged but does not stop the server.
    if (!http->widenListenQueue())
        d.log(std::string("cannot widen the listen queue: ") + std::strerror(errno));
    d.port = port;

    // Published before the accept loop starts, so no request reaches routes without a catalog;
    // baseURL already carries the bound port.
    d.routes.publish(baseURL());

    {
        std::lock_guard lock(d.mutex);
        // Cleared for a start that follows a stop.
        d.stopping = false;
    }
    d.http = std::move(http);
    HttpServer* server = d.http.get();
    // Shared by the thread and this function so either side can read it after the other finishes.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    d.thread = std::thread([server, finished] {
        server->listen_after_bind();
        *finished = true;
    });
    // stop() is only heard once the accept loop runs; connections made before
    // then wait in the listen backlog.
    while (!server->is_running() && !*finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The accept loop ended before running, which means listening failed.
    if (*finished) {
        d.thread.join();
        d.http.reset();
        d.log("the accept loop did not start");
        return false;
    }
    d.running = true;
    return true;
}

// Returns at once when not running.
void ContentServer::stop()
{
    Impl& d = *impl_;
    if (!d.running)
        return;
    {
        std::lock_guard lock(d.mutex);
        // Set first so waits, holds and stalls in handler threads end before the joins below.
        d.stopping = true;
    }
    d.changed.notify_all();
    // Ends the accept loop; connections still open are handled by closeConnections.
    d.http->stop();
    // Idle keep-alive connections would hold the worker threads for seconds.
    d.http->closeConnections();
    if (d.thread.joinable())
        d.thread.join();
    d.http.reset();
    d.running = false;
}

bool ContentServer::isRunning() const { return impl_->running; }
int ContentServer::port() const { return impl_->port; }
// Shows port 0 before the first successful start.
std::string ContentServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port.load()); }
std::string ContentServer::apiURL() const { return baseURL() + ApiRoutes::kApiPrefix; }
const ServerSettings& ContentServer::settings() const { return impl_->settings; }

std::string ContentServer::mediaDirectory() const
{
    const MediaGenerator* media = impl_->routes.media();
    // Falls back to the generator's default directory before the first publish.
    return media ? media->directory() : MediaGenerator::defaultDirectory();
}

const foundation::Value& ContentServer::catalogJson() const
{
    static const foundation::Value kEmpty = foundation::Array{};
    const Catalog* catalog = impl_->routes.catalog();
    // An empty array before the first publish.
    return catalog ? catalog->classes() : kEmpty;
}

const Catalog& ContentServer::catalog() const
{
    // Before the first publish, callers get a catalog with no classes and no assets.
    static const Catalog kEmpty(CatalogSettings{.seed = 1, .classes = 0}, "");
    const Catalog* catalog = impl_->routes.catalog();
    return catalog ? *catalog : kEmpty;
}

std::optional<std::int64_t> ContentServer::addAccount(const std::string& email, const std::string& password,
                                                      const std::string& name)
{
    // Same country as the demo account made by start.
    return impl_->accounts.add(Account{0, email, password, name, "AU", {}, {}, {}});
}

std::string ContentServer::issueTokenFor(const std::string& email)
{
    auto account = impl_->accounts.byEmail(email);
    // Empty when no account has that email.
    return account ? impl_->accounts.issueToken(account->id) : std::string();
}

void ContentServer::revokeTokens() { impl_->accounts.revokeTokens(); }

std::vector<RecordedRequest> ContentServer::requests() const
{
    std::lock_guard lock(impl_->mutex);
    // A copy taken under the lock, so callers can read it while requests keep arriving.
    return impl_->requests;
}

std::vector<RecordedRequest> ContentServer::requestsTo(const std::string& path) const
{
    std::vector<RecordedRequest> matching;
    std::lock_guard lock(impl_->mutex);
    std::copy_if(impl_->requests.begin(), impl_->requests.end(), std::back_inserter(matching),
                 [&](const RecordedRequest& r) { return r.path == path; });
    return matching;
}

void ContentServer::clearRequests()
{
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

// Counts every request logged since the last clear or trim, not just new ones, so ask for the
// current size plus the number expected.
bool ContentServer::waitForRequests(std::size_t count, double timeoutSeconds) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                   [&] { return impl_->requests.size() >= count; });
}

void ContentServer::addHook(Hook hook)
{
    // A hook for zero requests would never match, so it is not stored.
    if (hook.times == 0)
        return;
    std::lock_guard lock(impl_->mutex);
    impl_->hooks.push_back(std::move(hook));
}

namespace {

// A hook of the given action on path, for `times` requests.
Hook hookOn(Hook::Action action, const std::string& path, int times)
{
    Hook hook;
    hook.action = action;
    hook.path = path;
    hook.times = times;
    return hook;
}

} // namespace

void ContentServer::hookStatus(const std::string& path, int status, std::string body, int times)
{
    Hook hook = hookOn(Hook::Action::Status, path, times);
    hook.status = status;
    hook.body = std::move(body);
    addHook(std::move(hook));
}

void ContentServer::hookDelay(const std::string& path, double seconds, int times)
{
    Hook hook = hookOn(Hook::Action::Delay, path, times);
    hook.seconds = seconds;
    addHook(std::move(hook));
}

void ContentServer::hookHold(const std::string& path, int times)
{
    addHook(hookOn(Hook::Action::Hold, path, times));
}

void ContentServer::releaseHeld()
{
    {
        std::lock_guard lock(impl_->mutex);
        // Bumping the counter frees every held request. Removing the Hold hooks lets later
        // requests pass, even those with uses left.
        ++impl_->releases;
        std::erase_if(impl_->hooks, [](const Hook& h) { return h.action == Hook::Action::Hold; });
    }
    impl_->changed.notify_all();
}

void ContentServer::hookCutShort(const std::string& path, int times)
{
    addHook(hookOn(Hook::Action::CutShort, path, times));
}

void ContentServer::hookDrop(const std::string& path, int times)
{
    addHook(hookOn(Hook::Action::Drop, path, times));
}

void ContentServer::refuseTokens(int times) { impl_->routes.refuseTokens(times); }

void ContentServer::hookStall(const std::string& path, double seconds, int times)
{
    Hook hook = hookOn(Hook::Action::Stall, path, times);
    hook.seconds = seconds;
    addHook(std::move(hook));
}

void ContentServer::resetHooks() { impl_->resetHooks(); }

} // namespace contentserver
