#include "content/sync/ZVDownloadRepair.h"

#include "app/ZVAppDelegate.h"
#include "app/ZVUtility.h"
#include "app/api/ZVAPIMapper.h"
#include "app/api/Asset.h"
#include "app/api/CoreDataManager.h"
#include "app/api/ZVClass.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

namespace {

bool isTemporaryDownload(const char* name)
{
    const std::size_t length = std::strlen(name);
    return name[0] == '.' && length > 6 && std::strcmp(name + length - 5, ".part") == 0;
}

// Deletes the temporary download files in the folder open as `folderFd`
// and the folders below it (links are never followed); answers how many.
int removeTemporaryFiles(int folderFd, int depth)
{
    DIR* folder = ::fdopendir(folderFd);
    if (!folder) {
        ::close(folderFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // The entry's kind as the folder lists it; asked of the file system
        // only where the listing does not tell.
        unsigned char kind = entry->d_type;
        if (kind == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(::dirfd(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            kind = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (kind == DT_DIR) {
            if (depth > 0) {
                const int child = ::openat(::dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child >= 0)
                    removed += removeTemporaryFiles(child, depth - 1);
            }
        } else if (kind == DT_REG && isTemporaryDownload(name)) {
            if (::unlinkat(::dirfd(folder), name, 0) == 0)
                ++removed;
        }
    }
    ::closedir(folder);
    return removed;
}

// Whether the asset's file is on the disk whole, as far as stat can tell.
bool fileIsThere(const Asset& asset)
{
    const auto relative = asset.assetLocalPath();
    if (!relative || relative->empty())
        return false;
    struct stat info {};
    if (::lstat(ZVUtility::pathForDocumentWithRelativePath(*relative).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const auto size = asset.fileSize();
    return size ? info.st_size == *size : info.st_size > 0;
}

} // namespace

ZVDownloadRepair::Report ZVDownloadRepair::repairDownloadsAtStart()
{
    Report report;
    // Downloads/Release_N/{Photos,Tracks}: three levels are all a sync makes.
    const std::string downloads = foundation::Files::documentsPath() + "/Downloads";
    const int folder = ::open(downloads.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0)
        report.temporaryFilesRemoved = removeTemporaryFiles(folder, 3);

    // No store file yet (a first start): no record can claim a file, and the
    // store is not made before it is needed.
    auto& coreData = CoreDataManager::instance();
    if (!foundation::Files::exists(coreData.applicationDocumentsDirectory() + "/" + coreData.databaseName()))
        return report;
    // The store is there from now on (at start it comes with the API client).
    (void)ZVAppDelegate::getApiMapper();
    std::shared_ptr<store::ManagedObject> changed;
    for (const auto& cls : ZVClass::where("downloading == 1").value_or(ZVClass::Objects{})) {
        cls->setDownloading(false);
        changed = cls;
        ++report.downloadingFlagsCleared;
    }
    // The files that are there, by their records' keys.
    std::unordered_set<std::int64_t> present;
    for (const auto& asset : Asset::where("downloaded == 1").value_or(Asset::Objects{})) {
        if (fileIsThere(*asset)) {
            present.insert(asset->objectID().primaryKey);
            continue;
        }
        asset->forgetLocalCopy();
        changed = asset;
        ++report.assetsUnmarked;
    }
    for (const auto& cls : ZVClass::where("downloaded == 1").value_or(ZVClass::Objects{})) {
        if (cls->namesOnlyFilesAmong(present) || cls->hasAllFiles())
            continue;
        cls->setDownloaded(false);
        changed = cls;
        ++report.classesUnmarked;
    }
    if (changed) {
        std::string error;
        if (auto context = changed->context(); context && !context->save(&error))
            DIAG("The repaired download records could not be saved: %@", error);
    }
    if (report.temporaryFilesRemoved || report.downloadingFlagsCleared || report.assetsUnmarked
        || report.classesUnmarked)
        DIAG_NOTE("Repaired the downloads: %d temporary files removed, %d syncs cleared, %d files and %d classes "
                  "unmarked",
                  report.temporaryFilesRemoved, report.downloadingFlagsCleared, report.assetsUnmarked,
                  report.classesUnmarked);
    return report;
}
