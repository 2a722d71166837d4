#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace net {

// Why a request failed: a transport failure (no answer) or an answer whose
// status is outside 200-299.
struct HttpError {
    std::string domain;                // "transport", "http", or a domain of the caller's own
    int code = 0;                      // curl's code for "transport", the status for "http"
    std::string localizedDescription;  // a sentence for people ("Could not connect to the server.")
    // A full disk (domain "posix", code ENOSPC): the bytes that were to be
    // stored, when known (0 otherwise).
    std::uint64_t bytesToStore = 0;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The platform's text for an HTTP status, as a message about it uses it:
// "not found" for 404, "internal server error" for 500; the text of its
// class ("client error") for a code it does not know.
std::string localizedStringForStatusCode(int status);

// Header lookup without regard to case.
std::optional<std::string> findHeader(const HeaderList& headers, const std::string& name);

struct HttpResponse {
    int status = 0;                           // 0 when no answer arrived
    HeaderList headers;
    std::string body;
    std::optional<foundation::Value> json;    // the body decoded, when it is JSON
    std::optional<HttpError> error;           // set for a transport failure or a status outside 200-299
    std::string url;                          // the final URL, after redirects

    bool succeeded() const { return !error; }
    bool hasBody() const { return !body.empty(); }
    std::optional<std::string> header(const std::string& name) const { return findHeader(headers, name); }
};

} // namespace net
