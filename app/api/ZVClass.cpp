#include "app/api/ZVClass.h"

#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/Exercise.h"
#include "app/api/Playlist.h"
#include "app/api/Track.h"

#include <algorithm>

std::optional<std::string> ZVClass::classDescriptionText() const { return stringForKey("classDescriptionText"); }
void ZVClass::setClassDescriptionText(std::optional<std::string> value) { setValueForKey("classDescriptionText", activerecord::toValue(value)); }

std::optional<std::int64_t> ZVClass::classId() const { return integerForKey("classId"); }
void ZVClass::setClassId(std::optional<std::int64_t> value) { setValueForKey("classId", activerecord::toValue(value)); }

std::optional<foundation::Date> ZVClass::createdAt() const { return dateForKey("createdAt"); }
void ZVClass::setCreatedAt(std::optional<foundation::Date> value) { setValueForKey("createdAt", activerecord::toValue(value)); }

std::optional<bool> ZVClass::downloaded() const { return boolForKey("downloaded"); }
void ZVClass::setDownloaded(std::optional<bool> value) { setValueForKey("downloaded", activerecord::toValue(value)); }

std::optional<bool> ZVClass::needsDetails() const { return boolForKey("needsDetails"); }
void ZVClass::setNeedsDetails(std::optional<bool> value) { setValueForKey("needsDetails", activerecord::toValue(value)); }

std::optional<bool> ZVClass::downloading() const { return boolForKey("downloading"); }
void ZVClass::setDownloading(std::optional<bool> value) { setValueForKey("downloading", activerecord::toValue(value)); }

std::optional<int> ZVClass::gfClass() const { return activerecord::narrow<int>(integerForKey("gfClass")); }
void ZVClass::setGfClass(std::optional<int> value) { setValueForKey("gfClass", activerecord::toValue(value)); }

std::optional<std::string> ZVClass::information() const { return stringForKey("information"); }
void ZVClass::setInformation(std::optional<std::string> value) { setValueForKey("information", activerecord::toValue(value)); }

std::optional<int> ZVClass::likesCount() const { return activerecord::narrow<int>(integerForKey("likesCount")); }
void ZVClass::setLikesCount(std::optional<int> value) { setValueForKey("likesCount", activerecord::toValue(value)); }

std::optional<std::string> ZVClass::name() const { return stringForKey("name"); }
void ZVClass::setName(std::optional<std::string> value) { setValueForKey("name", activerecord::toValue(value)); }

std::optional<int> ZVClass::preChore() const { return activerecord::narrow<int>(integerForKey("preChore")); }
void ZVClass::setPreChore(std::optional<int> value) { setValueForKey("preChore", activerecord::toValue(value)); }

std::optional<std::int64_t> ZVClass::programId() const { return integerForKey("programId"); }
void ZVClass::setProgramId(std::optional<std::int64_t> value) { setValueForKey("programId", activerecord::toValue(value)); }

std::optional<int> ZVClass::ptClass() const { return activerecord::narrow<int>(integerForKey("ptClass")); }
void ZVClass::setPtClass(std::optional<int> value) { setValueForKey("ptClass", activerecord::toValue(value)); }

std::optional<bool> ZVClass::publicClass() const { return boolForKey("publicClass"); }
void ZVClass::setPublicClass(std::optional<bool> value) { setValueForKey("publicClass", activerecord::toValue(value)); }

std::optional<int> ZVClass::sharesCount() const { return activerecord::narrow<int>(integerForKey("sharesCount")); }
void ZVClass::setSharesCount(std::optional<int> value) { setValueForKey("sharesCount", activerecord::toValue(value)); }

std::optional<std::string> ZVClass::shortDescriptionText() const { return stringForKey("shortDescriptionText"); }
void ZVClass::setShortDescriptionText(std::optional<std::string> value) { setValueForKey("shortDescriptionText", activerecord::toValue(value)); }

std::optional<std::string> ZVClass::status() const { return stringForKey("status"); }
void ZVClass::setStatus(std::optional<std::string> value) { setValueForKey("status", activerecord::toValue(value)); }

std::optional<bool> ZVClass::syncToMobile() const { return boolForKey("syncToMobile"); }
void ZVClass::setSyncToMobile(std::optional<bool> value) { setValueForKey("syncToMobile", activerecord::toValue(value)); }

std::optional<int> ZVClass::totalTime() const { return activerecord::narrow<int>(integerForKey("totalTime")); }
void ZVClass::setTotalTime(std::optional<int> value) { setValueForKey("totalTime", activerecord::toValue(value)); }

std::shared_ptr<Asset> ZVClass::artwork() const { return objectForKeyAs<Asset>("artwork"); }
void ZVClass::setArtwork(std::shared_ptr<Asset> value) { setObjectForKey("artwork", std::move(value)); }

std::vector<std::shared_ptr<ClassSequence>> ZVClass::sequences() const { return objectsForKeyAs<ClassSequence>("sequences"); }
void ZVClass::setSequences(const std::vector<std::shared_ptr<ClassSequence>>& value) { setObjectsForKey("sequences", activerecord::upcast(value)); }

std::shared_ptr<Asset> ZVClass::video() const { return objectForKeyAs<Asset>("video"); }
void ZVClass::setVideo(std::shared_ptr<Asset> value) { setObjectForKey("video", std::move(value)); }

std::shared_ptr<Playlist> ZVClass::playlist() const { return objectForKeyAs<Playlist>("playlist"); }
void ZVClass::setPlaylist(std::shared_ptr<Playlist> value) { setObjectForKey("playlist", std::move(value)); }

std::vector<std::shared_ptr<Track>> ZVClass::tracks() const { return objectsForKeyAs<Track>("tracks"); }
void ZVClass::setTracks(const std::vector<std::shared_ptr<Track>>& value) { setObjectsForKey("tracks", activerecord::upcast(value)); }

std::vector<std::shared_ptr<Asset>> ZVClass::files() const
{
    std::vector<std::shared_ptr<Asset>> all;
    for (const auto& sequence : sequences())
        for (const auto& exercise : sequence->exercises())
            for (const auto& photo : exercise->photos())
                if (photo)
                    all.push_back(photo);
    for (const auto& track : tracks())
        if (track)
            all.push_back(track->audio());
    return all;
}

bool ZVClass::hasAllFiles() const
{
    const auto all = files();
    return !all.empty() && std::all_of(all.begin(), all.end(), [](const std::shared_ptr<Asset>& asset) {
        return asset && asset->downloaded().value_or(false) && asset->assetLocalPath();
    });
}

bool ZVClass::namesOnlyFilesAmong(const std::unordered_set<std::int64_t>& present) const
{
    // The walk of files(), over keys: each exercise's photos, each track's audio.
    auto store = context();
    const auto* sequences = entity().relationshipNamed("sequences");
    const auto* tracks = entity().relationshipNamed("tracks");
    const auto* exercises
        = sequences && sequences->destination ? sequences->destination->relationshipNamed("exercises") : nullptr;
    if (!store || !exercises || !exercises->destination || !tracks || !tracks->destination)
        return false;
    std::size_t files = 0;
    auto allPresent = [&](const std::vector<std::int64_t>& keys) {
        files += keys.size();
        return std::all_of(keys.begin(), keys.end(), [&](std::int64_t key) { return present.count(key) > 0; });
    };
    for (std::int64_t sequence : store->relatedKeys(objectID(), "sequences"))
        for (std::int64_t exercise : store->relatedKeys({sequences->destination, sequence}, "exercises"))
            if (!allPresent(store->relatedKeys({exercises->destination, exercise}, "photos")))
                return false;
    for (std::int64_t track : store->relatedKeys(objectID(), "tracks")) {
        // A track without its audio names a file that can never arrive.
        const auto audio = store->relatedKeys({tracks->destination, track}, "audio");
        if (audio.size() != 1 || !allPresent(audio))
            return false;
    }
    return files > 0;
}

int ZVClass::revokeIncompleteDownloads(const std::vector<std::shared_ptr<store::ManagedObject>>& objects)
{
    int revoked = 0;
    std::shared_ptr<ZVClass> last;
    for (const auto& object : objects) {
        auto cls = std::dynamic_pointer_cast<ZVClass>(object);
        if (!cls || !cls->downloaded().value_or(false) || cls->hasAllFiles())
            continue;
        cls->setDownloaded(false);
        last = cls;
        ++revoked;
    }
    if (last)
        last->save();   // one save takes every change of the context
    return revoked;
}
