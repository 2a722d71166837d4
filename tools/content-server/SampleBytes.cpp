/*
 * Makes transfer-test bodies in which byte i depends only on i, so any slice can be built on its
 * own from its offset. answerSampleBytes sends a body either as one prebuilt buffer or through a
 * chunked provider that builds each chunk when it is asked for.
 */
#include "tools/content-server/SampleBytes.h"

#include <httplib.h>

#include <algorithm>
#include <memory>

namespace contentserver {

namespace {
constexpr const char* kOctetStream = "application/octet-stream";
constexpr std::size_t kChunk = 64 * 1024;

// Byte i is (i mod 251) xor (low 8 bits of i div 251): i=250 gives 250, i=251 gives 0^1=1, i=252
// gives 1^1=0.
char patternByte(std::uint64_t i)
{
    // 251 is prime: the pattern lines up with no power-of-two boundary.
    return static_cast<char>((i % 251) ^ ((i / 251) & 0xff));
}
} // namespace

std::string sampleBytes(std::uint64_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = patternByte(offset + i);
    return bytes;
}

void answerSampleBytes(const httplib::Request& request, httplib::Response& response, std::uint64_t size)
{
    if (size > kMaxSampleBytes) {
        response.status = 404;
        response.set_content("{\"user_msg\":\"Too large.\"}", "application/json; charset=utf-8");
        return;
    }
    if (request.get_param_value("chunked") == "1") {
        response.set_chunked_content_provider(kOctetStream, [size](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= size) {
                sink.done();
                return true;
            }
            // For 100000 bytes, the calls at offsets 0 and 65536 write 65536 and 34464 bytes, and
            // the call at 100000 ends the body.
            std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - offset));
            return sink.write(sampleBytes(offset, length).data(), length);
        });
        return;
    }
    // The whole body is built in memory here, up to kMaxSampleBytes (64 MiB).
    response.set_content(sampleBytes(0, static_cast<std::size_t>(size)), kOctetStream);
}

} // namespace contentserver
