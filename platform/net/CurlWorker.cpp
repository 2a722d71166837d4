#include "platform/net/CurlWorker.h"
#include "platform/net/CurlLibrary.h"
#include "platform/net/HttpClient.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace net::detail {

namespace {

const curllib::Api& lib() { return curllib::api(); }

// Transfers queued and not yet finished or cancelled.
std::atomic<std::size_t>& inFlight()
{
    static std::atomic<std::size_t> count{0};
    return count;
}

constexpr long kMaxRedirects = 10;
// Bytes a second below which a transfer counts as idle.
constexpr long kLowSpeedLimit = 512;
// What a redirect not followed keeps of its body for its answer.
constexpr std::size_t kMaxRedirectBody = 64 * 1024;
// How long the worker sleeps in curl_multi_poll when nothing wakes it;
// curl shortens the wait by itself when one of its timers is due sooner.
constexpr int kPollTimeoutMs = 1000;
// How long a process on its way out waits for the worker to let go of its
// connections (TLS state must not be torn down under a running transfer).
constexpr auto kExitWait = std::chrono::seconds(2);

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool hasWebScheme(const std::string& url)
{
    std::string prefix = lowercase(url.substr(0, 8));
    return prefix.rfind("http://", 0) == 0 || prefix.rfind("https://", 0) == 0;
}

// "scheme://host:port" of an absolute URL, lowercased, the port spelled out
// (80 or 443 when the URL names none); empty when it is no http(s) URL.
std::string originOf(const std::string& url)
{
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return {};
    std::string scheme = lowercase(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https")
        return {};
    std::string authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    std::string host = authority;
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos)
            return {};
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            port = authority.substr(close + 2);
    } else if (auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty())
        return {};
    if (port.empty())
        port = scheme == "https" ? "443" : "80";
    port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));   // "080" is port 80
    return scheme + "://" + lowercase(host) + ":" + port;
}

// Header text must not be able to start a header of its own.
std::string withoutLineBreaks(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }), text.end());
    return text;
}

// ---- delivery to the main thread, fenced off at exit ----

struct ExitState {
    std::mutex postMutex;
    bool exiting = false;
};

ExitState& exitState()
{
    static ExitState* state = new ExitState;   // outlives every static destructor
    return *state;
}

// ---- one transfer on the worker ----

struct Active {
    TransferID id = 0;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    TransferRequest request;
    std::shared_ptr<TransferDelegate> delegate;

    // The head being read; answers to follow (1xx, redirects) are dropped.
    int status = 0;
    HeaderList headers;
    bool readingHead = false;
    std::optional<ResponseHead> lastHead;   // the latest complete head, whatever it was
    std::optional<ResponseHead> finalHead;
    std::int64_t received = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Followed by hand (same-origin requests only): how many so far, and the
    // body of the latest redirect, its answer if it is not followed.
    long redirects = 0;
    std::string redirectBody;

    // Ready to send the request again, to another URL.
    void resetForRedirect()
    {
        status = 0;
        headers.clear();
        readingHead = false;
        lastHead.reset();
        finalHead.reset();
        received = 0;
        redirectBody.clear();
        errorBuffer[0] = 0;
    }

    // A redirect head followed by hand that was not followed after all: it
    // is the answer, with the body it came with.
    void settleOnRedirect()
    {
        finalHead = lastHead;
        delegate->transferDidReceiveHead(*finalHead);
        if (!redirectBody.empty())
            delegate->transferDidReceiveData(redirectBody.data(), redirectBody.size());
        redirectBody.clear();
    }

    ~Active()
    {
        if (easy)
            lib().easy_cleanup(easy);
        if (headerList)
            lib().slist_free_all(headerList);
    }

    std::string effectiveURL() const
    {
        char* url = nullptr;
        if (lib().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            return url;
        return request.url;
    }

    // A head with a Location in the 3xx range is followed by curl: the
    // answer that matters comes after it.
    static bool willBeFollowed(const ResponseHead& head)
    {
        return head.status >= 300 && head.status < 400 && findHeader(head.headers, "Location");
    }

    void headerLine(std::string_view line)
    {
        if (line.rfind("HTTP/", 0) == 0) {
            // A status line starts a new head: "HTTP/1.1 200 OK", "HTTP/2 204".
            headers.clear();
            readingHead = true;
            auto space = line.find(' ');
            status = space == std::string_view::npos ? 0
                                                     : static_cast<int>(foundation::parseLeadingInt(line.substr(space + 1)));
            return;
        }
        if (!readingHead)
            return;   // trailers after a body
        std::string text(foundation::trimWhitespace(line));
        if (!text.empty()) {
            if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
                headers.back().second += " " + text;   // an obsolete folded continuation
                return;
            }
            auto colon = text.find(':');
            if (colon != std::string::npos)
                headers.emplace_back(foundation::trimWhitespace(std::string_view(text).substr(0, colon)),
                                     foundation::trimWhitespace(std::string_view(text).substr(colon + 1)));
            return;
        }
        readingHead = false;
        ResponseHead head;
        head.status = status;
        head.headers = headers;
        head.url = effectiveURL();
        auto encoding = findHeader(headers, "Content-Encoding");
        auto length = findHeader(headers, "Content-Length");
        // Once curl decoded a compressed body the announced length says nothing about it.
        bool identity = !encoding || lowercase(*encoding) == "identity";
        auto digits = [](const std::string& s) {
            return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
        };
        if (length && identity && digits(*length))
            head.contentLength = foundation::parseLeadingInt(*length);
        if (request.method == "HEAD" || status == 204 || status == 304)
            head.contentLength = 0;   // no body follows these, whatever the headers say
        lastHead = head;
        if (status < 200 || willBeFollowed(head))
            return;
        finalHead = head;
        delegate->transferDidReceiveHead(head);
    }

    bool data(const char* bytes, std::size_t size)
    {
        if (!finalHead && lastHead && request.sameOriginRedirectsOnly && willBeFollowed(*lastHead)) {
            // The body of a redirect we may follow ourselves: kept aside.
            received += static_cast<std::int64_t>(size);
            redirectBody.append(bytes, std::min(size, kMaxRedirectBody - std::min(kMaxRedirectBody, redirectBody.size())));
            return true;
        }
        if (!finalHead && lastHead) {
            // A body for a head thought to be followed: it is the answer after all.
            finalHead = lastHead;
            delegate->transferDidReceiveHead(*finalHead);
        }
        if (!delegate->transferWantsData())
            return false;
        received += static_cast<std::int64_t>(size);
        delegate->transferDidReceiveData(bytes, size);
        return true;
    }

    TransferOutcome outcome(CURLcode code)
    {
        TransferOutcome result;
        result.curlCode = code;
        result.url = effectiveURL();
        if (code == CURLE_OK && !finalHead && lastHead) {
            // The transfer ended on a head that was not followed after all.
            finalHead = lastHead;
            delegate->transferDidReceiveHead(*finalHead);
        }
        result.head = finalHead;
        if (code == CURLE_OK && finalHead && finalHead->contentLength >= 0 && received < finalHead->contentLength
            && request.method != "HEAD") {
            result.curlCode = CURLE_PARTIAL_FILE;
            result.message = "the body ended after " + std::to_string(received) + " of "
                             + std::to_string(finalHead->contentLength) + " bytes";
        } else if (code != CURLE_OK) {
            result.message = errorBuffer[0] ? errorBuffer : lib().easy_strerror(code);
        }
        return result;
    }
};

std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* user)
{
    static_cast<Active*>(user)->headerLine(std::string_view(buffer, size * count));
    return size * count;
}

std::size_t onData(char* buffer, std::size_t size, std::size_t count, void* user)
{
    // Anything but the size given stops the transfer.
    return static_cast<Active*>(user)->data(buffer, size * count) ? size * count : 0;
}

// ---- the worker ----

class Worker {
public:
    static Worker& shared()
    {
        static Worker* worker = [] {
            // The run loop and the TLS library first: both must outlive the
            // exit fence, which is destroyed before them.
            foundation::RunLoop::main();
            lib().global_init(CURL_GLOBAL_DEFAULT);
            auto* w = new Worker;   // lives as long as the process
            std::thread([w] { w->run(); }).detach();
            return w;
        }();
        static ExitFence fence{worker};
        return *worker;
    }

    TransferID add(TransferRequest request, std::shared_ptr<TransferDelegate> delegate)
    {
        TransferID id = nextID_++;
        {
            std::lock_guard lock(mutex_);
            pending_.push_back({id, std::move(request), std::move(delegate)});
            ++inFlight();
        }
        lib().multi_wakeup(multi_);
        return id;
    }

    void cancel(TransferID id)
    {
        {
            std::lock_guard lock(mutex_);
            auto it = std::find_if(pending_.begin(), pending_.end(), [id](const Pending& p) { return p.id == id; });
            if (it != pending_.end()) {
                pending_.erase(it);
                --inFlight();
                return;
            }
            cancelled_.push_back(id);
        }
        lib().multi_wakeup(multi_);
    }

private:
    struct Pending {
        TransferID id;
        TransferRequest request;
        std::shared_ptr<TransferDelegate> delegate;
    };

    // Tells the worker to let go of everything when the process exits, before
    // the TLS library and the run loop are torn down.
    struct ExitFence {
        Worker* worker;
        ~ExitFence()
        {
            {
                std::lock_guard lock(exitState().postMutex);
                exitState().exiting = true;
            }
            worker->stopAndWait();
        }
    };

    Worker() : multi_(lib().multi_init()) {}

    void stopAndWait()
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        lib().multi_wakeup(multi_);
        stoppedCondition_.wait_for(lock, kExitWait, [this] { return stopped_; });
    }

    void run()
    {
        for (;;) {
            std::deque<Pending> added;
            std::vector<TransferID> cancelled;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    for (auto& [id, active] : active_)
                        lib().multi_remove_handle(multi_, active->easy);
                    active_.clear();   // no curl_multi_cleanup: the handle may still be woken
                    stopped_ = true;
                    stoppedCondition_.notify_all();
                    return;
                }
                added.swap(pending_);
                cancelled.swap(cancelled_);
            }
            for (auto& p : added)
                begin(std::move(p));
            for (TransferID id : cancelled)
                remove(id);

            int running = 0;
            CURLMcode mc = lib().multi_perform(multi_, &running);
            if (mc != CURLM_OK)
                DIAG("curl_multi_perform: %@", lib().multi_strerror(mc));
            int queued = 0;
            while (CURLMsg* message = lib().multi_info_read(multi_, &queued)) {
                if (message->msg == CURLMSG_DONE)
                    complete(message->easy_handle, message->data.result);
            }
            lib().multi_poll(multi_, nullptr, 0, kPollTimeoutMs, nullptr);
        }
    }

    void begin(Pending p)
    {
        auto active = std::make_unique<Active>();
        active->id = p.id;
        active->request = std::move(p.request);
        active->delegate = std::move(p.delegate);
        if (!hasWebScheme(active->request.url)) {
            finishEarly(*active, CURLE_UNSUPPORTED_PROTOCOL);
            return;
        }
        active->easy = lib().easy_init();
        if (!active->easy) {
            finishEarly(*active, CURLE_OUT_OF_MEMORY);
            return;
        }
        configure(*active);
        if (lib().multi_add_handle(multi_, active->easy) != CURLM_OK) {
            finishEarly(*active, CURLE_FAILED_INIT);
            return;
        }
        active_.emplace(active->id, std::move(active));
    }

    static void finishEarly(Active& active, CURLcode code)
    {
        TransferOutcome outcome;
        outcome.curlCode = code;
        outcome.message = lib().easy_strerror(code);
        outcome.url = active.request.url;
        active.delegate->transferDidComplete(outcome);
        --inFlight();
    }

    static void configure(Active& a)
    {
        CURL* easy = a.easy;
        const TransferRequest& r = a.request;
        lib().easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        lib().easy_setopt(easy, CURLOPT_PRIVATE, &a);
        lib().easy_setopt(easy, CURLOPT_ERRORBUFFER, a.errorBuffer);
        lib().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        lib().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // curl would send every header of the request to any server a
        // redirect names: such requests follow their redirects here.
        lib().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, r.sameOriginRedirectsOnly ? 0L : 1L);
        lib().easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        lib().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        lib().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        lib().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // The encodings asked for: those the request names in Accept-Encoding
        // ("identity" for a file), else every one curl decodes. Either way a
        // body the server encoded all the same is decoded.
        const auto acceptEncoding = findHeader(r.headers, "Accept-Encoding");
        lib().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, acceptEncoding ? acceptEncoding->c_str() : "");
        lib().easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

        // Idle, never total: a long download that keeps moving is never cut,
        // but one that only trickles (a few bytes a second, which would keep
        // the caller waiting for ever) is, after that long below the limit.
        double idle = r.idleTimeout > 0 ? r.idleTimeout : 30;
        lib().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(idle * 1000)));
        lib().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
        lib().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(idle))));

        lib().easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        lib().easy_setopt(easy, CURLOPT_HEADERDATA, &a);
        lib().easy_setopt(easy, CURLOPT_WRITEFUNCTION, onData);
        lib().easy_setopt(easy, CURLOPT_WRITEDATA, &a);

        if (r.method == "GET") {
            lib().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "HEAD") {
            lib().easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            if (r.method != "POST" || !r.body)
                lib().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        }
        if (r.body && r.method != "GET" && r.method != "HEAD") {
            // The body lives in `a.request` for as long as the handle.
            lib().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
            lib().easy_setopt(easy, CURLOPT_POSTFIELDS, r.body->data());
        }

        // Exactly the headers asked for: curl's own Accept, form Content-Type
        // and Expect stay out unless the request names them.
        std::vector<std::string> lines;
        for (const auto& [name, value] : r.headers) {
            if (lowercase(name) == "accept-encoding")
                continue;   // curl's own, from CURLOPT_ACCEPT_ENCODING above
            std::string n = withoutLineBreaks(name);
            std::string v = withoutLineBreaks(value);
            // "Name;" is curl's way of sending a header with an empty value.
            lines.push_back(v.empty() ? n + ";" : n + ": " + v);
        }
        if (!findHeader(r.headers, "Accept"))
            lines.push_back("Accept:");
        if (!findHeader(r.headers, "Expect"))
            lines.push_back("Expect:");
        if (r.body && !findHeader(r.headers, "Content-Type"))
            lines.push_back("Content-Type:");
        for (const auto& line : lines)
            a.headerList = lib().slist_append(a.headerList, line.c_str());
        lib().easy_setopt(easy, CURLOPT_HTTPHEADER, a.headerList);
    }

    void remove(TransferID id)
    {
        auto it = active_.find(id);
        if (it == active_.end())
            return;
        lib().multi_remove_handle(multi_, it->second->easy);
        active_.erase(it);
        --inFlight();
    }

    void complete(CURL* easy, CURLcode code)
    {
        Active* raw = nullptr;
        lib().easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
        auto it = raw ? active_.find(raw->id) : active_.end();
        if (it == active_.end()) {
            lib().multi_remove_handle(multi_, easy);
            return;
        }
        Active& current = *it->second;
        if (code == CURLE_OK && current.request.sameOriginRedirectsOnly && !current.finalHead && current.lastHead
            && Active::willBeFollowed(*current.lastHead)) {
            code = followByHand(current);
            if (code == CURLE_AGAIN)
                return;   // under way to the next URL
        }
        std::unique_ptr<Active> active = std::move(it->second);
        active_.erase(it);
        TransferOutcome outcome = active->outcome(code);
        lib().multi_remove_handle(multi_, easy);
        active->delegate->transferDidComplete(outcome);
        --inFlight();   // after the outcome was handed to the main loop
    }

    // A redirect of a same-origin request: CURLE_AGAIN when it is followed
    // (the transfer goes on), else how the transfer ends: with the redirect
    // itself as the answer when it leads to another server.
    CURLcode followByHand(Active& a)
    {
        char* location = nullptr;
        if (lib().easy_getinfo(a.easy, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
            a.settleOnRedirect();
            return CURLE_OK;
        }
        std::string target = location;
        if (!hasWebScheme(target))
            return CURLE_UNSUPPORTED_PROTOCOL;
        const std::string from = originOf(a.effectiveURL());
        if (from.empty() || originOf(target) != from) {
            DIAG("a redirect from %@ to another server (%@) is not followed", from,
                 originOf(target).empty() ? std::string("?") : originOf(target));
            a.settleOnRedirect();
            return CURLE_OK;
        }
        if (a.redirects >= kMaxRedirects)
            return CURLE_TOO_MANY_REDIRECTS;
        ++a.redirects;
        const int status = a.lastHead->status;
        lib().multi_remove_handle(multi_, a.easy);
        a.resetForRedirect();
        // As browsers and curl do: 303 turns into GET, and so do 301 and 302 after a POST.
        if ((status == 303 && a.request.method != "HEAD")
            || ((status == 301 || status == 302) && a.request.method == "POST")) {
            a.request.method = "GET";
            lib().easy_setopt(a.easy, CURLOPT_HTTPGET, 1L);
            lib().easy_setopt(a.easy, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
        }
        a.request.url = std::move(target);
        lib().easy_setopt(a.easy, CURLOPT_URL, a.request.url.c_str());
        if (lib().multi_add_handle(multi_, a.easy) != CURLM_OK)
            return CURLE_FAILED_INIT;
        return CURLE_AGAIN;
    }

    CURLM* multi_;
    std::atomic<TransferID> nextID_{1};
    std::mutex mutex_;
    std::condition_variable stoppedCondition_;
    std::deque<Pending> pending_;
    std::vector<TransferID> cancelled_;
    bool stopping_ = false;
    bool stopped_ = false;
    std::unordered_map<TransferID, std::unique_ptr<Active>> active_;   // worker thread only
};

} // namespace

TransferID startTransfer(TransferRequest request, std::shared_ptr<TransferDelegate> delegate)
{
    if (!lib().available) {
        // No transfer library: the transfer fails as one that cannot start.
        TransferOutcome outcome;
        outcome.curlCode = CURLE_FAILED_INIT;
        outcome.message = "the transfer library is not installed";
        outcome.url = request.url;
        delegate->transferDidComplete(outcome);
        return 0;
    }
    return Worker::shared().add(std::move(request), std::move(delegate));
}

void cancelTransfer(TransferID id)
{
    if (id == 0)
        return;   // never started
    Worker::shared().cancel(id);
}

void postToMain(std::function<void()> task)
{
    std::lock_guard lock(exitState().postMutex);
    if (!exitState().exiting)
        foundation::RunLoop::main().post(std::move(task));
}

HttpError transportError(int curlCode)
{
    HttpError error;
    error.domain = "transport";
    error.code = curlCode;
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_COULDNT_CONNECT: error.localizedDescription = "Could not connect to the server."; break;
    case CURLE_OPERATION_TIMEDOUT: error.localizedDescription = "The request timed out."; break;
    case CURLE_COULDNT_RESOLVE_HOST:
        error.localizedDescription = "A server with the specified hostname could not be found.";
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        error.localizedDescription = "An SSL error has occurred and a secure connection to the server cannot be made.";
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: error.localizedDescription = "unsupported URL"; break;
    case CURLE_TOO_MANY_REDIRECTS: error.localizedDescription = "too many HTTP redirects"; break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING: error.localizedDescription = "The network connection was lost."; break;
    default:
        error.localizedDescription = lib().available ? lib().easy_strerror(static_cast<CURLcode>(curlCode))
                                                     : "The transfer failed.";
        break;
    }
    return error;
}

std::string reasonPhrase(int status)
{
    switch (status) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "no error";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "use proxy";
    case 307: return "temporarily redirected";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 422: return "unprocessable entity";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "HTTP version not supported";
    default: break;
    }
    if (status >= 100 && status < 200)
        return "informational";
    if (status >= 200 && status < 300)
        return "success";
    if (status >= 300 && status < 400)
        return "redirected";
    if (status >= 400 && status < 500)
        return "client error";
    return "server error";
}

} // namespace net::detail

std::size_t net::transfersInFlight() { return detail::inFlight().load(); }

void net::prepareTransfers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        foundation::RunLoop::main();   // made by this thread, never by the helper
        std::thread([] {
            if (detail::lib().available)
                detail::Worker::shared();
        }).detach();
    });
}

net::TransferHold::TransferHold() { ++detail::inFlight(); }
net::TransferHold::~TransferHold() { --detail::inFlight(); }
