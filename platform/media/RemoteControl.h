#pragma once

#include <map>
#include <memory>
#include <string_view>

namespace foundation {
class Timer;
}

namespace media {

// The kinds of remote-control event, numbered as the app's code reads them.
enum class RemoteControlSubtype : int {
    None = 0,
    Play = 100,
    Pause = 101,
    Stop = 102,
    TogglePlayPause = 103,
    NextTrack = 104,
    PreviousTrack = 105,
    BeginSeekingBackward = 106,
    EndSeekingBackward = 107,
    BeginSeekingForward = 108,
    EndSeekingForward = 109,
    // Moves the playing item to `RemoteControlEvent::position` (the desktop's
    // media controls: MPRIS Seek and SetPosition).
    ChangePlaybackPosition = 110,
};

struct RemoteControlEvent {
    RemoteControlSubtype subtype = RemoteControlSubtype::None;
    double timestamp = 0;   // main run loop clock
    double position = 0;    // seconds into the item, for ChangePlaybackPosition
};

// Whatever takes remote-control events (the music player).
class RemoteControlReceiver {
public:
    virtual ~RemoteControlReceiver() = default;
    virtual void remoteControlReceivedWithEvent(const RemoteControlEvent& event) = 0;
};

// Routes remote commands (desktop media keys, the MPRIS panel, tests) to
// the one receiver that asked for them, while the application receives
// remote-control events (`ui::Application::beginReceivingRemoteControlEvents`).
class RemoteCommandCenter {
public:
    static RemoteCommandCenter& shared();

    // The receiver is held weakly; a newer one replaces it.
    void setReceiver(std::weak_ptr<RemoteControlReceiver> receiver) { receiver_ = std::move(receiver); }
    std::shared_ptr<RemoteControlReceiver> receiver() const { return receiver_.lock(); }
    void resignReceiver(const RemoteControlReceiver* receiver);

    // Main thread: delivers now. Answers whether a receiver took it.
    bool send(RemoteControlSubtype subtype);
    bool send(const RemoteControlEvent& event);
    // Any thread: delivered on a later turn of the main run loop.
    void post(RemoteControlSubtype subtype);
    void post(const RemoteControlEvent& event);

private:
    RemoteCommandCenter() = default;
    std::weak_ptr<RemoteControlReceiver> receiver_;
};

// The desktop's media keys as remote commands: play/pause toggles, stop
// stops, a short press of next or previous changes the track, and holding
// one of them for `kHoldSeconds` seeks until it is let go; the fast-forward
// and rewind keys seek while they are down. Key names are the desktop's
// ("AudioPlay", "AudioPause", "AudioStop", "AudioNext", "AudioPrev",
// "AudioFastForward", "AudioRewind"); others are ignored, as are the
// repeats of a key that is down. Main thread only.
class MediaKeys {
public:
    static constexpr double kHoldSeconds = 0.5;

    static MediaKeys& shared();
    // Answers whether the key is one of the media keys.
    bool keyDown(std::string_view name);
    bool keyUp(std::string_view name);
    // Forgets keys held down (the window lost the keyboard).
    void reset();

private:
    enum class Key { Play, Pause, Stop, Next, Previous, FastForward, Rewind };
    struct Held {
        std::shared_ptr<foundation::Timer> holdTimer;
        bool seeking = false;
    };
    MediaKeys() = default;
    static bool keyNamed(std::string_view name, Key& key);

    std::map<Key, Held> held_;
};

} // namespace media
