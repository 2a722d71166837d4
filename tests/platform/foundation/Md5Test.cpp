#include "platform/foundation/Md5.h"

#include <gtest/gtest.h>

#include <string>

using foundation::Md5;

namespace {

TEST(Md5Test, KnownDigests)
{
    const struct {
        std::string data;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        // UTF-8 bytes as they are, not re-encoded.
        {"Gr\xC3\xBC\xC3\x9F" "e, J\xC3\xBCrgen \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC", "da234feca8190089918aca6c4e8aecc8"},
        // Every byte counts, the zero byte too.
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
        // Lengths around the block and padding edges: the length field fits
        // in the last block (55), spills into one more (56, 62), a whole
        // block (64), a block and a tail (80).
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Md5::hex(c.data), c.hex) << testing::PrintToString(c.data);
}

} // namespace
