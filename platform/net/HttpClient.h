#pragma once

#include "platform/net/HttpTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace net {

class HttpTask;

// Transfers started through HttpClient or URLConnection and not yet finished
// or cancelled; a finished one's outcome is already queued on the main loop.
std::size_t transfersInFlight();

// Opens the transfer library and starts the transfers' worker on a thread of
// their own, for a caller about to send its first request after other work
// (opening a store): the request then waits only for what is left of that.
// Call it only when a request follows on this thread, so that the process
// never ends while the library is still being opened.
void prepareTransfers();

// Counts as a transfer in flight while it lives: work a finished transfer's
// answer started (a large answer decoded and mapped over several turns) whose
// outcome is not queued on the main loop yet, so that `transfersInFlight`
// keeps its word.
class TransferHold {
public:
    TransferHold();
    ~TransferHold();
    TransferHold(const TransferHold&) = delete;
    TransferHold& operator=(const TransferHold&) = delete;
};

// An HTTP client with a base URL whose default headers and body encoding are
// sticky: once set they go with every later request, whoever sends it. A
// fresh client sends "Accept: application/json" and encodes bodies as form
// fields. Requests run off the main thread (libcurl's multi interface on one
// worker); every outcome is delivered on the main run loop. TLS certificates
// are verified; only http and https are allowed, for redirects too. A
// redirect is followed only to the same scheme, host and port, since the
// default headers carry credentials: one to another server is the answer
// (a 3xx status, so an error).
class HttpClient : public std::enable_shared_from_this<HttpClient> {
public:
    enum class ParameterEncoding { Form, JSON };
    // The response is the completion's own: it may move the body out.
    using Completion = std::function<void(HttpResponse&)>;

    static std::shared_ptr<HttpClient> create(std::string baseURL);

    const std::string& baseURL() const { return baseURL_; }

    // Header names compare without regard to case: setting "ACCEPT" replaces
    // "Accept" (name and value, in its place). No value removes the header.
    void setDefaultHeader(const std::string& name, const std::optional<std::string>& value);
    std::optional<std::string> defaultHeader(const std::string& name) const;
    HeaderList defaultHeaders() const;

    void setParameterEncoding(ParameterEncoding encoding);
    ParameterEncoding parameterEncoding() const;

    // Seconds without progress (less than 512 bytes a second) before a
    // request fails (default 30).
    void setTimeout(double seconds);

    // An answer whose body is larger than this fails (a transport error,
    // without its body) as soon as it says so or reaches it, instead of
    // filling memory: well above any answer the platform sends (its whole
    // catalog of a thousand classes is about 11 MB).
    static constexpr std::size_t kLargestAnswer = 64u << 20;
    void setLargestAnswer(std::size_t bytes);
    std::size_t largestAnswer() const;

    // `path` is relative to the base URL (or a whole http/https URL).
    // Parameters go in the query for GET and DELETE, else in the body by the
    // encoding. The completion runs on the main run loop, exactly once, unless
    // the task was cancelled.
    std::shared_ptr<HttpTask> request(const std::string& method, const std::string& path,
                                      const std::optional<foundation::Dictionary>& parameters, Completion completion);
    // The same; `decodeJson` false leaves the response's `json` empty, for a
    // caller that reads the body its own way (a large answer decoded as it
    // is mapped, instead of into a whole tree first).
    std::shared_ptr<HttpTask> request(const std::string& method, const std::string& path,
                                      const std::optional<foundation::Dictionary>& parameters, Completion completion,
                                      bool decodeJson);

    // The URL a path resolves to against the base URL.
    std::string urlForPath(const std::string& path) const;

private:
    explicit HttpClient(std::string baseURL) : baseURL_(std::move(baseURL)) {}

    std::string baseURL_;
    mutable std::mutex mutex_;
    HeaderList headers_{{"Accept", "application/json"}};
    ParameterEncoding encoding_ = ParameterEncoding::Form;
    double timeout_ = 30;
    std::size_t largestAnswer_ = kLargestAnswer;
};

// A request under way.
class HttpTask {
public:
    virtual ~HttpTask() = default;
    // No completion will run after this returns (on the main thread).
    virtual void cancel() = 0;
    virtual bool isFinished() const = 0;
};

} // namespace net
