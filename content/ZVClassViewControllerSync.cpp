// The class screen's part of a sync: the "Sync Class" and "Start Class"
// actions, the seconds timer, and what the relayed download notifications,
// the end of a sync and a network change do to the screen.

#include "content/ZVClassViewController.h"

#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVRootViewController.h"
#include "app/api/ClassSequence.h"
#include "app/api/Exercise.h"
#include "app/api/Playlist.h"
#include "app/api/ZVClass.h"
#include "content/playback/ZVAudioPlayerViewController.h"
#include "content/sync/ZVClassSync.h"
#include "content/sync/ZVDiskSpace.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

// The progress source that relayed a notification, read from userInfo's "sender". It is null when
// the key is absent, and the handlers then ignore the notification.
std::shared_ptr<ZVDownloadProgressSource> senderOf(const foundation::Notification& notification)
{
    auto it = notification.userInfo.find("sender");
    return it == notification.userInfo.end() ? nullptr : it->second.objectAs<ZVDownloadProgressSource>();
}

// A number from userInfo, 0 when the key is absent. downloadProgress then sees a total of 0 and
// shows no progress instead of dividing by it.
double numberOf(const foundation::Notification& notification, const char* key)
{
    auto it = notification.userInfo.find(key);
    return it == notification.userInfo.end() ? 0.0 : it->second.doubleValue();
}

// An absent key counts as false, so an end-of-sync notification without the success flag is
// handled as a sync that did not succeed.
bool flagOf(const foundation::Notification& notification, const char* key)
{
    auto it = notification.userInfo.find(key);
    return it != notification.userInfo.end() && it->second.boolValue();
}

} // namespace

// "context" carries the class id as text, and its int value is compared with this screen's class:
// "42" matches class 42. Without the key or without a selected class, the notification belongs to
// no screen, so the handlers below may use selectedClass_ once this passes.
bool ZVClassViewController::isForThisClass(const foundation::Notification& notification) const
{
    auto it = notification.userInfo.find("context");
    if (it == notification.userInfo.end() || !selectedClass_)
        return false;
    return foundation::Value(it->second.stringValue()).intValue() == classIdValue();
}

// Free space in binary megabytes: 3,145,728 free bytes give 3.0, and a volume with no free bytes
// gives 0.
float ZVClassViewController::getFreeDiskspace()
{
    return static_cast<float>(static_cast<double>(foundation::Files::freeBytes(foundation::Files::documentsPath()))
                              / kMegabyte);
}

std::uint64_t ZVClassViewController::bytesNeededToSync(const ZVClass& cls) { return ZVDiskSpace::bytesToSync(cls); }

void ZVClassViewController::downloadTracks(ui::Button& sender)
{
    // The button takes the syncing colour before any check, so it keeps that colour even when the
    // space check or the downloaded check ends the method.
    sender.setBackgroundColor(ui::Color::rgb255(225, 181, 60));
    if (!selectedClass_)
        return;

    // Bytes against bytes; the alert names what is free (rounded down) and
    // what must be freed (rounded up).
    const std::uint64_t free = foundation::Files::freeBytes(foundation::Files::documentsPath());
    const std::uint64_t need = bytesNeededToSync(*selectedClass_);
    // Space is checked before the downloaded or already-syncing check. With 500 MB free and 600 MB
    // needed, only the alert shows, even for a class that is already downloaded.
    if (free < need) {
        ZVDiskSpace::showOutOfSpaceAlert(need);
        return;
    }
    if (selectedClass_->downloaded().value_or(false) || isDownloadingHere())
        return;

    // One seconds timer at a time.
    if (timer_)
        timer_->invalidate();
    // The timer and the sync's callback hold only a weak reference, so a popped screen is not kept
    // alive; after it goes, their calls do nothing.
    auto weakSelf = this->weakSelf<ZVClassViewController>();
    timer_ = foundation::Timer::scheduled(1.0, true, [weakSelf](foundation::Timer&) {
        if (auto self = weakSelf.lock())
            self->startTimer();
    });

    if (btnSyncClass_)
        showSyncingLook();
    // The failure callback only stops the timer. The buttons change back when the syncEnded
    // notification arrives.
    ZVClassSync::start(selectedClass_, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->handleDownloadExceptions();
    });
}

// Counts the sync's seconds, one per tick. Nothing in this file sets it back to 0, so a second
// sync on the same screen continues the count.
void ZVClassViewController::startTimer() { ++downloadTime_; }

// The argument is unused, so a finished and a failed sync stop the timer alike. Clearing timer_
// after invalidating it makes a second call do nothing.
void ZVClassViewController::resetTimer(bool)
{
    if (timer_ && timer_->isValid())
        timer_->invalidate();
    timer_ = nullptr;
}

void ZVClassViewController::handleDownloadExceptions() { resetTimer(false); }

void ZVClassViewController::alertUserOfNetworkStateChange(const foundation::Notification&) { resetDownload(); }

void ZVClassViewController::resetDownload()
{
    // Every download under way ends; each sync then ends as cancelled, and
    // the user is told once (whichever observer of the change runs first).
    ZVClassSync::cancelForNetworkChange();
    // The cancel reaches every class's sync, whatever this screen shows. Only then does a screen
    // whose class is not downloaded return to the "Sync Class" look and drop its bar.
    if (!selectedClass_ || selectedClass_->downloaded().value_or(false))
        return;
    showSyncClassLook();
    if (progressBar_)
        progressBar_->removeFromSuperview();
}

void ZVClassViewController::selectPlaylistWhileDownloading()
{
    // Moves to the Playlist tab (index 1) during a track download, unless it is already shown or
    // showPlaylistWhenDownloading_ is off.
    if (selectedTabIndex_ != 1 && showPlaylistWhenDownloading_) {
        selectedTabIndex_ = 1;
        setTabSelectionIndicator();
    }
}

void ZVClassViewController::downloadStarted(const foundation::Notification& notification)
{
    if (!isForThisClass(notification))
        return;
    auto sender = senderOf(notification);
    if (!sender)
        return;
    // A track download removes the header bar and reloads the playlist. Any other download sets
    // the bar to 5% on its first request only (0 finished), so the sync looks started before its
    // first file arrives.
    if (sender->downloadType() == ZVDownloadProgressSource::DownloadTypeTrack) {
        if (progressBar_)
            progressBar_->removeFromSuperview();
        if (playListTableView_)
            playListTableView_->reloadData();
        playlistDownloading_ = true;
        selectPlaylistWhileDownloading();
    } else if (sender->totalNumberOfDownloadRequestFinished() == 0) {
        if (progressBar_)
            progressBar_->setProgress(0.05);
        if (sequenceTableView_)
            sequenceTableView_->reloadData();
    }
}

void ZVClassViewController::downloadProgress(const foundation::Notification& notification)
{
    if (!isForThisClass(notification))
        return;
    auto sender = senderOf(notification);
    if (!sender || sender->downloadType() != ZVDownloadProgressSource::DownloadTypeTrack)
        return;
    const auto received = static_cast<float>(numberOf(notification, "recievedLength"));
    const auto total = static_cast<float>(numberOf(notification, "totalLength"));
    // With 2,000,000 of 8,000,000 bytes received, the bar shows 0.25; a missing or zero total
    // shows 0.
    if (progressBar_)
        progressBar_->setProgress(total > 0 ? received / total : 0.0f);
    selectPlaylistWhileDownloading();
}

void ZVClassViewController::downloadFinished(const foundation::Notification& notification)
{
    if (!isForThisClass(notification))
        return;
    auto sender = senderOf(notification);
    if (!sender)
        return;
    if (sender->downloadType() != ZVDownloadProgressSource::DownloadTypeTrack) {
        const int finished = sender->totalNumberOfDownloadRequestFinished();
        const int requests = sender->totalNumberOfDownloadRequests();
        // Non-track progress is finished/requests: 3 of 12 gives 0.25. When every request is done
        // and the sender's row is the last sequence (row 4 of 5 sequences: 4 + 1 ≥ 5), the
        // sequences reload and the Playlist tab is selected.
        if (progressBar_ && requests > 0)
            progressBar_->setProgress(static_cast<float>(finished) / static_cast<float>(requests));
        if (finished >= requests) {
            if (progressBar_)
                progressBar_->removeFromSuperview();
            if (static_cast<std::size_t>(sender->tableRowNumber() + 1) >= selectedClass_->sequences().size()) {
                if (sequenceTableView_)
                    sequenceTableView_->reloadData();
                selectedTabIndex_ = 1;
                setTabSelectionIndicator();
            }
        }
        return;
    }
    // A finished track download stops the timer, and the shared app data records no bar in the
    // playlist and row -1.
    resetTimer(true);
    if (progressBar_)
        progressBar_->removeFromSuperview();
    auto appData = ZVAppDelegate::getAppData();
    appData->setProgressbarInPlaylist(false);
    appData->setProgressbarInRow(-1);
}

void ZVClassViewController::syncEnded(const foundation::Notification& notification)
{
    if (!isForThisClass(notification))
        return;
    resetTimer(true);
    if (progressBar_)
        progressBar_->removeFromSuperview();
    if (syncImage_) {
        syncImage_->setHidden(true);
        syncImage_->layer().removeAllAnimations();
    }
    if (flagOf(notification, kZVClassSyncSucceededKey)) {
        // The swap happens only while no "Start Class" button exists, so a repeated success
        // notification adds no second button.
        if (btnSyncClass_ && !btnStartClass_) {
            btnSyncClass_->removeFromSuperview();
            showStartClass();
            if (lblSyncImage_)
                lblSyncImage_->setText("f");
        }
    } else if (!selectedClass_->downloaded().value_or(false)) {
        showSyncClassLook();
    }
    if (sequenceTableView_)
        sequenceTableView_->reloadData();
    if (playListTableView_)
        playListTableView_->reloadData();
}

void ZVClassViewController::downloadRevoked(const foundation::Notification& notification)
{
    // Ignored until the header exists, because refreshActionControls swaps controls that live in
    // it.
    if (!isForThisClass(notification) || !vwHeader_)
        return;
    refreshActionControls();
    if (sequenceTableView_)
        sequenceTableView_->reloadData();
    if (playListTableView_)
        playListTableView_->reloadData();
}

void ZVClassViewController::startClass(ui::Button&)
{
    auto player = ZVAudioPlayerViewController::shared();
    if (!player || !selectedClass_) {
        foundation::Log::write("Class: no music player to start class " + std::to_string(classIdValue()));
        return;
    }
    // No music, no player: an empty one would only stand there.
    if (selectedClass_->tracks().empty()) {
        auto alert = ui::AlertView::make(std::string(kNoMusicTitle), std::string(kNoMusicMessage));
        alert->addButton("OK");
        alert->show();
        return;
    }
    auto appData = ZVAppDelegate::getAppData();
    const int id = classIdValue();
    // The class counts as loaded only when the app data and the player both name it and a player
    // object exists. Otherwise its playlist replaces the current one from track 0, playback
    // starts, and this class is recorded as playing.
    const bool loaded = appData->presentlyPlayingClassId() == id && player->loadedClassId() == selectedClass_->classId()
                        && player->player();
    if (!loaded) {
        player->setSelectedClass(selectedClass_);
        player->changePlaylist(selectedClass_->tracks(), 0);
        player->startPlaying(0);
        player->showMusicPlayer();
        appData->setPresentlyPlayingClassId(id);
        return;
    }
    // This class's music is loaded: resumed where it was (as the play
    // control resumes it, so its play time is counted from here).
    if (!player->player()->isPlaying())
        player->tappedPlayPause();
    player->showMusicPlayer();
}
