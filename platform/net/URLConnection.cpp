#include "platform/net/URLConnection.h"

#include "platform/net/CurlWorker.h"

#include <atomic>

namespace net {

namespace {

class URLConnectionImpl final : public URLConnection, public detail::TransferDelegate {
public:
    URLConnectionImpl(std::string url, std::weak_ptr<URLConnectionDelegate> delegate)
        : url_(std::move(url)), delegate_(std::move(delegate))
    {
    }

    // Nobody need hold a started connection: the worker holds it until the
    // transfer ends, then the events handed to the main loop do until they
    // ran. It holds no reference to itself, which would outlive a transfer
    // whose end is never delivered (the process ending meanwhile).
    void begin(double idleTimeout)
    {
        detail::TransferRequest request;
        request.url = url_;
        request.method = "GET";
        // A file's own bytes: no compressed form of them is asked for.
        request.headers = {{"Cache-Control", "no-cache"}, {"Accept-Encoding", "identity"}};
        request.idleTimeout = idleTimeout;
        id_ = detail::startTransfer(std::move(request), strong());
    }

    void cancel() override
    {
        if (done_.exchange(true))
            return;
        detail::cancelTransfer(id_);
    }

    const std::string& url() const override { return url_; }

    // Worker thread: copy out and hand over to the main run loop.
    void transferDidReceiveHead(const detail::ResponseHead& head) override
    {
        URLResponse response;
        response.status = head.status;
        response.expectedContentLength = head.contentLength;
        response.headers = head.headers;
        response.url = head.url;
        detail::postToMain([self = strong(), response = std::move(response)] { self->deliverResponse(response); });
    }

    void transferDidReceiveData(const char* data, std::size_t size) override
    {
        detail::postToMain([self = strong(), chunk = std::string(data, size)] { self->deliverData(chunk); });
    }

    void transferDidComplete(const detail::TransferOutcome& outcome) override
    {
        int code = outcome.curlCode;
        detail::postToMain([self = strong(), code] { self->deliverEnd(code); });
    }

private:
    std::shared_ptr<URLConnectionImpl> strong() { return sharedSelf<URLConnectionImpl>(); }

    // Main thread. Nothing is delivered once the connection is done; a
    // connection whose delegate is gone has nobody to deliver to and stops.
    std::shared_ptr<URLConnectionDelegate> receiver()
    {
        if (done_)
            return nullptr;
        auto delegate = delegate_.lock();
        if (!delegate)
            cancel();
        return delegate;
    }

    void deliverResponse(const URLResponse& response)
    {
        if (auto delegate = receiver())
            delegate->connectionDidReceiveResponse(*this, response);
    }

    void deliverData(const std::string& chunk)
    {
        if (auto delegate = receiver())
            delegate->connectionDidReceiveData(*this, chunk);
    }

    void deliverEnd(int curlCode)
    {
        auto delegate = receiver();
        if (!delegate)
            return;
        done_ = true;
        if (curlCode == 0)
            delegate->connectionDidFinishLoading(*this);
        else
            delegate->connectionDidFailWithError(*this, detail::transportError(curlCode));
    }

    std::string url_;
    std::weak_ptr<URLConnectionDelegate> delegate_;
    std::atomic<bool> done_{false};
    detail::TransferID id_ = 0;
};

} // namespace

std::shared_ptr<URLConnection> URLConnection::start(const std::string& url,
                                                    std::weak_ptr<URLConnectionDelegate> delegate, double idleTimeout)
{
    auto connection = std::make_shared<URLConnectionImpl>(url, std::move(delegate));
    connection->begin(idleTimeout);
    return connection;
}

} // namespace net
