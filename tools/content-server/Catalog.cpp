/*
 * Builds the sample catalog deterministically. A private Builder goes class by class and draws
 * names, counts and times from a seeded splitmix64 generator. It numbers records from per-kind
 * counters and registers every media file it links into the asset map that Catalog keeps. Catalog
 * then indexes the built class array by id and answers class and asset lookups. The free functions
 * give media kinds their URL names and extensions, and describe the tone, length and estimated
 * size of each track variant.
 */
#include "tools/content-server/Catalog.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

namespace contentserver {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

// Used as the path segment of media URLs; empty for a value outside the four kinds.
const char* mediaKindName(MediaKind kind)
{
    switch (kind) {
    case MediaKind::Photo: return "photo";
    case MediaKind::Artwork: return "artwork";
    case MediaKind::Track: return "track";
    case MediaKind::Video: return "video";
    }
    return "";
}

// Photo and artwork share "png"; empty for an unknown kind.
const char* mediaKindExtension(MediaKind kind)
{
    switch (kind) {
    case MediaKind::Photo:
    case MediaKind::Artwork: return "png";
    case MediaKind::Track: return "mp3";
    case MediaKind::Video: return "mp4";
    }
    return "";
}

// The variant picks a tone by index and wraps modulo the table size: variant 3 gives 392 Hz, and
// variant 7 wraps to index 2 and gives 330 Hz.
int trackFrequency(int variant)
{
    static constexpr std::array<int, kTrackVariants> kHz{220, 262, 330, 392, 440};
    return kHz[static_cast<std::size_t>(variant) % kHz.size()];
}

// Lengths run from 6 to 10 seconds for variants 0 to 4; variant 2 plays 8 seconds.
int trackSeconds(int variant) { return 6 + variant % kTrackVariants; }

// Variant 2: 8 s × 4000 bytes (32 kbit/s) + 1024 = 33024 bytes. makePlaylist sums these figures
// into total_size.
std::int64_t estimatedTrackBytes(int variant)
{
    // 32 kbit/s constant bit rate plus the tag and the header frame.
    return static_cast<std::int64_t>(trackSeconds(variant)) * 4000 + 1024;
}

namespace {

// First ids of each kind. Far apart so that an id of the wrong kind shows up
// as "not found" rather than as some other record.
constexpr std::int64_t kFirstClassId = 101;
constexpr std::int64_t kFirstSequenceId = 1001;
constexpr std::int64_t kFirstExerciseId = 5001;
constexpr std::int64_t kFirstPlaylistId = 15001;
constexpr std::int64_t kFirstTrackId = 20001;
// Classes take program_id 7, 8 or 9 by index modulo 3.
constexpr std::int64_t kFirstProgramId = 7;
// One counter serves every asset kind, so asset ids never repeat across photos, artwork, tracks
// and videos.
constexpr std::int64_t kFirstAssetId = 40001;

// The Personal Training lengths walk over both sides of every duration filter
// boundary (15, 30 and 45 minutes) and past an hour.
constexpr std::array<int, 12> kPersonalTrainingSeconds{600,  900,  901,  1500, 1800, 1801,
                                                       2400, 2700, 2701, 3600, 4530, 5705};

// 2026-03-01T10:00:00Z; class n was made n days before.
constexpr std::int64_t kNewestClassTime = 1772359200;

// splitmix64: small, fast and the same everywhere (unlike the standard
// library's distributions).
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // Each call advances the state by a fixed step and scrambles it, so the same seed always
    // yields the same sequence.
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Maps the draw into 0 to n-1 by modulo; an n of zero or less gives 0 instead of dividing by
    // zero.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // Both ends are inclusive: between(6, 12) is 6 + below(7), so the result is 6 through 12.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    template <class List>
    const auto& pick(const List& list)
    {
        // Draws one index; std::size makes this work for built-in arrays and std::array alike.
        return list[static_cast<std::size_t>(below(static_cast<int>(std::size(list))))];
    }

private:
    std::uint64_t state_;
};

// Every pool below feeds random_.pick, so reordering or resizing a pool changes the catalog made
// from the same seed.
constexpr std::string_view kGroupNames[] = {"Core Blast",   "Power Circuit", "Cardio Storm", "Total Burn",
                                            "Glute Lab",    "Pulse Ride",    "Strength 360", "Flow & Tone",
                                            "HIIT Express", "Barre Fusion"};
constexpr std::string_view kPersonalNames[] = {"Shoulder Reset", "Posture Builder", "Hip Mobility",  "Single-Leg Focus",
                                               "Back Strong",    "Runner's Prep",   "Balance Drill", "Grip & Pull"};
constexpr std::string_view kSequenceNames[] = {"Warm Up",         "Activation", "Push Block", "Pull Block",
                                               "Lower Body Flow", "Core Set",   "Finisher",   "Cool Down"};
constexpr std::string_view kExerciseNames[] = {"Squat Press",      "Reverse Lunge", "Chest Fly",    "Single-Arm Row",
                                               "Lateral Raise",    "Deadlift",      "Plank Reach",  "Hip Bridge",
                                               "Woodchop",         "Step-Up",       "Bicep Curl",   "Tricep Extension",
                                               "Standing Crunch",  "Calf Raise",    "Bear Crawl",   "Split Squat"};
constexpr std::string_view kBodyPositions[] = {"Standing", "Kneeling", "Lying supine", "Lying prone", "Seated", "Split stance"};
constexpr std::string_view kTempos[] = {"2-0-2", "3-1-1", "1-0-1", "2-1-2", "4-0-1"};
constexpr std::string_view kCables[] = {"Single", "Double", "Red", "Blue"};
constexpr std::string_view kPlacements[] = {"High", "Middle", "Low"};
constexpr std::string_view kArtists[] = {"The Tempo Lines", "Kira Vale", "Northbound Beats", "Mira & The Pulse",
                                         "Low Orbit",       "DJ Casca",  "Saltwater Radio",  "Hollow Pines"};
constexpr std::string_view kTitleWords[] = {"Rise", "Run", "Gold", "Signal", "Higher", "Motion", "Fire",
                                            "Static", "Bloom", "Drive", "Echo", "Neon"};

std::string str(std::string_view s) { return std::string(s); }

// Makes the class array in one pass. Each value drawn from random_ depends on every draw before
// it, so adding, removing or moving a draw changes every later name and count. The id counters
// likewise number records in the order they are made.
class Builder {
public:
    Builder(const CatalogSettings& settings, const std::string& baseURL)
        : settings_(settings), baseURL_(baseURL), random_(settings.seed)
    {
    }

    // assets_ must point at the map before any asset() call. Classes 0 to classes-1 are then made
    // in order, so a zero or negative count gives an empty array.
    Array build(std::map<std::int64_t, MediaAsset>& assets)
    {
        assets_ = &assets;
        Array classes;
        for (int i = 0; i < settings_.classes; ++i)
            classes.push_back(makeClass(i));
        return classes;
    }

private:
    Value asset(MediaKind kind, int variant = 0)
    {
        std::int64_t id = nextAsset_++;
        (*assets_)[id] = MediaAsset{kind, id, variant};
        std::string url = baseURL_ + "/media/" + mediaKindName(kind) + "/" + std::to_string(id) + "." +
                          mediaKindExtension(kind);
        return Dictionary{{"id", id}, {"url", url}};
    }

    Value makeClass(int index)
    {
        // Even places are Group Fitness, odd ones Personal Training.
        bool personal = index % 2 == 1;
        // Class ids are consecutive: index 0 is 101 and index 23 is 124.
        std::int64_t id = kFirstClassId + index;
        // Personal Training walks the length table by its own count, so index 5 takes the third
        // entry, 901 s. Group Fitness draws 6 to 12 five-minute blocks, giving 1800 to 3600 s.
        int totalTime = personal ? kPersonalTrainingSeconds[static_cast<std::size_t>(index / 2) % kPersonalTrainingSeconds.size()]
                                 : random_.between(6, 12) * 300;
        std::string name = str(personal ? random_.pick(kPersonalNames) : random_.pick(kGroupNames)) + " " +
                           std::to_string(index + 1);
        std::string focus = personal ? "one-to-one coaching" : "the whole studio";
        // Whole minutes, truncated: 901 s shows as 15 and 4530 s as 75.
        int minutes = totalTime / 60;

        Dictionary c;
        c["id"] = id;
        c["name"] = name;
        c["short_description"] = std::to_string(minutes) + " minutes for " + focus + ".";
        c["description"] = name + " is a " + std::to_string(minutes) + "-minute class built for " + focus +
                           ": a warm-up, " + std::to_string(settings_.sequences) +
                           " sequences and a cool-down, with music to match.";
        c["information"] = "## " + name + "\n\n" + "A " + std::to_string(minutes) +
                           "-minute class. Work at your own pace and rest when you need to.\n\n" +
                           "**You will need**\n\n- a mat\n- a light and a heavy pair of dumbbells\n- a cable station\n\n" +
                           "_Check with your doctor before starting a new exercise program._\n";
        // Each later class is one day older, so array order runs newest first.
        c["created_at"] = Catalog::timestamp(kNewestClassTime - static_cast<std::int64_t>(index) * 86400);
        c["gf_class"] = personal ? 0 : 1;
        c["pt_class"] = personal ? 1 : 0;
        c["total_time"] = totalTime;
        c["likes_count"] = random_.between(0, 500);
        c["shares_count"] = random_.between(0, 120);
        c["program_id"] = kFirstProgramId + index % 3;
        c["public"] = true;
        c["status"] = "published";
        c["pre_chore"] = 0;
        c["sync_to_mobile"] = true;
        // Artwork is registered before the video, and both come before the class's sequence,
        // exercise and track assets, which fixes the order of the asset ids.
        c["artwork"] = asset(MediaKind::Artwork);
        c["video"] = asset(MediaKind::Video);

        Array sequences;
        // Each sequence gets an equal whole share of the class length with the remainder dropped:
        // 1800 s over 4 sequences is 450 s each.
        int sequenceCount = std::max(settings_.sequences, 0);
        for (int s = 0; s < sequenceCount; ++s)
            sequences.push_back(makeSequence(s, totalTime / std::max(sequenceCount, 1)));
        c["sequences"] = std::move(sequences);
        c["playlist"] = makePlaylist();
        return c;
    }

    Value makeSequence(int position, int duration)
    {
        Dictionary s;
        s["id"] = nextSequence_++;
        // Names cycle by position, so a class with more than eight sequences repeats them.
        s["name"] = str(kSequenceNames[static_cast<std::size_t>(position) % std::size(kSequenceNames)]);
        // Sent as text, unlike duration, which is a number.
        s["position"] = std::to_string(position);
        s["duration"] = duration;
        s["description"] = "Move through each exercise with control; " + std::to_string(duration / 60) +
                           " minutes in all.";
        s["incline_level"] = std::to_string(random_.between(1, 10));
        s["pulley_cable"] = str(random_.pick(kCables));
        s["pulley_placement"] = str(random_.pick(kPlacements));
        // Clamped to zero; the loop below runs no times for a negative count, so the stated count
        // and the array agree.
        s["no_of_exercises"] = std::max(settings_.exercises, 0);
        s["likes_counts"] = random_.between(0, 80);
        s["shares_counts"] = random_.between(0, 20);
        s["is_custom"] = false;
        s["video"] = asset(MediaKind::Video);
        Array exercises;
        for (int e = 0; e < settings_.exercises; ++e)
            exercises.push_back(makeExercise());
        s["exercises"] = std::move(exercises);
        return s;
    }

    Value makeExercise()
    {
        Dictionary e;
        std::string name = str(random_.pick(kExerciseNames));
        e["id"] = nextExercise_++;
        e["name"] = name;
        e["instructions"] = "Set up for the " + name + ". Brace your core, breathe out on the effort and keep the "
                            "movement smooth.";
        e["body_position"] = str(random_.pick(kBodyPositions));
        e["tempo"] = str(random_.pick(kTempos));
        e["reps"] = random_.between(6, 20);
        e["count"] = random_.between(1, 4);
        e["status"] = "published";
        e["public"] = true;
        Array photos;
        for (int p = 0; p < settings_.photos; ++p)
            photos.push_back(asset(MediaKind::Photo));
        // The thumbnail repeats the first photo's URL; with no photos it is an empty string.
        e["thumbnail"] = photos.empty() ? std::string() : photos.front().find("url")->stringValue();
        e["photos"] = std::move(photos);
        return e;
    }

    Value makePlaylist()
    {
        Array tracks;
        int totalTime = 0;
        std::int64_t totalBytes = 0;
        for (int t = 0; t < settings_.tracks; ++t) {
            // Tones cycle through the five variants. Six tracks use variants 0, 1, 2, 3, 4, 0,
            // giving 46 seconds and 46 × 4000 + 6 × 1024 = 190144 estimated bytes.
            int variant = t % kTrackVariants;
            totalTime += trackSeconds(variant);
            totalBytes += estimatedTrackBytes(variant);
            Dictionary track;
            track["id"] = nextTrack_++;
            std::string first = str(random_.pick(kTitleWords));
            std::string second = str(random_.pick(kTitleWords));
            // Both words are always drawn, so the number of draws stays fixed whether or not they
            // collide.
            if (second == first)
                second = "Again";
            track["title"] = first + " " + second;
            track["artist"] = str(random_.pick(kArtists));
            track["time"] = trackSeconds(variant);
            track["position"] = t;
            track["audio"] = asset(MediaKind::Track, variant);
            tracks.push_back(std::move(track));
        }
        // The client reads total_size as megabytes (its free-space check).
        char size[32];
        // 190144 bytes / 1048576 is 0.1813…, which is sent as "0.18".
        std::snprintf(size, sizeof size, "%.2f", static_cast<double>(totalBytes) / (1024.0 * 1024.0));
        Dictionary playlist;
        playlist["id"] = nextPlaylist_++;
        playlist["total_size"] = std::string(size);
        // Sent as text, like total_size.
        playlist["total_time"] = std::to_string(totalTime);
        playlist["tracks"] = std::move(tracks);
        return playlist;
    }

    CatalogSettings settings_;
    std::string baseURL_;
    Random random_;
    std::map<std::int64_t, MediaAsset>* assets_ = nullptr;
    std::int64_t nextSequence_ = kFirstSequenceId;
    std::int64_t nextExercise_ = kFirstExerciseId;
    std::int64_t nextPlaylist_ = kFirstPlaylistId;
    std::int64_t nextTrack_ = kFirstTrackId;
    std::int64_t nextAsset_ = kFirstAssetId;
};

} // namespace

// The temporary Builder fills assets_ directly. classIndex_ maps each class id to its position in
// the array, and those positions stay valid because the array is moved into classes_ unchanged.
Catalog::Catalog(const CatalogSettings& settings, const std::string& mediaBaseURL)
{
    Array classes = Builder(settings, mediaBaseURL).build(assets_);
    for (std::size_t i = 0; i < classes.size(); ++i)
        classIndex_[classes[i].find("id")->intValue()] = i;
    classes_ = Value(std::move(classes));
}

const Value* Catalog::classById(std::int64_t id) const
{
    auto it = classIndex_.find(id);
    if (it == classIndex_.end())
        return nullptr;
    // Uses the stored position; the index and the array are only ever built together, here in the
    // constructor.
    return &(*classes_.array())[it->second];
}

std::optional<MediaAsset> Catalog::asset(MediaKind kind, std::int64_t id) const
{
    auto it = assets_.find(id);
    // The kind must match as well: a photo id asked for as a track is not found.
    if (it == assets_.end() || it->second.kind != kind)
        return std::nullopt;
    return it->second;
}

std::string Catalog::timestamp(std::int64_t secondsSince1970)
{
    std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    // gmtime_r reads the seconds as UTC, and the format always gives 20 characters, inside the
    // 32-byte buffer.
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

} // namespace contentserver
