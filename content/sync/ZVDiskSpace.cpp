/*
 * Estimates the disk space a class's sync needs and builds the "Out of space" alert. bytesToSync
 * adds the playlist's declared megabytes to the photo count times meanPhotoSize, which averages
 * the recorded sizes of downloaded photo assets. outOfSpaceMessage turns free and needed bytes
 * into whole megabytes, and showOutOfSpaceAlert gives it the Documents volume's current free
 * space. isOutOfSpace reads errno values, and HTTP errors in the posix domain, as a full disk.
 */
#include "content/sync/ZVDiskSpace.h"

#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/Exercise.h"
#include "app/api/Playlist.h"
#include "app/api/ZVClass.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/net/HttpTypes.h"
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

// Where the sync records a photo: "/Downloads/Release_N/Photos/<name>".
bool isPhotoPath(const std::string& path) { return path.find("/Photos/") != std::string::npos; }

} // namespace

std::uint64_t ZVDiskSpace::meanPhotoSize()
{
    std::uint64_t total = 0;
    std::uint64_t count = 0;
    if (auto held = Asset::whereFormat("downloaded == %@", true)) {
        for (const auto& asset : *held) {
            const auto size = asset->fileSize();
            // Only assets with a positive recorded size and a local path containing "/Photos/"
            // count; a missing path reads as empty and is skipped.
            if (size && *size > 0 && isPhotoPath(asset->assetLocalPath().value_or(""))) {
                total += static_cast<std::uint64_t>(*size);
                ++count;
            }
        }
    }
    // The mean is rounded up: 3 photos totalling 10 bytes give (10 + 2) / 3 = 4.
    return count == 0 ? kDefaultPhotoSize : (total + count - 1) / count;
}

std::uint64_t ZVDiskSpace::bytesToSync(const ZVClass& cls)
{
    double bytes = 0;
    if (auto playlist = cls.playlist(); playlist && playlist->total_size())
        bytes = std::max(0.0, foundation::parseLeadingDouble(*playlist->total_size())) * kMegabyte;
    std::uint64_t photos = 0;
    for (const auto& sequence : cls.sequences())
        for (const auto& exercise : sequence->exercises())
            photos += exercise->photos().size();
    // The asset fetch in meanPhotoSize runs only when there are photos; 2621440 plus 3 photos at
    // 102400 gives 2928640.
    return static_cast<std::uint64_t>(std::ceil(bytes)) + (photos == 0 ? 0 : photos * meanPhotoSize());
}

bool ZVDiskSpace::isOutOfSpace(int errorNumber) { return errorNumber == ENOSPC || errorNumber == EDQUOT; }

bool ZVDiskSpace::isOutOfSpace(const net::HttpError& error)
{
    // An error code is read as an errno value only in the posix domain.
    return error.domain == "posix" && isOutOfSpace(error.code);
}

std::string ZVDiskSpace::outOfSpaceMessage(std::uint64_t freeBytes, std::uint64_t neededBytes)
{
    // When the need fits the free space but the disk still filled, 1 MB is asked for; otherwise
    // the shortfall is rounded up, so 5 MB and 1 byte become 6 MB.
    const double toFree
        = neededBytes > freeBytes ? std::ceil(static_cast<double>(neededBytes - freeBytes) / kMegabyte) : 1.0;
    return foundation::format(
        "There is only %.00f MB space left on your storage. Please free up at least %.00f MB and try again",
        std::floor(static_cast<double>(freeBytes) / kMegabyte), std::max(1.0, toFree));
}

void ZVDiskSpace::showOutOfSpaceAlert(std::uint64_t neededBytes)
{
    const std::uint64_t free = foundation::Files::freeBytes(foundation::Files::documentsPath());
    auto alert = ui::AlertView::make(std::string(kOutOfSpaceTitle), outOfSpaceMessage(free, neededBytes));
    alert->addButton("Ok");
    alert->show();
}
