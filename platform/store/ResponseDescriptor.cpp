/*
 * Decides whether an answer's path and status fit a descriptor. On each call to matches, both the
 * pattern and the path are split into segments by pathSegments and compared position by position.
 */
#include "platform/store/ResponseDescriptor.h"

#include <string_view>
#include <vector>

namespace store {

namespace {

// "/releases/12?page=2" -> {"releases", "12"}. Empty segments are kept so
// that "releases//12" does not pass for "releases/12".
std::vector<std::string_view> pathSegments(std::string_view path)
{
    if (auto query = path.find('?'); query != std::string_view::npos)
        path = path.substr(0, query);
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    std::vector<std::string_view> segments;
    // "/" and "" give no segments at all; "releases/" gives {"releases", ""}.
    if (path.empty())
        return segments;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return segments;
}

} // namespace

ResponseDescriptor::ResponseDescriptor(std::shared_ptr<const EntityMapping> mapping, std::string pathPattern,
                                       std::string keyPath, int firstStatus, int lastStatus)
    : mapping_(std::move(mapping)),
      pathPattern_(std::move(pathPattern)),
      keyPath_(std::move(keyPath)),
      firstStatus_(firstStatus),
      lastStatus_(lastStatus)
{
}

bool ResponseDescriptor::matches(const std::string& path, int statusCode) const
{
    // The status range includes both of its ends.
    if (statusCode < firstStatus_ || statusCode > lastStatus_)
        return false;
    auto pattern = pathSegments(pathPattern_);
    auto actual = pathSegments(path);
    if (pattern.size() != actual.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A ":name" segment takes any non-empty segment. Every other segment, including an empty
        // one, must equal its counterpart: "releases/:release_id" fits "/releases/12?page=2" but
        // not "/releases/".
        if (!pattern[i].empty() && pattern[i].front() == ':') {
            if (actual[i].empty())
                return false;
        } else if (pattern[i] != actual[i]) {
            return false;
        }
    }
    return true;
}

} // namespace store
