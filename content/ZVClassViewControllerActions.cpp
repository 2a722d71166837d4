// The class screen's actions besides sync and start: removing the class's
// files from this machine, and sharing the class's link.

#include "content/ZVClassViewController.h"

#include "app/NotificationCenterMainThread.h"
#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVNotifications.h"
#include "app/ZVUtility.h"
#include "app/api/ActiveRecord.h"
#include "app/api/Asset.h"
#include "app/api/ZVAPIMapper.h"
#include "app/api/ZVClass.h"
#include "app/services/OXConfigService.h"
#include "content/ZVImageDownloader.h"
#include "content/playback/VideoPlayerViewController.h"
#include "content/playback/ZVMusicPlayerHook.h"
#include "content/sync/ZVClassSync.h"
#include "content/sync/ZVDownloadSweep.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/net/HttpTypes.h"
#include "platform/services/ShareSheet.h"
#include "platform/store/Context.h"
#include "platform/ui/View.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace {

// Whether something is at the path and it is a real folder, not a link to one.
bool isRealDirectory(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool existsWithoutFollowing(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isWebURL(const std::string& url)
{
    std::string scheme;
    for (char ch : url.substr(0, url.find("://")))
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return url.find("://") != std::string::npos && (scheme == "http" || scheme == "https");
}

// A host name, optionally with a port: letters, digits, '.', '-' and ':'.
bool isHostName(const std::string& host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char ch) {
        return std::isalnum(ch) || ch == '.' || ch == '-' || ch == ':';
    });
}

// After the platform agreed: the files, the record, the music, the screen.
void finishRemoval(int classId)
{
    // A sync cannot start under the overlay; should one run all the same, its
    // files and records are left to it.
    if (ZVClassViewController::isSyncing(classId)) {
        DIAG_NOTE("class %d started syncing during its removal; its files stay", classId);
        return;
    }
    // The record goes first, durably; then its files. A crash in between
    // leaves files nothing names (the next start deletes them), never a
    // record of files that are gone. What another class names stays: its
    // records, and its files while a downloaded class holds them.
    bool recordGone = true;
    if (auto context = activerecord::defaultContext()) {
        for (const auto& cls : ZVClass::whereFormat("classId = %d", classId).value_or(ZVClass::Objects{}))
            cls->deleteSparingShared();
        std::string error;
        if (!context->save(&error)) {
            DIAG("could not save after removing class %d: %@", classId, error);
            recordGone = false;
        }
    }
    if (recordGone) {
        ZVClass::revokeIncompleteDownloads();
        // What the class's folder holds that no stored asset names; the
        // folder itself stays.
        const auto named = Asset::localPathsInUse();
        ZVDownloadSweep::sweep(Asset::normalizedLocalPath(ZVUtility::relativePathForRelease(classId)), &named);
    }
    auto appData = ZVAppDelegate::getAppData();
    if (appData->presentlyPlayingClassId() == classId) {
        appData->setPresentlyPlayingClassId(-1);
        zvmusic::dropPlaylistOfClass(classId);
    }
    NotificationCenterMainThread::postNotificationOnMainThreadName(kZVSPopViewController, nullptr);
}

} // namespace

// --- watch video ---

void ZVClassViewController::watchVideo(ui::Button&)
{
    auto weakSelf = this->weakSelf<ZVClassViewController>();
    VideoPlayerViewController::confirmNetworkThen([weakSelf] {
        if (auto self = weakSelf.lock())
            self->playVideo();
    });
}

void ZVClassViewController::playVideo()
{
    if (selectedClass_)
        VideoPlayerViewController::present(selectedClass_, 0);
}

// --- remove from mobile ---

bool ZVClassViewController::isSyncing(int classId)
{
    const auto& syncing = ZVAppDelegate::getAppData()->downloadingClasses();
    return ZVClassSync::running(classId)
           || std::find(syncing.begin(), syncing.end(), std::to_string(classId)) != syncing.end();
}

void ZVClassViewController::removeClass()
{
    zvmusic::stopAndHide();
    if (!selectedClass_ || !selectedClass_->classId()) {
        dismissMenu();
        return;
    }
    const int classId = classIdValue();
    // The sync writes the class's files and records until it ends: removing
    // them under it would leave both half made.
    if (isSyncing(classId)) {
        foundation::Log::note(foundation::format("Class: class %d is syncing; it is not removed", classId));
        dismissMenu();
        return;
    }
    auto overlay = ZVUtility::showOverlayWithMessage(kRemovalOverlayText);
    // The answer is handled whether or not the screen is still there.
    ZVAppDelegate::getApiMapper()->deleteClassFromMobileWithClassID(
        std::to_string(classId), selectedClass_->downloaded().value_or(false) ? 1 : 0,
        [overlay, classId](const foundation::Value&) {
            overlay->removeFromSuperview();
            finishRemoval(classId);
        },
        [overlay, classId](const std::optional<net::HttpError>& error) {
            overlay->removeFromSuperview();
            DIAG_NOTE("the platform did not record class %d as removed%@", classId,
                      error ? ": " + error->localizedDescription : std::string());
        });
    dismissMenu();
}

void ZVClassViewController::deleteAssets()
{
    if (selectedClass_)
        deleteAssets(classIdValue());
}

void ZVClassViewController::deleteAssets(int classId)
{
    // Every folder on the way down must be a real one: a link would lead the
    // removal out of the app's own files.
    const std::string downloads = ZVUtility::applicationDocumentsDirectory() + "/Downloads";
    const std::string folder = ZVUtility::absolutePathForRelease(classId);
    if (!isRealDirectory(downloads))
        return;
    if (!existsWithoutFollowing(folder))
        return;
    if (!isRealDirectory(folder)) {
        // Something else in the folder's place: only that entry goes.
        foundation::Files::removeRecursively(folder);
        return;
    }
    for (const auto& name : foundation::Files::listDirectory(folder))
        foundation::Files::removeRecursively(folder + "/" + name);
}

// --- share ---

std::optional<std::string> ZVClassViewController::classLink(int classId)
{
    auto setting = OXConfigService::shared().settingForKey(kPublicWebHostSetting);
    const std::string host = setting && setting->isString() ? setting->stringValue() : std::string();
    if (!isHostName(host)) {
        DIAG("no usable public web host in the configuration's settings");
        return std::nullopt;
    }
    return "http://" + host + "/#release/view/" + std::to_string(classId);
}

void ZVClassViewController::shareClassInFacebook()
{
    dismissMenu();
    shareToFacebook();
}

void ZVClassViewController::shareToFacebook()
{
    if (!selectedClass_)
        return;
    auto sheet = ui::makeController<services::ShareSheet>(services::ShareSheet::Service::Facebook);
    sheet->setInitialText(kShareText);
    if (auto link = classLink(classIdValue()))
        sheet->addURL(*link);

    // The artwork joins the sheet when it arrives; the sheet shows without it
    // meanwhile, and for good when it cannot be fetched.
    std::weak_ptr<services::ShareSheet> weakSheet = sheet;
    auto artwork = selectedClass_->artwork();
    const std::string url = artwork ? artwork->assetUrl().value_or("") : std::string();
    if (isWebURL(url)) {
        ZVImageDownloader::shared().load(
            url, {},
            [weakSheet](std::shared_ptr<ui::Image> image) {
                if (auto sheet = weakSheet.lock(); sheet && image)
                    sheet->addImage(std::move(image));
            },
            artworkDrawnSize());   // as the screen has it: most likely in memory already
    } else if (!url.empty()) {
        DIAG_NOTE("the artwork of class %d is not on the web; shared without it", classIdValue());
    }

    presentViewController(sheet, true);
    sheet->setCompletionHandler([weakSheet](services::ShareSheet::Result) {
        if (auto sheet = weakSheet.lock())
            sheet->dismissViewController(true);
    });
}
