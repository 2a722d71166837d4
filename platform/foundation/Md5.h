#pragma once

#include <string>
#include <string_view>

namespace foundation {

// MD5 digests, for checksums and cache keys (not for security).
class Md5 {
public:
    // Lower-case hex of the digest of the bytes.
    static std::string hex(std::string_view data);
};

} // namespace foundation
