#pragma once

#include <memory>
#include <string>

namespace store {

class EntityMapping;

// Which answers are mapped, and how: a path pattern ("releases",
// "releases/:release_id"), the key path of the records in the answer
// ("class"), and the status codes (200-299 unless told otherwise).
class ResponseDescriptor {
public:
    ResponseDescriptor(std::shared_ptr<const EntityMapping> mapping, std::string pathPattern, std::string keyPath,
                       int firstStatus = 200, int lastStatus = 299);

    const std::shared_ptr<const EntityMapping>& mapping() const { return mapping_; }
    const std::string& pathPattern() const { return pathPattern_; }
    const std::string& keyPath() const { return keyPath_; }

    // True when the path (without query; a leading "/" and a trailing query
    // string are ignored) fits the pattern segment by segment (":name" takes
    // any one non-empty segment) and the status is in the range.
    bool matches(const std::string& path, int statusCode) const;

private:
    std::shared_ptr<const EntityMapping> mapping_;
    std::string pathPattern_;
    std::string keyPath_;
    int firstStatus_;
    int lastStatus_;
};

} // namespace store
