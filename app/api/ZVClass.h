#pragma once

#include "app/api/ActiveRecord.h"

#include <cstdint>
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
    // Downloaded classes among `objects` whose content now names a file they
    // do not hold (content that changed since the sync) go back to not
    // downloaded, and are saved. Answers how many did.
    static int revokeIncompleteDownloads(const std::vector<std::shared_ptr<store::ManagedObject>>& objects);
};
