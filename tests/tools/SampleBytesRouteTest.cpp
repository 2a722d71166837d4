/*
 * Drives the content server's /media/bytes/N.bin route over HTTP and checks each reply against
 * contentserver::sampleBytes(N): an empty body, one just over a mebibyte, and a chunked one. It
 * then asks for one byte past kMaxSampleBytes, which must answer 404.
 */
#include "tests/support/ContentServerFixture.h"
#include "tools/content-server/SampleBytes.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>

namespace {

class SampleBytesRouteTest : public testsupport::ContentServerTest {};

TEST_F(SampleBytesRouteTest, PlainBodiesOfAnySizeWithOrWithoutALength)
{
    struct Case {
        std::string target;
        std::size_t size;
        bool chunked;
    };
    const Case cases[] = {
        {"/media/bytes/0.bin", 0, false},
        {"/media/bytes/1048577.bin", 1048577, false},
        {"/media/bytes/300001.bin?chunked=1", 300001, true},
    };
    httplib::Client http(baseURL());
    // Bodies are compared raw, byte for byte, as the server sent them.
    http.set_decompress(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto result = http.Get(c.target.c_str());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->get_header_value("Content-Type"), "application/octet-stream");
        EXPECT_EQ(result->body, contentserver::sampleBytes(c.size));
        // Exactly one framing applies: a length when unchunked, chunked transfer when ?chunked=1
        // asks for it.
        EXPECT_EQ(result->has_header("Content-Length"), !c.chunked);
        EXPECT_EQ(result->get_header_value("Transfer-Encoding") == "chunked", c.chunked);
    }
    // The pattern does not repeat at a power of two.
    EXPECT_NE(contentserver::sampleBytes(0, 4096), contentserver::sampleBytes(4096, 4096));
    // The two-argument form yields count bytes starting at that absolute offset, here positions
    // 1000 to 1009.
    EXPECT_EQ(contentserver::sampleBytes(1000, 10), contentserver::sampleBytes(1010).substr(1000));

    auto tooLarge = http.Get(("/media/bytes/" + std::to_string(contentserver::kMaxSampleBytes + 1) + ".bin").c_str());
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->status, 404);
}

} // namespace
