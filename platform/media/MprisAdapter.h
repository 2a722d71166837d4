#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace media {

// The now-playing centre and the remote commands on the desktop's session
// bus, as an MPRIS player (org.mpris.MediaPlayer2 and its .Player
// interface at /org/mpris/MediaPlayer2), so media keys handled by the
// desktop and its sound panels show the track and drive the player.
//
//   Metadata        mpris:trackid, xesam:title, xesam:artist (a list),
//                   mpris:length (microseconds), mpris:artUrl (file://);
//                   an item keeps its track id for the whole run (from its
//                   persistent id when it has one, else from its title,
//                   artist and length), however often it plays
//   PlaybackStatus  "Playing" at a rate of 0.5 or more, "Paused" below,
//                   "Stopped" when nothing is playing
//   Position        the elapsed time, running on while playing; read (also
//                   in GetAll), never signalled
//   Seeked          after every seek by the user, and whenever the elapsed
//                   time jumps by more than a second
//   Play, Pause, PlayPause, Stop, Next, Previous
//                   remote commands to the player; Play while playing and
//                   Pause while paused do nothing
//   Seek, SetPosition
//                   the ChangePlaybackPosition remote command with the new
//                   position: Seek from the current position (before the
//                   start: the start; past the end: Next), SetPosition
//                   only for the track id of the item loaded and a
//                   position within it; the player's seek is then
//                   announced with Seeked
//   CanSeek, CanPlay, CanPause, CanGoNext, CanGoPrevious
//                   while something is loaded; CanControl true
//
// The bus runs on a thread of its own: method calls are answered there and
// handed to the main run loop as remote commands; property reads answer
// from the last state the main thread published. Without a session bus no
// adapter is made and nothing is reported as an error.
class MprisAdapter {
public:
    struct Options {
        // Well-known name: "org.mpris.MediaPlayer2." + this; when it is
        // taken, ".instance<pid>" is added.
        std::string busNameSuffix = "zelvo";
        std::string identity = "Zelvo";
        std::string desktopEntry = "zelvo";
        // Follow the process-wide now-playing centre (tests may publish
        // by hand instead).
        bool followNowPlayingCenter = true;
    };

    // Connects to the session bus named by the environment. Nothing when
    // there is none (or it refuses the player).
    static std::unique_ptr<MprisAdapter> startOnSessionBus(const Options& options);
    static std::unique_ptr<MprisAdapter> startOnSessionBus() { return startOnSessionBus(Options{}); }
    ~MprisAdapter();
    MprisAdapter(const MprisAdapter&) = delete;
    MprisAdapter& operator=(const MprisAdapter&) = delete;

    // The well-known name it owns on the bus.
    const std::string& busName() const;

    // Main thread: what plays now, as the now-playing centre holds it
    // (nothing: stopped). Listeners on the bus hear what changed; `seeked`:
    // the user moved the position, which is announced with Seeked.
    void publish(const std::optional<foundation::Dictionary>& info, bool seeked = false);

    struct Impl;

private:
    explicit MprisAdapter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    int observer_ = 0;
};

} // namespace media
