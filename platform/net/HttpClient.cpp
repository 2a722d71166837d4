/*
 * Builds HTTP requests from a client's sticky settings and turns the curl worker's transfers into
 * HttpResponse values on the main run loop. request copies the headers, timeout, encoding and size
 * limit under mutex_, resolves the path against the base URL, and places parameters in the query
 * or the body. It then starts an HttpTaskImpl, which HttpTaskImpl::begin registers with the
 * worker. The worker calls the task's delegate methods on its own thread to gather the body, and
 * transferDidComplete posts the finished response to the main loop, where deliver runs the
 * completion unless cancel came first.
 */
#include "platform/net/HttpClient.h"

#include "platform/foundation/Allocator.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/net/CurlWorker.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace net {

namespace {

bool sameName(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

// "scheme://...": a whole URL, never a path under the base. Only http and
// https get through the transfer; any other scheme fails there as unsupported.
bool isAbsoluteURL(const std::string& text)
{
    auto colon = text.find("://");
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

// Percent-encodes everything but the unreserved characters.
std::string percentEncode(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Each UTF-8 byte is handled on its own: a space becomes "%20" (high nibble 2, low nibble 0),
    // and a two-byte character becomes two %XX triplets.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

// key=value pairs in key order; a value that is not text goes as its description.
std::string formEncode(const foundation::Dictionary& parameters)
{
    std::string out;
    for (const auto& [key, value] : parameters) {
        if (!out.empty())
            out += '&';
        // A number or other non-text value is sent as its printed form. An empty dictionary yields
        // an empty string, which appendQuery leaves off the URL.
        out += percentEncode(key) + '=' + percentEncode(value.description());
    }
    return out;
}

// Puts a query after the path and before any fragment.
std::string appendQuery(const std::string& url, const std::string& query)
{
    if (query.empty())
        return url;
    auto hash = url.find('#');
    std::string base = url.substr(0, hash);
    std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    // With no '?' yet, '?' is added. An existing query gets '&' ("?x=1" becomes "?x=1&a=1") unless
    // it already ends in '?' or '&'. base always holds a '?' in that branch, so back() has a
    // character to read.
    char separator = base.find('?') == std::string::npos ? '?' : (base.back() == '?' || base.back() == '&' ? '\0' : '&');
    if (separator)
        base += separator;
    return base + query + fragment;
}

std::string uppercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

class HttpTaskImpl final : public HttpTask,
                           public detail::TransferDelegate,
                           public std::enable_shared_from_this<HttpTaskImpl> {
public:
    HttpTaskImpl(HttpClient::Completion completion, bool decodeJson, std::size_t largestAnswer)
        : completion_(std::move(completion)), decodeJson_(decodeJson), largestAnswer_(largestAnswer)
    {
    }

    // shared_from_this needs the task to be owned by a shared_ptr already, so begin runs after
    // make_shared and not in the constructor. The worker's reference keeps the task alive during
    // the transfer.
    void begin(detail::TransferRequest request) { id_ = detail::startTransfer(std::move(request), shared_from_this()); }

    void cancel() override
    {
        // The exchange turns a repeat cancel, or a cancel after delivery, into a no-op. Clearing
        // completion_ releases what the completion captured without running it.
        if (finished_.exchange(true))
            return;
        completion_ = nullptr;
        detail::cancelTransfer(id_);
    }

    bool isFinished() const override { return finished_; }

    // Worker thread.
    void transferDidReceiveHead(const detail::ResponseHead& head) override
    {
        // An announced length is room made once, not a string doubled as it grows.
        constexpr std::int64_t kLargestReserve = 64LL << 20;
        // An announced length above the limit marks the answer too large before any body arrives,
        // and transferWantsData then stops the transfer. A length of 0 or -1 neither rejects nor
        // reserves.
        if (head.contentLength > 0 && static_cast<std::uint64_t>(head.contentLength) > largestAnswer_) {
            tooLarge_ = true;
            return;
        }
        if (head.contentLength > 0 && head.contentLength <= kLargestReserve) {
            body_.reserve(static_cast<std::size_t>(head.contentLength));
            foundation::preferHugePages(body_.data(), body_.capacity());
        }
    }
    void transferDidReceiveData(const char* data, std::size_t size) override
    {
        // The room left is the limit minus what is held, clamped at zero so the unsigned
        // subtraction cannot wrap. With a 64 MiB limit and 63 MiB held, a 2 MiB chunk exceeds the
        // 1 MiB left and is dropped, not appended.
        if (size > largestAnswer_ - std::min(largestAnswer_, body_.size())) {
            tooLarge_ = true;
            return;
        }
        body_.append(data, size);
    }
    bool transferWantsData() const override { return !tooLarge_; }

    void transferDidComplete(const detail::TransferOutcome& outcome) override
    {
        HttpResponse response;
        response.url = outcome.url;
        if (outcome.head) {
            response.status = outcome.head->status;
            response.headers = outcome.head->headers;
            response.url = outcome.head->url;
        }
        // This is checked before curlCode because stopping for size ends the transfer with curl's
        // write error, and the size message is the one the caller should get. The swap releases
        // the buffer's memory, not just its contents.
        if (tooLarge_) {
            std::string().swap(body_);
            constexpr int kFileSizeExceeded = 63;   // curl's code for a body over its limit
            response.error = HttpError{"transport", kFileSizeExceeded,
                                       "The answer is larger than the app takes ("
                                           + std::to_string(largestAnswer_ >> 20) + " MB)."};
        } else if (outcome.curlCode != 0) {
            // What arrived of the body is not the answer: leave it out.
            response.error = detail::transportError(outcome.curlCode);
        } else {
            response.body = std::move(body_);
            if (decodeJson_ && !response.body.empty()) {
                // One bad value costs that value, not the answer.
                foundation::JsonCleaning cleaning;
                response.json = foundation::parseJson(response.body, nullptr, &cleaning);
                if (cleaning.any())
                    DIAG("The answer from %@ had %@; read as null or with U+FFFD in their place",
                         response.url.substr(0, response.url.find('?')), cleaning.description());
            }
            // A status outside 200-299 keeps its body and json, and only error marks it as failed.
            if (response.status < 200 || response.status > 299) {
                response.error = HttpError{"http", response.status,
                                           "Request failed: " + detail::reasonPhrase(response.status) + " ("
                                               + std::to_string(response.status) + ")"};
            }
        }
        // The lambda holds a shared_ptr, so the task lives until deliver has run even if the
        // caller drops its handle. The response is then passed by reference, so the completion may
        // move the body out.
        detail::postToMain(
            [self = shared_from_this(), response = std::move(response)]() mutable { self->deliver(response); });
    }

private:
    // Main thread.
    void deliver(HttpResponse& response)
    {
        // Both cancel and deliver claim finished_, and the first to set it wins, so the completion
        // runs at most once.
        if (finished_.exchange(true))
            return;   // cancelled meanwhile
        // completion_ is cleared explicitly because a moved-from std::function has no guaranteed
        // state. Moving the completion out releases its captures when it returns.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        if (completion)
            completion(response);
    }

    HttpClient::Completion completion_;
    std::atomic<bool> finished_{false};
    detail::TransferID id_ = 0;
    std::string body_;   // worker thread
    bool tooLarge_ = false;   // worker thread
    const bool decodeJson_;
    const std::size_t largestAnswer_;
};

} // namespace

std::shared_ptr<HttpClient> HttpClient::create(std::string baseURL)
{
    if (!baseURL.empty() && baseURL.back() != '/')
        baseURL += '/';
    return std::shared_ptr<HttpClient>(new HttpClient(std::move(baseURL)));
}

void HttpClient::setDefaultHeader(const std::string& name, const std::optional<std::string>& value)
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) { return sameName(h.first, name); });
    if (!value) {
        if (it != headers_.end())
            headers_.erase(it);
    } else if (it != headers_.end()) {
        *it = {name, *value};   // keeps its place, takes the new spelling
    } else {
        headers_.emplace_back(name, *value);
    }
}

std::optional<std::string> HttpClient::defaultHeader(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return findHeader(headers_, name);
}

HeaderList HttpClient::defaultHeaders() const
{
    std::lock_guard lock(mutex_);
    return headers_;
}

void HttpClient::setParameterEncoding(ParameterEncoding encoding)
{
    std::lock_guard lock(mutex_);
    encoding_ = encoding;
}

HttpClient::ParameterEncoding HttpClient::parameterEncoding() const
{
    std::lock_guard lock(mutex_);
    return encoding_;
}

void HttpClient::setLargestAnswer(std::size_t bytes)
{
    std::lock_guard lock(mutex_);
    largestAnswer_ = bytes;
}

std::size_t HttpClient::largestAnswer() const
{
    std::lock_guard lock(mutex_);
    return largestAnswer_;
}

void HttpClient::setTimeout(double seconds)
{
    std::lock_guard lock(mutex_);
    timeout_ = seconds > 0 ? seconds : 30;
}

std::string HttpClient::urlForPath(const std::string& path) const
{
    if (isAbsoluteURL(path))
        return path;
    if (!baseURL_.empty() && baseURL_.back() == '/' && !path.empty() && path.front() == '/')
        return baseURL_ + path.substr(1);
    return baseURL_ + path;
}

std::shared_ptr<HttpTask> HttpClient::request(const std::string& method, const std::string& path,
                                              const std::optional<foundation::Dictionary>& parameters,
                                              Completion completion)
{
    return request(method, path, parameters, std::move(completion), true);
}

std::shared_ptr<HttpTask> HttpClient::request(const std::string& method, const std::string& path,
                                              const std::optional<foundation::Dictionary>& parameters,
                                              Completion completion, bool decodeJson)
{
    detail::TransferRequest request;
    request.method = uppercase(method);
    request.url = urlForPath(path);
    ParameterEncoding encoding;
    std::size_t largestAnswer = kLargestAnswer;
    {
        std::lock_guard lock(mutex_);
        request.headers = headers_;
        request.idleTimeout = timeout_;
        encoding = encoding_;
        largestAnswer = largestAnswer_;
    }
    // The default headers (a token among them) are for this server alone.
    request.sameOriginRedirectsOnly = true;

    // GET, HEAD and DELETE carry parameters in the query, and every other method carries them in
    // the body. The comparison follows uppercase(), so "get" counts as GET.
    bool inQuery = request.method == "GET" || request.method == "HEAD" || request.method == "DELETE";
    if (inQuery) {
        if (parameters)
            request.url = appendQuery(request.url, formEncode(*parameters));
    } else {
        // Body methods always get a body, so a POST without parameters still sends one of length
        // zero.
        request.body = std::string();
        if (parameters) {
            std::string contentType;
            if (encoding == ParameterEncoding::JSON) {
                request.body = foundation::toJson(foundation::Value(*parameters));
                contentType = "application/json";
            } else {
                request.body = formEncode(*parameters);
                contentType = "application/x-www-form-urlencoded";
            }
            // A Content-Type among the default headers, in any letter case, takes precedence over
            // the one the encoding implies.
            if (!findHeader(request.headers, "Content-Type"))
                request.headers.emplace_back("Content-Type", contentType);
        }
    }

    auto task = std::make_shared<HttpTaskImpl>(std::move(completion), decodeJson, largestAnswer);
    task->begin(std::move(request));
    return task;
}

} // namespace net
