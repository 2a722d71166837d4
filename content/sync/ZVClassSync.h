#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Asset;
class ZVClass;
class DownloadHelper;

namespace net {
struct HttpError;
}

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
// count as downloaded, and only when it names at least one file and every
// file it names arrived whole where it belongs.
//
// The store never claims more than the disk holds: the records of an earlier
// sync are cleared (and committed) before its folder is deleted, and files
// that arrived are recorded in batches, each after one flush of the file
// system that holds them (see kBatchFiles, kBatchSeconds). A flush that fails
// leaves its files unrecorded and the sync failed.
//
// Every reachability change cancels every running sync, whichever screen is
// showing, and tells the user once (kNetworkChangedTitle).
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
    // sync then ends as cancelled (on a later turn), recording only the
    // files that had arrived whole.
    static void cancelAll();
    // A network change: every running sync is cancelled, and when one was
    // running the user is told once why it stopped. Answers whether one was.
    static bool cancelForNetworkChange();

    int classId() const { return classId_; }
    int queued() const { return queued_; }
    int ended() const { return ended_; }
    int arrived() const { return arrived_; }
    bool cancelled() const { return cancelled_; }

    // Arrived files are recorded once this many wait, or once the oldest
    // has waited this long (run-loop seconds), and at the end.
    static constexpr std::size_t kBatchFiles = 256;
    static constexpr double kBatchSeconds = 1.0;

    // The class's picture in its folder (after the tracks). It is not one of
    // the class's files: its failure alone does not fail the sync.
    static constexpr const char* kArtworkFileName = "artwork";

    // Texts of the alert a failed sync shows.
    static constexpr const char* kFailedTitle = "Sync failed";
    static constexpr const char* kFailedMessage
        = "Some files of this class could not be downloaded. Please check your connection and try again.";
    // Texts of the alert of a class that names no file to download. (A disk
    // that filled during the sync shows ZVDiskSpace's "Out of space".)
    static constexpr const char* kNothingTitle = "Nothing to sync";
    static constexpr const char* kNothingMessage = "This class has nothing to download yet.";
    // Texts of the alert a network change shows when it stopped a sync.
    static constexpr const char* kNetworkChangedTitle = "Sync stopped";
    static constexpr const char* kNetworkChangedMessage
        = "The network connection changed, so the sync stopped. Tap Sync Class to start it again.";

private:
    // A file that arrived whole, waiting for the flush that precedes its record.
    struct Arrived {
        std::shared_ptr<Asset> asset;
        std::string relativePath;
        std::int64_t size = 0;
    };

    ZVClassSync() = default;
    static void observeNetworkChanges();
    void queuePhotos();
    void queueTracks();
    void queueArtwork();
    // Where a download of the sync landed: true when `path` is the file
    // expected in `absoluteFolder` and is whole; it then waits for its record.
    bool fileArrived(const std::shared_ptr<Asset>& asset, const std::optional<std::string>& path,
                     const std::string& relativeFolder, const std::string& absoluteFolder, const std::string& name);
    void photoEnded(const std::shared_ptr<DownloadHelper>& helper, bool whole);
    void downloadFailed(const net::HttpError& error);
    void downloadEnded(bool whole);
    // Flushes the file system, then marks the waiting files downloaded;
    // saved when `save`. False when the flush failed (nothing is marked).
    bool recordArrived(bool save);
    void end();

    std::shared_ptr<ZVClass> class_;
    int classId_ = 0;
    int queued_ = 0;
    int extraQueued_ = 0;   // queued files that are not the class's own (its picture)
    int ended_ = 0;
    int arrived_ = 0;
    bool cancelled_ = false;
    bool queueing_ = false;
    bool endScheduled_ = false;
    bool missingFile_ = false;   // a track without audio: the class cannot be whole
    bool recordFailed_ = false;
    bool outOfSpace_ = false;   // a file could not be written: the disk is full
    std::uint64_t arrivedBytes_ = 0;
    std::vector<Arrived> waiting_;
    double oldestWaiting_ = 0;
    std::function<void()> photoFailed_;
};
