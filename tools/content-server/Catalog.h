#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace contentserver {

// How much content the sample platform makes up. The same settings give the
// same catalog (names, times, ids) on every run.
struct CatalogSettings {
    std::uint64_t seed = 1;
    int classes = 24;
    int sequences = 4;   // per class
    int exercises = 4;   // per sequence
    int photos = 2;      // per exercise
    int tracks = 6;      // per class playlist
};

// The kinds of media file the platform serves under /media/<kind>/<id>.<ext>.
enum class MediaKind { Photo, Artwork, Track, Video };

const char* mediaKindName(MediaKind kind);   // "photo", "artwork", "track", "video"
const char* mediaKindExtension(MediaKind kind);   // "png", "png", "mp3", "mp4"

// One media asset of the catalog: what the file at its URL looks or sounds like.
struct MediaAsset {
    MediaKind kind = MediaKind::Photo;
    std::int64_t id = 0;
    int variant = 0;   // tracks: which tone (0 ..< kTrackVariants)
};

// The tones the tracks are made of: track variant v plays trackFrequency(v) Hz
// for trackSeconds(v) seconds, so only a handful of distinct files exist.
constexpr int kTrackVariants = 5;
int trackFrequency(int variant);
int trackSeconds(int variant);
// What an MP3 of that length weighs at the bit rate the server encodes with.
std::int64_t estimatedTrackBytes(int variant);

// The platform's classes, made up deterministically from the settings.
// Asset ids are unique across all asset kinds (the client identifies assets by
// id alone); every other kind has ids unique within the kind.
class Catalog {
public:
    // `mediaBaseURL` is "http://127.0.0.1:PORT"; asset URLs are absolute below it.
    Catalog(const CatalogSettings& settings, const std::string& mediaBaseURL);

    // The "class" array: every class in full (sequences, exercises, photos,
    // playlist and tracks).
    const foundation::Value& classes() const { return classes_; }
    // One class by id, nothing when there is none.
    const foundation::Value* classById(std::int64_t id) const;
    // The asset behind a media URL, nothing when no asset of that kind has the id.
    std::optional<MediaAsset> asset(MediaKind kind, std::int64_t id) const;

    // "2026-03-01T10:00:00Z" for the seconds since 1970 (UTC).
    static std::string timestamp(std::int64_t secondsSince1970);

private:
    foundation::Value classes_;
    std::map<std::int64_t, std::size_t> classIndex_;
    std::map<std::int64_t, MediaAsset> assets_;
};

} // namespace contentserver
