#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The app's one music player, as the code below the screens reaches it
// (sign-out, removing a class, the app delegate): the player itself lives
// above app/ (content/playback) and registers its factory at start-up, as
// the screens do. `ZVAppDelegate::getAudioPlayer()` makes it on first use
// and sends it `setup` once.
class ZVMusicPlayer {
public:
    using Factory = std::function<std::shared_ptr<ZVMusicPlayer>()>;

    virtual ~ZVMusicPlayer() = default;

    // Builds its views; sent once, right after it is made.
    virtual void setup() = 0;
    // Stops the music when it plays (a paused player stays paused).
    virtual void stop(bool flag) = 0;
    virtual void hideMusicPlaylist() = 0;
    virtual void hideMusicPlayer() = 0;
    virtual void hideDock() = 0;
    // Forgets the loaded class and its tracks: the music stops, its views
    // and the docked bar go, and the next "Start Class" loads afresh. With a
    // class id, only when that class is the one loaded (a removed class).
    virtual void dropPlaylist(std::optional<std::int64_t> classId = std::nullopt) = 0;
    // The id of the class whose tracks are loaded, if any.
    virtual std::optional<std::int64_t> loadedClassId() const = 0;

    // The factory the app delegate makes the player with (registered by
    // content's screens; nothing registered: no player).
    static void setFactory(Factory factory);
    static const Factory& factory();
};
