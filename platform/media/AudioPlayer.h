#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

class AudioPlayer;

// What an audio player tells the object that plays it. Every call arrives
// on the main thread, from a later turn of the main run loop than the one
// that caused it.
class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    // The track played to its natural end (never after pause, stop, a
    // release or a replacement).
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) {}
    // The file could no longer be decoded while it played; playback stopped.
    virtual void audioPlayerDecodeErrorDidOccur(AudioPlayer& player, const std::string& description) {}
    // The audio session was interrupted: the player has already paused.
    virtual void audioPlayerBeginInterruption(AudioPlayer& player) {}
    // The interruption is over; `options` is 1 when playback should resume.
    virtual void audioPlayerEndInterruption(AudioPlayer& player, unsigned options) {}
};

// Why a player could not be made.
struct AudioPlayerError {
    enum class Code { NoFile, NotDecodable, EngineFailed };
    Code code = Code::NoFile;
    std::string description;
};

// One audio file from the local disk, played by its own libmpv core.
//
// Made synchronously: `withContentsOfFile` opens and probes the file (the
// format comes from its bytes, never from its name) and fails for a missing
// file, a file that holds no decodable audio or an engine that cannot
// start. The duration is known once it is made. The player starts paused at
// 0; `play` starts it, `pause` and `stop` hold it where it is (stop keeps
// the position). `currentTime` reads back a value set at once, even before
// the engine got there; values are kept within 0 and the duration.
//
// Releasing the player (dropping the last reference) ends its playback at
// once and drops every event it had not delivered yet; the engine is torn
// down on a thread of its own. Main thread only.
//
// The engine loads no user configuration, scripts or input bindings and
// fetches nothing from the network. Which audio output it uses is a
// process-wide setting (`setAudioOutput`, or the environment variable
// ZELVO_AUDIO_OUTPUT, e.g. "null" in tests); by default the desktop's
// sound servers are tried and a machine without sound plays silently.
class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    // Nothing when the file cannot be played; `error` then says why.
    // `streamName` is what the sound server shows for the stream beside the
    // app's name ("Zelvo"): the item's title; empty shows the app's name.
    static std::shared_ptr<AudioPlayer> withContentsOfFile(const std::string& path,
                                                           AudioPlayerError* error = nullptr,
                                                           const std::string& streamName = {});
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    const std::string& path() const { return path_; }

    void setDelegate(std::weak_ptr<AudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<AudioPlayerDelegate> delegate() const { return delegate_.lock(); }

    // The file is decoded ahead when it is made: answers true.
    bool prepareToPlay();
    // From where it stands (from the start again after a natural end).
    bool play();
    void pause();
    // As pause: the position is kept.
    void stop();
    bool isPlaying() const { return playing_; }

    // Seconds.
    double duration() const { return duration_; }
    double currentTime() const;
    void setCurrentTime(double seconds);

    // The engine has decoded the first audio of the file (or of the place
    // last sought to) and can play it out.
    bool hasDecodedAudio() const { return decodedAudio_; }

    // --- process-wide ---
    // The libmpv audio output ("null", "pulse", a list "pipewire,alsa"...);
    // nothing: the environment's ZELVO_AUDIO_OUTPUT, else the outputs this
    // machine has (its sound server, else its sound cards, else none), so
    // the engine never tries, and its libraries never complain about,
    // outputs that are not there.
    static void setAudioOutput(std::optional<std::string> output);
    static std::string audioOutput();
    // No output was set and this machine has none to play through: players
    // play in silence (said once in the log, at the first player).
    static bool playsSilently();
    // The engine's audio device ("pulse/<output>"), for the players playing
    // now and those made later; nothing: the output's default.
    static void setAudioDevice(std::optional<std::string> device);
    static std::optional<std::string> audioDevice();
    // Players alive now (tests, the audio session).
    static std::size_t liveCount();

private:
    friend class AudioSession;
    struct Engine;
    AudioPlayer() = default;

    void drainEvents();
    void handleEvent(const void* event);
    void seekEngine(double seconds);
    void setPaused(bool paused);
    void reachedEnd();
    // The audio session's interruptions.
    void interruptionBegan();
    void interruptionEnded(unsigned options);
    static std::vector<std::shared_ptr<AudioPlayer>> livePlayers();

    std::string path_;
    std::unique_ptr<Engine> engine_;
    std::weak_ptr<AudioPlayerDelegate> delegate_;
    double duration_ = 0;
    bool playing_ = false;
    bool atEnd_ = false;
    bool interrupted_ = false;
    bool decodedAudio_ = false;
    // The place last sought, answered until the engine has got there.
    std::optional<double> pendingTime_;
    bool seekArrived_ = false;
    // Where a player that does not play stands (the engine may still move a
    // few milliseconds after a pause).
    std::optional<double> heldTime_ = 0.0;
    mutable double lastTime_ = 0;
};

} // namespace media
