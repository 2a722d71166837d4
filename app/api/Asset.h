#pragma once

#include "app/api/ActiveRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// A remote file (image, video, audio) and, once downloaded, its local copy
// (`assetLocalPath` is relative to Documents).
class Asset : public store::ManagedObject, public ActiveRecord<Asset> {
public:
    static const char* entityName() { return "Asset"; }

    std::optional<std::int64_t> assetId() const;
    void setAssetId(std::optional<std::int64_t> value);
    std::optional<std::string> assetLocalPath() const;
    void setAssetLocalPath(std::optional<std::string> value);
    std::optional<std::string> assetUrl() const;
    void setAssetUrl(std::optional<std::string> value);
    std::optional<bool> downloaded() const;
    void setDownloaded(std::optional<bool> value);
    // Local: the size in bytes of the file at `assetLocalPath` when it was
    // recorded (no answer feeds it).
    std::optional<std::int64_t> fileSize() const;
    void setFileSize(std::optional<std::int64_t> value);
    // No copy on this machine: not downloaded, no local path, no size.
    void forgetLocalCopy();

    // A local path as the records are compared with files: relative to
    // Documents, one leading slash, single slashes.
    static std::string normalizedLocalPath(const std::string& path);
    // The local paths (normalized) that stored assets name.
    static std::unordered_set<std::string> localPathsInUse();

    // The asset's URL is about to change (an answer moved the file): its
    // local copy is of the old file, so it is forgotten, and the copy's path
    // waits for deleteMovedCopies. Called while the answer is mapped.
    static void urlWillChange(store::ManagedObject& asset);
    // After the answer that moved them was saved: deletes the old copies
    // that no stored asset names (answers how many). Paths outside Downloads
    // are never touched.
    static int deleteMovedCopies();
    // The answer was not saved: the copies stay, as do their records.
    static void keepMovedCopies();
};
