#include "content/sync/ZVDownloadRepair.h"

#include "app/ZVAppDelegate.h"
#include "app/ZVUtility.h"
#include "app/api/ActiveRecord.h"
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

struct Sweep {
    // The files records name (relative to Documents); none when the records
    // could not be read or saved: then no file counts as unnamed.
    const std::unordered_set<std::string>* named = nullptr;
    int temporaryRemoved = 0;
    int unnamedRemoved = 0;
};

// Deletes, in the folder open as `folderFd` (`relative` to Documents) and
// the folders below it, the temporary download files and the regular files
// no record names. Stat and unlink only; links are never followed.
void sweepFolder(int folderFd, const std::string& relative, int depth, Sweep& sweep)
{
    DIR* folder = ::fdopendir(folderFd);
    if (!folder) {
        ::close(folderFd);
        return;
    }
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
                    sweepFolder(child, relative + "/" + name, depth - 1, sweep);
            }
        } else if (kind == DT_REG) {
            if (isTemporaryDownload(name)) {
                if (::unlinkat(::dirfd(folder), name, 0) == 0)
                    ++sweep.temporaryRemoved;
            } else if (sweep.named && !sweep.named->count(relative + "/" + name)) {
                if (::unlinkat(::dirfd(folder), name, 0) == 0)
                    ++sweep.unnamedRemoved;
            }
        }
    }
    ::closedir(folder);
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
    // The records first: what they name is what the sweep keeps.
    std::unordered_set<std::string> named;
    const bool namesKnown = repairRecords(report, named);

    // Downloads/Release_N/{Photos,Tracks}: three levels are all a sync makes.
    // The records that no longer name a file were saved above, so the files
    // go after them.
    Sweep sweep;
    sweep.named = namesKnown ? &named : nullptr;
    const std::string downloads = foundation::Files::documentsPath() + "/Downloads";
    const int folder = ::open(downloads.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0)
        sweepFolder(folder, "/Downloads", 3, sweep);
    report.temporaryFilesRemoved = sweep.temporaryRemoved;
    report.unnamedFilesRemoved = sweep.unnamedRemoved;

    if (report.temporaryFilesRemoved || report.unnamedFilesRemoved || report.downloadingFlagsCleared
        || report.assetsUnmarked || report.classesUnmarked)
        DIAG_NOTE("Repaired the downloads: %d temporary and %d unnamed files removed, %d syncs cleared, %d files and %d "
                  "classes unmarked",
                  report.temporaryFilesRemoved, report.unnamedFilesRemoved, report.downloadingFlagsCleared,
                  report.assetsUnmarked, report.classesUnmarked);
    return report;
}

bool ZVDownloadRepair::repairRecords(Report& report, std::unordered_set<std::string>& named)
{
    // No store file yet (a first start): no record can claim a file, and the
    // store is not made before it is needed. Files found without one are
    // left for a start that can tell.
    auto& coreData = CoreDataManager::instance();
    if (!foundation::Files::exists(coreData.applicationDocumentsDirectory() + "/" + coreData.databaseName()))
        return false;
    // The store is there from now on (at start it comes with the API client).
    (void)ZVAppDelegate::getApiMapper();
    auto context = activerecord::defaultContext();
    if (!context)
        return false;
    std::shared_ptr<store::ManagedObject> changed;
    for (const auto& cls : ZVClass::where("downloading == 1").value_or(ZVClass::Objects{})) {
        cls->setDownloading(false);
        changed = cls;
        ++report.downloadingFlagsCleared;
    }
    // The files that are there, by their records' keys.
    std::unordered_set<std::int64_t> present;
    for (const auto& asset :
         Asset::where("downloaded == 1 OR assetLocalPath != nil").value_or(Asset::Objects{})) {
        if (asset->downloaded().value_or(false) && fileIsThere(*asset)) {
            present.insert(asset->objectID().primaryKey);
            named.insert(Asset::normalizedLocalPath(*asset->assetLocalPath()));
            continue;
        }
        if (asset->downloaded().value_or(false))
            ++report.assetsUnmarked;
        asset->forgetLocalCopy();
        changed = asset;
    }
    for (const auto& cls : ZVClass::where("downloaded == 1").value_or(ZVClass::Objects{})) {
        if (cls->namesOnlyFilesAmong(present) || cls->hasAllFiles())
            continue;
        cls->setDownloaded(false);
        changed = cls;
        ++report.classesUnmarked;
    }
    if (!changed)
        return true;
    std::string error;
    if (context->save(&error))
        return true;
    // Records that still name files: none of them may go.
    DIAG("The repaired download records could not be saved: %@", error);
    return false;
}
