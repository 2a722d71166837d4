#pragma once

#include "platform/foundation/SharedSelf.h"
#include "platform/net/HttpTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace net {

class URLConnection;

struct URLResponse {
    int status = 0;
    std::int64_t expectedContentLength = -1;   // -1 when unknown
    HeaderList headers;
    std::string url;                            // after redirects
};

// Callbacks of a connection, all on the main run loop, in this order:
// response (once, also for an empty body), data (zero or more), then either
// finished or failed. A body shorter than announced is a failure. Cancel may
// be called from inside any callback; nothing is delivered after it.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual void connectionDidReceiveResponse(URLConnection&, const URLResponse&) {}
    virtual void connectionDidReceiveData(URLConnection&, std::string_view) {}
    virtual void connectionDidFinishLoading(URLConnection&) {}
    virtual void connectionDidFailWithError(URLConnection&, const HttpError&) {}
};

// A plain GET of one URL (no cache, redirects followed within http/https),
// streaming to its delegate. It fails after `idleTimeout` seconds without
// progress (connect time-out plus a low-speed limit of 512 bytes a second: a
// long download that keeps moving is never cut, one that trickles is). It
// asks for the body as it is (the identity encoding); a body the server
// compressed all the same arrives decoded, with the expected length unknown
// (the announced one counts compressed bytes).
class URLConnection : public foundation::SharedSelf<URLConnection> {
public:
    // Starts at once. The delegate is held weakly; the connection keeps
    // itself alive until it finished, failed or was cancelled.
    static std::shared_ptr<URLConnection> start(const std::string& url, std::weak_ptr<URLConnectionDelegate> delegate,
                                                double idleTimeout = 30);
    virtual ~URLConnection() = default;
    virtual void cancel() = 0;
    virtual const std::string& url() const = 0;
};

} // namespace net
