/*
 * Holds the case-insensitive header lookup and passes status phrases through to the curl worker's
 * reasonPhrase.
 */
#include "platform/net/HttpTypes.h"

#include "platform/net/CurlWorker.h"

#include <algorithm>

namespace net {

namespace {
// ASCII only, whatever the locale: header names are tokens.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::string localizedStringForStatusCode(int status)
{
    return detail::reasonPhrase(status);
}

std::optional<std::string> findHeader(const HeaderList& headers, const std::string& name)
{
    // Returns the value of the first match in list order. Names of different lengths never match.
    for (const auto& [key, value] : headers) {
        if (std::equal(key.begin(), key.end(), name.begin(), name.end(),
                       [](char a, char b) { return lower(a) == lower(b); }))
            return value;
    }
    return std::nullopt;
}

} // namespace net
