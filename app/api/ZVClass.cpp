/*
 * Provides the ZVClass record's typed accessors, each reading or writing one store attribute or
 * relationship by name, and the walks over the content a class names. files and hasAllFiles build
 * the content objects to decide whether a class holds every file it names, while
 * namesOnlyFilesAmong and collectContentKeys answer from relationship keys alone through the
 * class's context. revokeIncompleteDownloads uses hasAllFiles to take downloads back and then
 * calls the registered handler. deleteSparingShared runs collectContentKeys over every other class
 * to decide which of this class's content may go with it.
 */
#include "app/api/ZVClass.h"

#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/Exercise.h"
#include "app/api/Playlist.h"
#include "app/api/Track.h"

#include <algorithm>

// Every accessor pair uses the same attribute name in its getter and its setter. An attribute that
// is unset reads as an empty optional.
std::optional<std::string> ZVClass::classDescriptionText() const { return stringForKey("classDescriptionText"); }
void ZVClass::setClassDescriptionText(std::optional<std::string> value) { setValueForKey("classDescriptionText", activerecord::toValue(value)); }

std::optional<std::int64_t> ZVClass::classId() const { return integerForKey("classId"); }
void ZVClass::setClassId(std::optional<std::int64_t> value) { setValueForKey("classId", activerecord::toValue(value)); }

std::optional<foundation::Date> ZVClass::createdAt() const { return dateForKey("createdAt"); }
void ZVClass::setCreatedAt(std::optional<foundation::Date> value) { setValueForKey("createdAt", activerecord::toValue(value)); }

// Nothing in the mappings sets this attribute. Only local code sets it, and
// revokeIncompleteDownloads clears it.
std::optional<bool> ZVClass::downloaded() const { return boolForKey("downloaded"); }
void ZVClass::setDownloaded(std::optional<bool> value) { setValueForKey("downloaded", activerecord::toValue(value)); }

std::optional<bool> ZVClass::needsDetails() const { return boolForKey("needsDetails"); }
void ZVClass::setNeedsDetails(std::optional<bool> value) { setValueForKey("needsDetails", activerecord::toValue(value)); }

std::optional<bool> ZVClass::downloading() const { return boolForKey("downloading"); }
void ZVClass::setDownloading(std::optional<bool> value) { setValueForKey("downloading", activerecord::toValue(value)); }

// The int-typed attributes are stored as integers and passed through activerecord::narrow on the
// way out.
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

// The relationship setters replace the whole link or list. Passing nullptr or a shorter vector is
// how deleteSparingShared detaches content.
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
    // Only exercise photos and track audio count as files here. The class's artwork and video and
    // each sequence's video are not included. Null photos are skipped.
    for (const auto& sequence : sequences())
        for (const auto& exercise : sequence->exercises())
            for (const auto& photo : exercise->photos())
                if (photo)
                    all.push_back(photo);
    // Only null tracks are skipped. A track's audio is pushed even when it is null, so a single
    // missing audio makes hasAllFiles false.
    for (const auto& track : tracks())
        if (track)
            all.push_back(track->audio());
    return all;
}

bool ZVClass::hasAllFiles() const
{
    // Two photos, one marked downloaded with a local path and one not, give false. A class with no
    // sequences and no tracks gives an empty list, which also gives false.
    const auto all = files();
    return !all.empty() && std::all_of(all.begin(), all.end(), [](const std::shared_ptr<Asset>& asset) {
        // The downloaded mark alone is not enough: the asset must also have a local path.
        return asset && asset->downloaded().value_or(false) && asset->assetLocalPath();
    });
}

bool ZVClass::namesOnlyFilesAmong(const std::unordered_set<std::int64_t>& present) const
{
    // The walk of files(), over keys: each exercise's photos, each track's audio.
    auto store = context();
    // The relationship descriptions supply the destination entities. Those are needed to form the
    // {entity, key} object IDs for the nested relatedKeys lookups.
    const auto* sequences = entity().relationshipNamed("sequences");
    const auto* tracks = entity().relationshipNamed("tracks");
    const auto* exercises
        = sequences && sequences->destination ? sequences->destination->relationshipNamed("exercises") : nullptr;
    // When the store or any destination is missing, the answer is false, which by contract decides
    // nothing.
    if (!store || !exercises || !exercises->destination || !tracks || !tracks->destination)
        return false;
    std::size_t files = 0;
    // Every key list checked is counted. This lets the final test tell a class that names no file
    // apart from one whose files are all present.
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
        // Exactly one audio key is required. Zero would be a null entry in files(), and more than
        // one cannot come from the to-one mapping. For example, a track whose only audio key is 7
        // passes when 7 is in present.
        if (audio.size() != 1 || !allPresent(audio))
            return false;
    }
    return files > 0;
}

namespace {

// A function-local static, so the handler exists on first use whatever the order of static
// initialization.
ZVClass::DownloadsRevokedHandler& revokedHandler()
{
    static ZVClass::DownloadsRevokedHandler handler;
    return handler;
}

} // namespace

void ZVClass::setDownloadsRevokedHandler(DownloadsRevokedHandler handler) { revokedHandler() = std::move(handler); }

std::vector<std::int64_t> ZVClass::revokeIncompleteDownloads()
{
    std::vector<std::int64_t> revoked;
    std::shared_ptr<ZVClass> last;
    // An empty optional from where is treated as no downloaded classes.
    for (const auto& cls : where("downloaded == 1").value_or(Objects{})) {
        if (cls->hasAllFiles())
            continue;
        cls->setDownloaded(false);
        last = cls;
        // A revoked class without a classId is reported as 0.
        revoked.push_back(cls->classId().value_or(0));
    }
    // When nothing was revoked, nothing is saved.
    if (last)
        last->save();   // one save takes every change of the context
    // The handler is called synchronously on the calling thread, only when at least one class was
    // revoked and a handler is registered.
    if (!revoked.empty() && revokedHandler())
        revokedHandler()(revoked);
    return revoked;
}

// Keys are only added, never cleared. Calling this over many classes leaves the union of their
// content in keys.
void ZVClass::collectContentKeys(ContentKeys& keys) const
{
    auto store = context();
    const auto* sequences = entity().relationshipNamed("sequences");
    const auto* tracks = entity().relationshipNamed("tracks");
    const auto* exercises
        = sequences && sequences->destination ? sequences->destination->relationshipNamed("exercises") : nullptr;
    // Any missing piece returns before anything is added, leaving keys unchanged.
    if (!store || !sequences || !sequences->destination || !tracks || !tracks->destination || !exercises
        || !exercises->destination)
        return;
    const auto add = [](std::unordered_set<std::int64_t>& set, const std::vector<std::int64_t>& found) {
        set.insert(found.begin(), found.end());
    };
    // Unlike files(), this counts the class's artwork and video, its playlist and each sequence's
    // video.
    add(keys.assets, store->relatedKeys(objectID(), "artwork"));
    add(keys.assets, store->relatedKeys(objectID(), "video"));
    add(keys.playlists, store->relatedKeys(objectID(), "playlist"));
    for (std::int64_t sequence : store->relatedKeys(objectID(), "sequences")) {
        keys.sequences.insert(sequence);
        add(keys.assets, store->relatedKeys({sequences->destination, sequence}, "video"));
        for (std::int64_t exercise : store->relatedKeys({sequences->destination, sequence}, "exercises")) {
            keys.exercises.insert(exercise);
            add(keys.assets, store->relatedKeys({exercises->destination, exercise}, "photos"));
        }
    }
    for (std::int64_t track : store->relatedKeys(objectID(), "tracks")) {
        keys.tracks.insert(track);
        add(keys.assets, store->relatedKeys({tracks->destination, track}, "audio"));
    }
}

void ZVClass::deleteSparingShared()
{
    auto store = context();
    if (!store)
        return;
    // Other classes are told apart from this one by primary key.
    const auto self = objectID().primaryKey;
    // What the other classes name, by keys; which files the downloaded
    // ones hold.
    ContentKeys others;
    std::unordered_set<std::int64_t> filesInUse;
    // Every other class contributes what it names. Only downloaded ones contribute the files they
    // hold: files() plus their artwork, but not their class video or sequence videos.
    for (const auto& other : all().value_or(Objects{})) {
        if (other->objectID().primaryKey == self)
            continue;
        other->collectContentKeys(others);
        if (!other->downloaded().value_or(false))
            continue;
        for (const auto& asset : other->files())
            if (asset)
                filesInUse.insert(asset->objectID().primaryKey);
        if (auto picture = other->artwork())
            filesInUse.insert(picture->objectID().primaryKey);
    }
    const auto keyOf = [](const auto& object) { return object->objectID().primaryKey; };
    // An asset this class lets go of: its copy goes unless a downloaded class
    // holds it; the record stays when another class names it.
    const auto release = [&](const std::shared_ptr<Asset>& asset) {
        if (!asset)
            return false;
        // A copy is dropped only when something local exists and no downloaded class holds it. For
        // example, photo 12 named by an undownloaded class B: its copy is forgotten, release
        // answers true and the record stays.
        if (!filesInUse.count(keyOf(asset))
            && (asset->downloaded().value_or(false) || asset->assetLocalPath()))
            asset->forgetLocalCopy();
        // True tells the caller to unlink the asset from the object that is going, because another
        // class still names it.
        return others.assets.count(keyOf(asset)) > 0;
    };
    if (release(artwork()))
        setArtwork(nullptr);
    if (release(video()))
        setVideo(nullptr);
    // A playlist has no local file, so only its link matters. It is detached only when another
    // class names it.
    if (auto list = playlist(); list && others.playlists.count(keyOf(list)))
        setPlaylist(nullptr);

    // Shared sequences, exercises and tracks stay whole with their assets
    // (only copies no downloaded class holds go); the class's own ones go
    // with it, less the assets another class names.
    std::vector<std::shared_ptr<ClassSequence>> ownSequences;
    for (const auto& sequence : sequences()) {
        const bool sharedSequence = others.sequences.count(keyOf(sequence)) > 0;
        if (!sharedSequence)
            ownSequences.push_back(sequence);
        // A shared sequence stays whole, so its video is never detached; only its local copy may
        // go.
        if (release(sequence->video()) && !sharedSequence)
            sequence->setVideo(nullptr);
        std::vector<std::shared_ptr<Exercise>> ownExercises;
        for (const auto& exercise : sequence->exercises()) {
            // An exercise inside a shared sequence counts as shared, even when no other class
            // names it directly.
            const bool sharedExercise = sharedSequence || others.exercises.count(keyOf(exercise)) > 0;
            if (!sharedExercise)
                ownExercises.push_back(exercise);
            std::vector<std::shared_ptr<Asset>> ownPhotos;
            // release runs for every photo, even of shared exercises, so copies that no downloaded
            // class holds are dropped throughout.
            for (const auto& photo : exercise->photos())
                if (!release(photo))
                    ownPhotos.push_back(photo);
            // Only an own exercise gets its photo list rewritten, and only when a photo was
            // released.
            if (!sharedExercise && ownPhotos.size() != exercise->photos().size())
                exercise->setPhotos(ownPhotos);
        }
        if (!sharedSequence && ownExercises.size() != sequence->exercises().size())
            sequence->setExercises(ownExercises);
    }
    // sequences() is read again here only to compare counts. The list is written only if some
    // sequence is shared.
    if (ownSequences.size() != sequences().size())
        setSequences(ownSequences);

    std::vector<std::shared_ptr<Track>> ownTracks;
    for (const auto& track : tracks()) {
        const bool sharedTrack = others.tracks.count(keyOf(track)) > 0;
        if (!sharedTrack)
            ownTracks.push_back(track);
        // As with sequences, a shared track keeps its audio link.
        if (release(track->audio()) && !sharedTrack)
            track->setAudio(nullptr);
    }
    if (ownTracks.size() != tracks().size())
        setTracks(ownTracks);

    // The class itself is deleted last, after the shared parts were detached. Nothing is saved
    // here, and shared_from_this requires that the object be owned by a shared_ptr.
    store->deleteObject(shared_from_this());
}
