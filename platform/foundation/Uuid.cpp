/*
 * Builds random version-4 identifiers: sixteen random bytes, the version and variant bits forced,
 * then upper-case hex with dashes.
 */
#include "platform/foundation/Uuid.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>
#include <sys/random.h>

namespace foundation {

namespace {

void fillRandom(std::array<std::uint8_t, 16>& bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // An interrupted call retries, a short read continues where it stopped, and any other
        // failure falls back below.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled == bytes.size())
        return;
    // No getrandom (very old kernels): the library's device source.
    std::random_device device;
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(device());
}

} // namespace

std::string Uuid::make()
{
    std::array<std::uint8_t, 16> bytes{};
    fillRandom(bytes);
    // Keeps the low nibble and sets the high one to 4: 0xA7 becomes 0x47.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);   // version 4
    // The top two bits become 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);   // RFC 4122 variant

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace foundation
