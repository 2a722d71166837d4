#pragma once

#include "app/api/ActiveRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class Asset;
class ClassSequence;
class Playlist;
class Track;

// A class of a release: its texts, counts and flags, its media, its sequence plan
// and its playlist. `downloaded`, `downloading` and `needsDetails` are local: no
// answer feeds them.
class ZVClass : public store::ManagedObject, public ActiveRecord<ZVClass> {
public:
    static const char* entityName() { return "ZVClass"; }

    std::optional<std::string> classDescriptionText() const;
    void setClassDescriptionText(std::optional<std::string> value);
    std::optional<std::int64_t> classId() const;
    void setClassId(std::optional<std::int64_t> value);
    std::optional<foundation::Date> createdAt() const;
    void setCreatedAt(std::optional<foundation::Date> value);
    std::optional<bool> downloaded() const;
    void setDownloaded(std::optional<bool> value);
    std::optional<bool> downloading() const;
    void setDownloading(std::optional<bool> value);
    std::optional<int> gfClass() const;
    void setGfClass(std::optional<int> value);
    std::optional<std::string> information() const;
    void setInformation(std::optional<std::string> value);
    std::optional<int> likesCount() const;
    void setLikesCount(std::optional<int> value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    // Local: the class's details are to be fetched again before its next
    // sync (the last one ended with files that failed).
    std::optional<bool> needsDetails() const;
    void setNeedsDetails(std::optional<bool> value);
    std::optional<int> preChore() const;
    void setPreChore(std::optional<int> value);
    std::optional<std::int64_t> programId() const;
    void setProgramId(std::optional<std::int64_t> value);
    std::optional<int> ptClass() const;
    void setPtClass(std::optional<int> value);
    std::optional<bool> publicClass() const;
    void setPublicClass(std::optional<bool> value);
    std::optional<int> sharesCount() const;
    void setSharesCount(std::optional<int> value);
    std::optional<std::string> shortDescriptionText() const;
    void setShortDescriptionText(std::optional<std::string> value);
    std::optional<std::string> status() const;
    void setStatus(std::optional<std::string> value);
    std::optional<bool> syncToMobile() const;
    void setSyncToMobile(std::optional<bool> value);
    std::optional<int> totalTime() const;
    void setTotalTime(std::optional<int> value);
    std::shared_ptr<Asset> artwork() const;
    void setArtwork(std::shared_ptr<Asset> value);
    std::vector<std::shared_ptr<ClassSequence>> sequences() const;
    void setSequences(const std::vector<std::shared_ptr<ClassSequence>>& value);
    std::shared_ptr<Asset> video() const;
    void setVideo(std::shared_ptr<Asset> value);
    std::shared_ptr<Playlist> playlist() const;
    void setPlaylist(std::shared_ptr<Playlist> value);
    std::vector<std::shared_ptr<Track>> tracks() const;
    void setTracks(const std::vector<std::shared_ptr<Track>>& value);

    // Every file the class's content names, in sync order: the photos
    // (sequence by sequence, exercise by exercise), then each track's audio.
    // A track without audio names a file that can never arrive: it is listed
    // as an empty entry.
    std::vector<std::shared_ptr<Asset>> files() const;
    // Whether the class names at least one file and every one of them is
    // marked downloaded: what a downloaded class must hold.
    bool hasAllFiles() const;
    // The same, answered from the records' keys alone (no object of the
    // class's content is made): true when every file the class names is one
    // of `present` (keys of assets) and it names any. False decides nothing:
    // ask hasAllFiles then.
    bool namesOnlyFilesAmong(const std::unordered_set<std::int64_t>& present) const;
    // Every downloaded class that no longer holds every file it names (a
    // file unmarked or deleted, content that changed since its sync) goes
    // back to not downloaded, and is saved; the handler below hears which.
    // Answers their ids.
    static std::vector<std::int64_t> revokeIncompleteDownloads();
    // Told of the classes revokeIncompleteDownloads took back (the screens
    // register one that shows it at once). Main thread.
    using DownloadsRevokedHandler = std::function<void(const std::vector<std::int64_t>& classIds)>;
    static void setDownloadsRevokedHandler(DownloadsRevokedHandler handler);

    // The keys of the content a class names, by entity.
    struct ContentKeys {
        std::unordered_set<std::int64_t> sequences, exercises, tracks, playlists, assets;
    };
    // Adds the keys of everything this class names to `keys`, from the
    // records' keys alone (no object of its content is made).
    void collectContentKeys(ContentKeys& keys) const;
    // Deletes the class (not saved) with the content that only it names:
    // what another class names as well (a shared photo, track, sequence) is
    // left to that class. A local copy is forgotten unless another
    // downloaded class names that file: then the copy and its record stay.
    void deleteSparingShared();
};
