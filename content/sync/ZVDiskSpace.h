#pragma once

#include <cstdint>
#include <string>

class ZVClass;

namespace net {
struct HttpError;
}

// Room on the disk: what a class's sync needs, and the "Out of space" alert
// shown when a sync would not fit and when the disk filled while a file or
// an answer was being stored. Main thread only.
class ZVDiskSpace {
public:
    static constexpr const char* kOutOfSpaceTitle = "Out of space";
    // The size a photo is counted at while this app holds none to learn from.
    static constexpr std::uint64_t kDefaultPhotoSize = 100 * 1024;

    // The bytes a sync of the class needs: its playlist's `total_size`
    // (megabytes) and each of its photos at `meanPhotoSize`.
    static std::uint64_t bytesToSync(const ZVClass& cls);
    // The mean size of the photos this app holds whole (recorded as
    // downloaded), kDefaultPhotoSize when it holds none.
    static std::uint64_t meanPhotoSize();

    // Whether a failure was a full disk (no space left, or the user's quota).
    static bool isOutOfSpace(const net::HttpError& error);
    static bool isOutOfSpace(int errorNumber);

    // "There is only F MB space left ... at least N MB ...": what is free
    // rounded down, and what must be freed for `neededBytes` to fit rounded
    // up, at least 1 MB (a disk found full needs some room whatever the
    // estimate said).
    static std::string outOfSpaceMessage(std::uint64_t freeBytes, std::uint64_t neededBytes);
    // The alert with that message for the free space of the Documents
    // volume now, and one "Ok" button.
    static void showOutOfSpaceAlert(std::uint64_t neededBytes);
};
