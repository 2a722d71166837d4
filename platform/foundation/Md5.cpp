/*
 * Hashes bytes with MD5 through the crypto library's one-shot EVP_Digest and returns the digest as
 * lower-case hex, or an empty string when the digest fails.
 */
#include "platform/foundation/Md5.h"

#include "platform/foundation/Log.h"

#include <openssl/evp.h>

namespace foundation {

std::string Md5::hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        DIAG("MD5 is not available from the crypto library");
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte gives two digits, high nibble first: 0x3A becomes "3a".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

} // namespace foundation
