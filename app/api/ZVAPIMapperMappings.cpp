// The entity mappings, apart from the client so that tools can build them
// without the rest of the API client.
#include "app/api/ZVAPIMapper.h"

#include "app/api/Asset.h"
#include "platform/store/EntityMapping.h"
#include "platform/store/ManagedObject.h"

// Each mapping is keyed by one identification attribute, the store-side name of the answer's "id".
// Every attribute pair reads as answer key first, then the store attribute it fills. The store
// attribute names must match the keys the record accessors use, such as "classDescriptionText" in
// ZVClass.
std::shared_ptr<const store::EntityMapping> ZVAPIMapper::buildMappings()
{
    using store::EntityMapping;

    auto classMapping = EntityMapping::forEntity("ZVClass");
    classMapping->setIdentificationAttributes({"classId"});
    classMapping->setAssignsDefaultValueForMissingAttributes(true);
    // Only the names differ from the answer: "description" fills classDescriptionText, "public"
    // fills publicClass and "id" fills classId. The local flags downloaded, downloading and
    // needsDetails are not listed, so mapping an answer leaves them as they were.
    classMapping->addAttributeMappings({
        {"description", "classDescriptionText"},
        {"id", "classId"},
        {"created_at", "createdAt"},
        {"gf_class", "gfClass"},
        {"information", "information"},
        {"likes_count", "likesCount"},
        {"name", "name"},
        {"pre_chore", "preChore"},
        {"program_id", "programId"},
        {"pt_class", "ptClass"},
        {"public", "publicClass"},
        {"shares_count", "sharesCount"},
        {"short_description", "shortDescriptionText"},
        {"status", "status"},
        {"sync_to_mobile", "syncToMobile"},
        {"total_time", "totalTime"},
    });

    // One Asset mapping is shared by every file-bearing relationship: class artwork and video,
    // sequence video, exercise photos and track audio. An asset that appears under several of them
    // is therefore one record, keyed by assetId.
    auto assetMapping = EntityMapping::forEntity("Asset");
    assetMapping->setIdentificationAttributes({"assetId"});
    assetMapping->setAssignsDefaultValueForMissingAttributes(true);
    assetMapping->addAttributeMappings({
        {"id", "assetId"},
        {"url", "assetUrl"},
    });
    // A file the platform moved: the copy on the disk is of the old one.
    assetMapping->setChangeHandler("assetUrl", [](store::ManagedObject& asset) { Asset::urlWillChange(asset); });

    // ClassSequence, Exercise and Track also assign nil for missing relationships. ZVClass, Asset
    // and Playlist only assign defaults for missing attributes.
    auto sequenceMapping = EntityMapping::forEntity("ClassSequence");
    sequenceMapping->setIdentificationAttributes({"sequenceId"});
    sequenceMapping->setAssignsDefaultValueForMissingAttributes(true);
    sequenceMapping->setAssignsNilForMissingRelationships(true);
    sequenceMapping->addAttributeMappings({
        {"is_custom", "custom"},
        {"duration", "duration"},
        {"incline_level", "inclineLevel"},
        {"likes_counts", "likesCount"},
        {"name", "name"},
        {"no_of_exercises", "noOfExercises"},
        {"position", "position"},
        {"pulley_cable", "pulleyCable"},
        {"pulley_placement", "pulleyPlacement"},
        {"description", "sequenceDescription"},
        {"id", "sequenceId"},
        {"shares_counts", "sharesCount"},
        {"video.url", "videoUrl"},   // the text of the "video" object: its URL
    });

    auto exerciseMapping = EntityMapping::forEntity("Exercise");
    exerciseMapping->setIdentificationAttributes({"exerciseId"});
    exerciseMapping->setAssignsDefaultValueForMissingAttributes(true);
    exerciseMapping->setAssignsNilForMissingRelationships(true);
    exerciseMapping->addAttributeMappings({
        {"body_position", "bodyPosition"},
        {"id", "exerciseId"},
        {"instructions", "instructions"},
        {"name", "name"},
        {"public", "publicExercise"},
        {"reps", "reps"},
        {"status", "status"},
        {"tempo", "tempo"},
        {"thumbnail", "thumbnail"},
        {"count", "count"},
    });

    // The Playlist attributes keep the answer's snake_case names in the store: total_size and
    // total_time.
    auto playlistMapping = EntityMapping::forEntity("Playlist");
    playlistMapping->setIdentificationAttributes({"playListId"});
    playlistMapping->setAssignsDefaultValueForMissingAttributes(true);
    playlistMapping->addAttributeMappings({
        {"id", "playListId"},
        {"total_size", "total_size"},
        {"total_time", "total_time"},
    });

    auto trackMapping = EntityMapping::forEntity("Track");
    trackMapping->setIdentificationAttributes({"trackId"});
    trackMapping->setAssignsDefaultValueForMissingAttributes(true);
    trackMapping->setAssignsNilForMissingRelationships(true);
    trackMapping->addAttributeMappings({
        {"artist", "artist"},
        {"time", "time"},
        {"title", "title"},
        {"id", "trackId"},
        {"position", "position"},
    });

    // The relationships are attached only after all six mappings exist, because each one points at
    // a mapping made above.
    classMapping->addRelationshipMapping("artwork", "artwork", assetMapping);
    classMapping->addRelationshipMapping("video", "video", assetMapping);
    classMapping->addRelationshipMapping("sequences", "sequences", sequenceMapping);
    classMapping->addRelationshipMapping("playlist", "playlist", playlistMapping);
    // The "playlist.tracks" key path reads the tracks from inside the class's playlist object but
    // stores them on the class as its tracks relationship. The Playlist mapping itself carries
    // only the id and the totals.
    classMapping->addRelationshipMapping("playlist.tracks", "tracks", trackMapping);
    trackMapping->addRelationshipMapping("audio", "audio", assetMapping);
    sequenceMapping->addRelationshipMapping("video", "video", assetMapping);
    sequenceMapping->addRelationshipMapping("exercises", "exercises", exerciseMapping);
    exerciseMapping->addRelationshipMapping("photos", "photos", assetMapping);

    // Exercise and Track are not attached to the class directly. They are reached through
    // sequences and through playlist.tracks.
    return classMapping;
}
