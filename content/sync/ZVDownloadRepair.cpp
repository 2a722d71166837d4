#include "content/sync/ZVDownloadRepair.h"

#include "app/ZVAppDelegate.h"
#include "app/ZVUtility.h"
#include "app/api/ActiveRecord.h"
#include "app/api/ZVAPIMapper.h"
#include "app/api/Asset.h"
#include "app/api/CoreDataManager.h"
#include "app/api/ZVClass.h"
#include "content/sync/ZVDownloadSweep.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/store/Context.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <unordered_set>

namespace {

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

    // All of Downloads. The records that no longer name a file were saved
    // above, so the files go after them.
    const auto removed = ZVDownloadSweep::sweep("/Downloads", namesKnown ? &named : nullptr);
    report.temporaryFilesRemoved = removed.temporaryFiles;
    report.unnamedFilesRemoved = removed.unnamedFiles;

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
