#pragma once

// The transfer engine behind HttpClient and URLConnection: one process-wide
// thread driving a libcurl multi handle. Private to platform/net.

#include "platform/net/HttpTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace net::detail {

struct TransferRequest {
    std::string url;
    std::string method = "GET";            // GET, HEAD, POST, PUT, DELETE, PATCH, ...
    HeaderList headers;                    // sent in this order
    std::optional<std::string> body;       // a request body (possibly empty) or none at all
    double idleTimeout = 30;               // connect time-out and low-speed window, in seconds
    // Redirects are followed only to the same scheme, host and port; one
    // that leads elsewhere ends the transfer with the redirect as its
    // answer. For requests whose headers must reach no other server.
    bool sameOriginRedirectsOnly = false;
};

// The head of the final response (after redirects and interim 1xx answers).
struct ResponseHead {
    int status = 0;
    HeaderList headers;
    std::string url;                       // the effective URL
    std::int64_t contentLength = -1;       // the announced length of the body as delivered, -1 when unknown
};

struct TransferOutcome {
    int curlCode = 0;                      // CURLE_OK when the whole answer arrived
    std::string message;                   // curl's detailed message for a failure
    std::optional<ResponseHead> head;      // the final head, when one arrived
    std::string url;                       // the effective URL, even when no head arrived
};

// Receives a transfer's events on the worker thread. Nothing heavy here:
// copy, then hand over to the main run loop (see postToMain).
class TransferDelegate {
public:
    virtual ~TransferDelegate() = default;
    virtual void transferDidReceiveHead(const ResponseHead&) {}
    virtual void transferDidReceiveData(const char* data, std::size_t size) = 0;
    virtual void transferDidComplete(const TransferOutcome& outcome) = 0;
    // False once the delegate takes no more of the body: the transfer stops
    // and completes with curl's write error.
    virtual bool transferWantsData() const { return true; }
};

using TransferID = std::uint64_t;

// Queues a transfer on the worker; the worker holds the delegate until the
// transfer completed or was cancelled. Any thread.
TransferID startTransfer(TransferRequest request, std::shared_ptr<TransferDelegate> delegate);
// Removes a transfer; its delegate hears nothing once the worker took the
// request (events already handed to the main loop must be dropped there).
void cancelTransfer(TransferID id);

// RunLoop::main().post, unless the process is exiting.
void postToMain(std::function<void()> task);

// An HttpError for a curl failure, with a sentence for people.
HttpError transportError(int curlCode);

// "not found" for 404: the phrase a message about a status uses.
std::string reasonPhrase(int status);

} // namespace net::detail
