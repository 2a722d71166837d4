#pragma once

#include "platform/net/HttpTypes.h"
#include "platform/net/URLConnection.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class KDBlobDownload;

// Optional receiver of a download's events. A call is made only when its
// function is set (the delegate "answers" it). A download holds its delegate
// weakly: whoever sets one keeps it alive.
struct KDBlobDownloadDelegate {
    // The response arrived with status 200.
    std::function<void(KDBlobDownload&, const net::URLResponse&)> didReceiveFirstResponse;
    // After every chunk: bytes received so far and expected (the largest
    // unsigned 64-bit value when the length is unknown).
    std::function<void(KDBlobDownload&, std::uint64_t received, std::uint64_t total)> didReceiveData;
    // The download failed (HTTP status, connection, file); the end follows.
    std::function<void(KDBlobDownload&, const net::HttpError&)> didStopWithError;
    // The end: (true, the file's path) after a whole file, else (false, none).
    std::function<void(KDBlobDownload&, bool success, const std::optional<std::string>& path)> didFinishWithSucces;
};
