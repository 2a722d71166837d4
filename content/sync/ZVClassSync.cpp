#include "content/sync/ZVClassSync.h"

#include "app/NotificationCenterMainThread.h"
#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVNotifications.h"
#include "app/ZVUtility.h"
#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/Exercise.h"
#include "app/api/Track.h"
#include "app/api/ZVClass.h"
#include "content/sync/DownloadHelper.h"
#include "content/sync/KDBlobDownloadManager.h"
#include "content/sync/ZVDiskSpace.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::map<int, std::shared_ptr<ZVClassSync>>& registry()
{
    static std::map<int, std::shared_ptr<ZVClassSync>> syncs;
    return syncs;
}

// The size of the regular file at `path`; nothing when there is none.
std::optional<std::int64_t> regularFileSize(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

} // namespace

std::shared_ptr<ZVClassSync> ZVClassSync::running(int classId)
{
    auto it = registry().find(classId);
    return it == registry().end() ? nullptr : it->second;
}

std::shared_ptr<ZVClassSync> ZVClassSync::start(const std::shared_ptr<ZVClass>& cls, std::function<void()> photoFailed)
{
    if (!cls || !cls->classId())
        return nullptr;
    const int classId = static_cast<int>(*cls->classId());
    const std::string idText = std::to_string(classId);
    auto appData = ZVAppDelegate::getAppData();
    auto& syncing = appData->downloadingClasses();
    if (running(classId) || std::find(syncing.begin(), syncing.end(), idText) != syncing.end())
        return nullptr;

    std::shared_ptr<ZVClassSync> sync(new ZVClassSync());
    sync->class_ = cls;
    sync->classId_ = classId;
    sync->photoFailed_ = std::move(photoFailed);
    registry()[classId] = sync;

    // Syncing from now until the end.
    syncing.push_back(idText);
    cls->setDownloading(true);

    // A new folder: copies of an earlier sync go, and their records first,
    // so the store never names a file that is no longer there. A file the
    // class shares with another, held in that class's folder, keeps its
    // record until this sync brings its own copy.
    observeNetworkChanges();
    const auto forgetPartialCopy = [](const std::shared_ptr<Asset>& asset) {
        if (!asset->downloaded().value_or(false) || !asset->assetLocalPath())
            asset->forgetLocalCopy();
    };
    for (const auto& asset : cls->files()) {
        if (asset)
            forgetPartialCopy(asset);
        else
            sync->missingFile_ = true;
    }
    if (auto artwork = cls->artwork())
        forgetPartialCopy(artwork);
    // Every copy in this folder goes with it, and its record first: the
    // class's own, and those of files it no longer names.
    const std::string folder = Asset::normalizedLocalPath(ZVUtility::relativePathForRelease(classId)) + "/";
    for (const auto& asset : Asset::where("assetLocalPath != nil").value_or(Asset::Objects{}))
        if (const auto path = asset->assetLocalPath(); path && Asset::normalizedLocalPath(*path).rfind(folder, 0) == 0)
            asset->forgetLocalCopy();
    cls->setDownloaded(false);
    cls->save();
    // Other downloaded classes that named a copy in this folder lack it now.
    ZVClass::revokeIncompleteDownloads();
    ZVUtility::setupForDownloadingClass(cls);

    auto manager = KDBlobDownloadManager::sharedDownloadManager();
    manager->setMaxConcurrentDownloads(1);
    appData->classesDownloading()[idText] = foundation::Value(foundation::Array{});

    sync->queueing_ = true;
    sync->queuePhotos();
    sync->queueTracks();
    sync->queueArtwork();
    sync->queueing_ = false;
    manager->start();
    // Nothing queued, or everything already ended while queueing.
    if (sync->ended_ == sync->queued_)
        sync->end();
    return sync;
}

void ZVClassSync::queuePhotos()
{
    auto manager = KDBlobDownloadManager::sharedDownloadManager();
    const std::string relative = ZVUtility::relativePathForPhotos(classId_);
    const std::string absolute = ZVUtility::absolutePathForPhotos(classId_);
    auto& names = ZVAppDelegate::getAppData()->classesDownloading()[std::to_string(classId_)];
    std::weak_ptr<ZVClassSync> weakSelf = shared_from_this();
    for (const auto& sequence : class_->sequences()) {
        auto helper = DownloadHelper::create();
        helper->setDownloadType(DownloadHelper::DownloadTypePhoto);
        helper->setSequenceId(static_cast<int>(sequence->sequenceId().value_or(0)));
        helper->setClassId(classId_);
        helper->setTableRowNumber(static_cast<int>(foundation::parseLeadingInt(sequence->position().value_or(""))));
        for (const auto& exercise : sequence->exercises()) {
            for (const auto& photo : exercise->photos()) {
                if (!photo)
                    continue;
                const std::string url = photo->assetUrl().value_or("");
                const std::string name = ZVUtility::md5(url);
                if (auto* list = names.array())
                    list->push_back(foundation::Value(name));
                ++queued_;
                helper->setTotalNumberOfDownloadRequests(helper->totalNumberOfDownloadRequests() + 1);
                manager->startDownloadWithURL(
                    url, absolute, name, helper, classId_, {}, {},
                    [weakSelf](const net::HttpError& error) {
                        auto self = weakSelf.lock();
                        if (!self)
                            return;
                        self->downloadFailed(error);
                        if (self->photoFailed_)
                            self->photoFailed_();
                    },
                    [weakSelf, helper, photo, relative, absolute, name](bool success,
                                                                       const std::optional<std::string>& path) {
                        auto self = weakSelf.lock();
                        if (!self)
                            return;
                        self->photoEnded(helper, success && self->fileArrived(photo, path, relative, absolute, name));
                    });
            }
        }
    }
}

void ZVClassSync::queueTracks()
{
    auto manager = KDBlobDownloadManager::sharedDownloadManager();
    const std::string relative = ZVUtility::relativePathForTracks(classId_);
    const std::string absolute = ZVUtility::absolutePathForTracks(classId_);
    std::weak_ptr<ZVClassSync> weakSelf = shared_from_this();
    for (const auto& track : class_->tracks()) {
        auto audio = track ? track->audio() : nullptr;
        if (!audio || !audio->assetUrl()) {
            missingFile_ = true;   // a file the class names that cannot arrive
            continue;
        }
        const std::string url = *audio->assetUrl();
        auto helper = DownloadHelper::create();
        helper->setDownloadType(DownloadHelper::DownloadTypeTrack);
        helper->setSequenceId(0);
        helper->setClassId(classId_);
        helper->setTableRowNumber(track->position().value_or(0));
        const std::string name
            = foundation::format("%d_%@", static_cast<int>(track->trackId().value_or(0)), ZVUtility::md5(url));
        ++queued_;
        manager->startDownloadWithURL(url, absolute, name, helper, classId_, {}, {},
                                     [weakSelf](const net::HttpError& error) {
                                         if (auto self = weakSelf.lock())
                                             self->downloadFailed(error);
                                     },
                                     [weakSelf, audio, relative, absolute, name](
                                         bool success, const std::optional<std::string>& path) {
                                         auto self = weakSelf.lock();
                                         if (!self)
                                             return;
                                         self->downloadEnded(
                                             success && self->fileArrived(audio, path, relative, absolute, name));
                                     });
    }
}

void ZVClassSync::queueArtwork()
{
    // A class with no file of its own has nothing to sync, its picture
    // included: the sync ends failed at once.
    auto artwork = class_->artwork();
    if (queued_ == 0 || !artwork || !artwork->assetUrl() || artwork->assetUrl()->empty())
        return;
    // The class's picture, kept beside its Photos and Tracks (and removed
    // with them) for the desktop's media controls. It travels without a
    // helper, so the screens' progress displays leave it out.
    const std::string relative = ZVUtility::relativePathForRelease(classId_);
    const std::string absolute = ZVUtility::absolutePathForRelease(classId_);
    std::weak_ptr<ZVClassSync> weakSelf = shared_from_this();
    ++queued_;
    ++extraQueued_;
    KDBlobDownloadManager::sharedDownloadManager()->startDownloadWithURL(
        *artwork->assetUrl(), absolute, kArtworkFileName, nullptr, classId_, {}, {}, {},
        [weakSelf, artwork, relative, absolute](bool success, const std::optional<std::string>& path) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (success)
                self->fileArrived(artwork, path, relative, absolute, kArtworkFileName);
            // The music plays without the picture: a missing one does not
            // fail the sync.
            self->downloadEnded(true);
        });
}

void ZVClassSync::downloadFailed(const net::HttpError& error)
{
    if (ZVDiskSpace::isOutOfSpace(error))
        outOfSpace_ = true;
}

void ZVClassSync::photoEnded(const std::shared_ptr<DownloadHelper>& helper, bool whole)
{
    // A whole photo is counted by the relay when its finish is posted; a
    // failed one posts nothing, so it is counted here, and the markers move
    // on from the sequence as the relay would have moved them.
    if (!whole) {
        helper->setTotalNumberOfDownloadRequestFinished(helper->totalNumberOfDownloadRequestFinished() + 1);
        auto appData = ZVAppDelegate::getAppData();
        if (helper->totalNumberOfDownloadRequestFinished() >= helper->totalNumberOfDownloadRequests()
            && static_cast<std::size_t>(helper->tableRowNumber() + 1) >= class_->sequences().size()
            && appData->presentlyDownloadingClassId() == classId_) {
            appData->setProgressbarInSequence(false);
            appData->setProgressbarInRow(-1);
        }
    }
    downloadEnded(whole);
}

void ZVClassSync::downloadEnded(bool whole)
{
    ++ended_;
    if (whole)
        ++arrived_;
    if (queueing_ || ended_ < queued_ || endScheduled_)
        return;
    // After the last file's own finish notification has gone round.
    endScheduled_ = true;
    std::weak_ptr<ZVClassSync> weakSelf = shared_from_this();
    foundation::performAfterDelay(0, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->end();
    });
}

bool ZVClassSync::fileArrived(const std::shared_ptr<Asset>& asset, const std::optional<std::string>& path,
                              const std::string& relativeFolder, const std::string& absoluteFolder,
                              const std::string& name)
{
    const std::string expected = absoluteFolder + "/" + name;
    if (!path || *path != expected) {
        // The engine wrote elsewhere (its fallback folder, when the class's
        // could not be made): not a file of the class, and not to be kept.
        DIAG_NOTE("class %d: %@ did not arrive in its folder", classId_, name);
        if (path && !path->empty() && !foundation::Files::isDirectory(*path))
            ::unlink(path->c_str());
        return false;
    }
    const auto size = regularFileSize(expected);
    if (!size)
        return false;
    ZVUtility::addSkipBackupAttributeToItemAtURL(expected);
    ZVUtility::testSkipBackupAttributeAtURL(expected);
    if (waiting_.empty())
        oldestWaiting_ = foundation::RunLoop::main().now();
    waiting_.push_back({asset, relativeFolder + "/" + name, *size});
    arrivedBytes_ += static_cast<std::uint64_t>(*size);
    if (!queueing_
        && (waiting_.size() >= kBatchFiles || foundation::RunLoop::main().now() - oldestWaiting_ >= kBatchSeconds))
        recordArrived(true);
    return true;
}

bool ZVClassSync::recordArrived(bool save)
{
    if (waiting_.empty())
        return !recordFailed_;
    // The bytes reach the disk before any record says they are there.
    if (recordFailed_ || !foundation::Files::flushFileSystem(ZVUtility::absolutePathForRelease(classId_))) {
        if (!recordFailed_)
            DIAG("The files of class %d could not be flushed to the disk", classId_);
        recordFailed_ = true;
        waiting_.clear();
        return false;
    }
    for (const auto& file : waiting_) {
        // Still there as it arrived: a removal or a sign-out since may have
        // taken it.
        if (regularFileSize(ZVUtility::pathForDocumentWithRelativePath(file.relativePath)) != file.size) {
            recordFailed_ = true;   // the class cannot count as whole
            continue;
        }
        file.asset->setDownloaded(true);
        file.asset->setAssetLocalPath(file.relativePath);
        file.asset->setFileSize(file.size);
    }
    waiting_.clear();
    if (save)
        class_->save();
    return true;
}

void ZVClassSync::cancelAll()
{
    for (auto& [id, sync] : registry())
        sync->cancelled_ = true;
    auto manager = KDBlobDownloadManager::sharedDownloadManager();
    manager->cancelDeferredDownloads();
    manager->cancelAllDownloadsAndRemoveFiles(false);
}

bool ZVClassSync::cancelForNetworkChange()
{
    bool running = false;
    for (const auto& [id, sync] : registry())
        running = running || !sync->cancelled_;
    if (!running)
        return false;
    cancelAll();
    auto alert = ui::AlertView::make(std::string(kNetworkChangedTitle), std::string(kNetworkChangedMessage));
    alert->addButton("OK");
    alert->show();
    return true;
}

void ZVClassSync::observeNetworkChanges()
{
    // Whatever screen is showing: a sync must not go on over a network the
    // user did not start it on. Registered anew by each start (once each).
    static const auto owner = std::make_shared<int>(0);
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(owner.get(), net::kReachabilityChangedNotification);
    center.addObserver(owner, net::kReachabilityChangedNotification,
                       [](const foundation::Notification&) { cancelForNetworkChange(); });
}

void ZVClassSync::end()
{
    auto self = shared_from_this();   // the registry may hold the last reference
    auto it = registry().find(classId_);
    if (it == registry().end() || it->second != self)
        return;
    registry().erase(it);

    // The last files reach the disk and their records, in the same commit as
    // the class's own end. A class is whole only when it names a file and
    // every one it names arrived.
    const bool recorded = recordArrived(false) && !recordFailed_;
    const bool success
        = !cancelled_ && !missingFile_ && queued_ > extraQueued_ && arrived_ == queued_ && recorded;
    const std::string idText = std::to_string(classId_);
    auto appData = ZVAppDelegate::getAppData();
    auto& syncing = appData->downloadingClasses();
    syncing.erase(std::remove(syncing.begin(), syncing.end(), idText), syncing.end());
    class_->setDownloading(false);
    class_->setDownloaded(success);
    // Files failed: the details are asked for again before the next sync,
    // in case the platform mended what it answered.
    if (!success && !cancelled_)
        class_->setNeedsDetails(true);
    class_->save();

    // The markers belong to this sync unless a following one took them.
    if (appData->presentlyDownloadingClassId() == classId_ || appData->presentlyDownloadingClassId() == -1) {
        appData->setProgressbarInSequence(false);
        appData->setProgressbarInPlaylist(false);
        appData->setProgressbarInRow(-1);
        appData->setPresentlyDownloadingClassId(-1);
    }
    if (!success && !cancelled_)
        DIAG_NOTE("The sync of class %d ended with %d of %d files", classId_, arrived_, queued_);

    foundation::Dictionary info;
    info["context"] = foundation::Value(idText);
    info[kZVClassSyncSucceededKey] = foundation::Value(success);
    info[kZVClassSyncCancelledKey] = foundation::Value(cancelled_);
    NotificationCenterMainThread::postNotificationOnMainThreadName(kReleasesWillRefreshTable, nullptr);
    NotificationCenterMainThread::postNotificationOnMainThreadName(kZVClassSyncDidEnd, nullptr, info);

    if (success || cancelled_)
        return;
    if (outOfSpace_) {
        // What a new sync needs beyond what is free: it starts by deleting
        // the files this one left.
        const std::uint64_t need = ZVDiskSpace::bytesToSync(*class_);
        ZVDiskSpace::showOutOfSpaceAlert(need > arrivedBytes_ ? need - arrivedBytes_ : 0);
        return;
    }
    const bool nothingToFetch = queued_ == extraQueued_;
    auto alert = ui::AlertView::make(std::string(nothingToFetch ? kNothingTitle : kFailedTitle),
                                     std::string(nothingToFetch ? kNothingMessage : kFailedMessage));
    alert->addButton("OK");
    alert->show();
}
