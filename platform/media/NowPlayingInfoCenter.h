#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class Image;
}

namespace media {

// Keys of the now-playing dictionary.
inline constexpr const char* kMediaItemPropertyTitle = "title";
inline constexpr const char* kMediaItemPropertyArtist = "artist";
// Seconds (a number).
inline constexpr const char* kMediaItemPropertyPlaybackDuration = "playbackDuration";
// A MediaItemArtwork.
inline constexpr const char* kMediaItemPropertyArtwork = "artwork";
// A number that names the item for good (the same track, the same number).
inline constexpr const char* kMediaItemPropertyPersistentID = "persistentID";
// 1 while playing, near 0 while paused.
inline constexpr const char* kNowPlayingInfoPropertyPlaybackRate = "playbackRate";
// Seconds into the item when the dictionary was handed over.
inline constexpr const char* kNowPlayingInfoPropertyElapsedPlaybackTime = "elapsedPlaybackTime";

// The picture shown with the item, and the file it was read from (the
// desktop's panels are given the file).
class MediaItemArtwork : public foundation::Object {
public:
    MediaItemArtwork(std::shared_ptr<ui::Image> image, std::string path)
        : image_(std::move(image)), path_(std::move(path))
    {
    }
    const std::shared_ptr<ui::Image>& image() const { return image_; }
    const std::string& path() const { return path_; }

private:
    std::shared_ptr<ui::Image> image_;
    std::string path_;
};

// What the app says is playing: one dictionary, replaced whole each time
// (nothing means nothing plays). Observers (the desktop adapter) hear of
// every replacement, in registration order; while they run,
// `lastUpdateWasSeek` tells whether the replacement followed a seek by the
// user (the position jumped rather than ran on). Main thread only.
class NowPlayingInfoCenter {
public:
    using Observer = std::function<void(const std::optional<foundation::Dictionary>& info)>;

    static NowPlayingInfoCenter& defaultCenter();

    const std::optional<foundation::Dictionary>& nowPlayingInfo() const { return info_; }
    // `seeked`: the user has just moved the playing position.
    void setNowPlayingInfo(std::optional<foundation::Dictionary> info, bool seeked = false);
    bool lastUpdateWasSeek() const { return lastUpdateWasSeek_; }
    // How many times the dictionary was replaced (tests).
    std::size_t updateCount() const { return updates_; }

    // Answers an id for `removeObserver`.
    int addObserver(Observer observer);
    void removeObserver(int id);

private:
    NowPlayingInfoCenter() = default;
    std::optional<foundation::Dictionary> info_;
    std::size_t updates_ = 0;
    bool lastUpdateWasSeek_ = false;
    std::map<int, Observer> observers_;
    int nextId_ = 1;
};

} // namespace media
