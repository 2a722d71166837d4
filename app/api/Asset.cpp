/*
 * Maps the Asset record's fields onto its stored keys and manages the local copies of downloaded
 * files. When an answer moves a file, urlWillChange clears the asset's copy fields and queues the
 * old normalized path in a process-wide list. After the save, deleteMovedCopies unlinks each
 * queued path under Downloads that no stored asset still names, while keepMovedCopies drops the
 * queue instead.
 */
#include "app/api/Asset.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

#include <unistd.h>

std::optional<std::int64_t> Asset::assetId() const { return integerForKey("assetId"); }
void Asset::setAssetId(std::optional<std::int64_t> value) { setValueForKey("assetId", activerecord::toValue(value)); }

std::optional<std::string> Asset::assetLocalPath() const { return stringForKey("assetLocalPath"); }
void Asset::setAssetLocalPath(std::optional<std::string> value) { setValueForKey("assetLocalPath", activerecord::toValue(value)); }

std::optional<std::string> Asset::assetUrl() const { return stringForKey("assetUrl"); }
void Asset::setAssetUrl(std::optional<std::string> value) { setValueForKey("assetUrl", activerecord::toValue(value)); }

std::optional<bool> Asset::downloaded() const { return boolForKey("downloaded"); }
void Asset::setDownloaded(std::optional<bool> value) { setValueForKey("downloaded", activerecord::toValue(value)); }

std::optional<std::int64_t> Asset::fileSize() const { return integerForKey("fileSize"); }
void Asset::setFileSize(std::optional<std::int64_t> value) { setValueForKey("fileSize", activerecord::toValue(value)); }

void Asset::forgetLocalCopy()
{
    setDownloaded(false);
    setAssetLocalPath(std::nullopt);
    setFileSize(std::nullopt);
}

// Prepends a slash when missing and collapses runs of slashes, so stored and queued paths compare
// in one form: "Downloads//a.mp4" gives "/Downloads/a.mp4", and an empty path gives "/".
std::string Asset::normalizedLocalPath(const std::string& path)
{
    std::string out;
    out.reserve(path.size() + 1);
    if (path.empty() || path.front() != '/')
        out.push_back('/');
    for (char ch : path)
        if (ch != '/' || out.empty() || out.back() != '/')
            out.push_back(ch);
    return out;
}

std::unordered_set<std::string> Asset::localPathsInUse()
{
    std::unordered_set<std::string> paths;
    // A failed query counts as no assets, and empty paths are skipped.
    for (const auto& asset : where("assetLocalPath != nil").value_or(Objects{}))
        if (auto path = asset->assetLocalPath(); path && !path->empty())
            paths.insert(normalizedLocalPath(*path));
    return paths;
}

namespace {

std::vector<std::string>& movedCopies()
{
    static std::vector<std::string> paths;
    return paths;
}

} // namespace

void Asset::urlWillChange(store::ManagedObject& asset)
{
    const auto path = asset.stringForKey("assetLocalPath");
    // With neither a downloaded flag nor a path there is nothing to forget; an empty path still
    // clears the fields but queues nothing.
    if (!asset.boolForKey("downloaded").value_or(false) && !path)
        return;
    if (path && !path->empty())
        movedCopies().push_back(normalizedLocalPath(*path));
    asset.setValueForKey("downloaded", foundation::Value(false));
    asset.setValueForKey("assetLocalPath", std::nullopt);
    asset.setValueForKey("fileSize", std::nullopt);
}

int Asset::deleteMovedCopies()
{
    if (movedCopies().empty())
        return 0;
    const auto paths = std::move(movedCopies());
    // A moved-from vector has unspecified contents, so it is cleared before new paths can be
    // queued.
    movedCopies().clear();
    // Read after the save, so a path that a stored asset still names is kept.
    const auto inUse = localPathsInUse();
    int deleted = 0;
    for (const auto& path : paths) {
        // Only what a sync wrote: a class folder under Downloads.
        if (path.rfind("/Downloads/", 0) != 0 || path.find("/../") != std::string::npos || inUse.count(path))
            continue;
        // Queued paths start with a slash, so joining them onto Documents needs no separator; a
        // failed unlink is not counted.
        if (::unlink((foundation::Files::documentsPath() + path).c_str()) == 0)
            ++deleted;
    }
    if (deleted)
        DIAG_NOTE("%d downloaded files moved on the platform; their old copies were deleted", deleted);
    return deleted;
}

void Asset::keepMovedCopies() { movedCopies().clear(); }
