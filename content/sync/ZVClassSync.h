#pragma once

#include <functional>
#include <memory>

class ZVClass;
class DownloadHelper;

// Posted once when a sync ends, with "context" (the class id as "%d" text),
// "success" (every queued file arrived whole and the class is now marked
// downloaded) and "cancelled" (a network change or a sign-out stopped it).
inline constexpr const char* kZVClassSyncDidEnd = "ZVClassSyncDidEnd";
inline constexpr const char* kZVClassSyncSucceededKey = "success";
inline constexpr const char* kZVClassSyncCancelledKey = "cancelled";

// The sync of one class: its download folder laid out anew, every exercise
// photo, then every track, then the class's picture queued on the download
// engine one at a time,
// each whole file recorded in its asset, and one end when every download of
// the sync has ended (arrived, failed or cancelled). Only then does the class
// count as downloaded, and only when every file arrived.
//
// The class counts as syncing (its id in the app-wide `downloadingClasses`,
// its `downloading` flag set) from `start` until the end. A sync outlives the
// class screen that started it. Main thread only.
class ZVClassSync : public std::enable_shared_from_this<ZVClassSync> {
public:
    // Starts the sync; `photoFailed` runs when a photo download fails (the
    // class screen stops its seconds timer). Nothing happens, and nothing is
    // answered, when the class has no id or is syncing already.
    static std::shared_ptr<ZVClassSync> start(const std::shared_ptr<ZVClass>& cls,
                                              std::function<void()> photoFailed = {});
    // The running sync of a class, if any.
    static std::shared_ptr<ZVClassSync> running(int classId);
    // Cancels every download of the engine, the deferred ones included; each
    // sync then ends as cancelled (on a later turn), recording no file.
    static void cancelAll();

    int classId() const { return classId_; }
    int queued() const { return queued_; }
    int ended() const { return ended_; }
    int arrived() const { return arrived_; }
    bool cancelled() const { return cancelled_; }

    // The class's picture in its folder (after the tracks; its failure
    // alone does not fail the sync).
    static constexpr const char* kArtworkFileName = "artwork";

    // Texts of the alert a failed sync shows.
    static constexpr const char* kFailedTitle = "Sync failed";
    static constexpr const char* kFailedMessage
        = "Some files of this class could not be downloaded. Please check your connection and try again.";

private:
    ZVClassSync() = default;
    void queuePhotos();
    void queueTracks();
    void queueArtwork();
    void photoEnded(const std::shared_ptr<DownloadHelper>& helper, bool whole);
    void downloadEnded(bool whole);
    void end();
    // Forces the class's files onto the disk; false when that failed.
    bool flushFolder() const;

    std::shared_ptr<ZVClass> class_;
    int classId_ = 0;
    int queued_ = 0;
    int ended_ = 0;
    int arrived_ = 0;
    bool cancelled_ = false;
    bool queueing_ = false;
    bool endScheduled_ = false;
    std::function<void()> photoFailed_;
};
