#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace contentserver {

// Plain bodies of any size for transfer tests, under
// /media/bytes/<size>.bin: <size> bytes of a fixed pattern that repeats at no
// power of two, so a chunk written twice or out of place shows. With
// "?chunked=1" the body goes out in chunks without a Content-Length.
constexpr std::uint64_t kMaxSampleBytes = 64ull * 1024 * 1024;

// The bytes of such a body from `offset` on.
std::string sampleBytes(std::uint64_t offset, std::size_t length);
inline std::string sampleBytes(std::size_t size) { return sampleBytes(0, size); }

// Answers a request for a sample body of `size` bytes (404 above the limit).
void answerSampleBytes(const httplib::Request& request, httplib::Response& response, std::uint64_t size);

} // namespace contentserver
