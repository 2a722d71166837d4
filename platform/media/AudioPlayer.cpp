#include "platform/media/AudioPlayer.h"
#include "platform/media/MpvLibrary.h"
#include "platform/media/EngineOptions.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/SoundServer.h"


#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>

namespace media {

namespace {

// Tried in order; the last one always opens, so a machine without sound
// still plays (silently) instead of failing every track. Only outputs the
// machine has are tried: probing absent ones makes their libraries write to
// standard error each time a track opens.
std::string defaultAudioOutput()
{
    if (soundServerAddress())
        return "pulse,alsa,null";
    std::string runtime;
    if (const char* folder = std::getenv("XDG_RUNTIME_DIR"); folder && *folder)
        runtime = folder;
    struct stat info {};
    if (!runtime.empty() && ::stat((runtime + "/pipewire-0").c_str(), &info) == 0)
        return "pipewire,alsa,null";
    // Sound cards without a server.
    std::ifstream cards("/proc/asound/cards");
    std::string first;
    if (cards && std::getline(cards, first) && first.find("no soundcards") == std::string::npos && !first.empty())
        return "alsa,null";
    return "null";
}
// How long opening a file may take before it counts as undecodable.
constexpr double kOpenTimeoutSeconds = 10.0;
constexpr std::uint64_t kEofReachedReply = 1;

std::mutex& outputMutex()
{
    static std::mutex m;
    return m;
}

std::optional<std::string>& outputOverride()
{
    static std::optional<std::string> output;
    return output;
}

std::optional<std::string>& deviceChoice()
{
    static std::optional<std::string> device;
    return device;
}

// Players alive now, for the audio session's interruptions. Main thread only.
std::vector<std::weak_ptr<AudioPlayer>>& registry()
{
    static std::vector<std::weak_ptr<AudioPlayer>> players;
    return players;
}

// Tearing an engine down waits for its audio output to close: never on the
// main thread. The queue lives as long as the process.
foundation::DispatchQueue& releaseQueue()
{
    static auto* queue = new std::shared_ptr<foundation::DispatchQueue>(
        foundation::DispatchQueue::serial("media.audio-release"));
    return **queue;
}

// Text the engine takes as it stands, not as a property expansion.
std::string literalText(const std::string& text)
{
    std::string literal;
    for (char c : text) {
        if (c == '$')
            literal += '$';
        literal += c;
    }
    return literal;
}

bool setOption(mpv_handle* handle, const char* name, const std::string& value)
{
    return mpvlib::api().set_option_string(handle, name, value.c_str()) >= 0;
}

std::string format(const char* fmt, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, value);
    return buffer;
}

} // namespace

// The libmpv core of one player and the hook through which it wakes the
// main run loop. The hook is handed to libmpv as a plain pointer; it stays
// valid until the callback is unset in the player's destructor.
struct AudioPlayer::Engine {
    struct Waker {
        std::weak_ptr<AudioPlayer> owner;
    };

    mpv_handle* handle = nullptr;
    Waker* waker = nullptr;

    // Called by libmpv on its own threads when events are waiting: the
    // events are read on the main thread. Every wake-up posts its own drain
    // (they are few: a handful per file and per seek), so a drain dropped
    // with the run loop's queue never leaves events stranded.
    static void wake(void* data)
    {
        auto* waker = static_cast<Waker*>(data);
        foundation::RunLoop::main().post([owner = waker->owner] {
            if (auto player = owner.lock())
                player->drainEvents();
        });
    }
};

void AudioPlayer::setAudioOutput(std::optional<std::string> output)
{
    std::lock_guard lock(outputMutex());
    outputOverride() = std::move(output);
}

std::string AudioPlayer::audioOutput()
{
    {
        std::lock_guard lock(outputMutex());
        if (outputOverride())
            return *outputOverride();
    }
    if (const char* env = std::getenv("ZELVO_AUDIO_OUTPUT"); env && *env)
        return env;
    return defaultAudioOutput();
}

bool AudioPlayer::playsSilently()
{
    {
        std::lock_guard lock(outputMutex());
        if (outputOverride())
            return false;
    }
    if (const char* env = std::getenv("ZELVO_AUDIO_OUTPUT"); env && *env)
        return false;
    return defaultAudioOutput() == "null";
}

void AudioPlayer::setAudioDevice(std::optional<std::string> device)
{
    {
        std::lock_guard lock(outputMutex());
        deviceChoice() = device;
    }
    const std::string value = device.value_or("auto");
    for (const auto& player : livePlayers())
        if (player->engine_ && player->engine_->handle)
            mpvlib::api().set_property_string(player->engine_->handle, "audio-device", value.c_str());
}

std::optional<std::string> AudioPlayer::audioDevice()
{
    std::lock_guard lock(outputMutex());
    return deviceChoice();
}

std::size_t AudioPlayer::liveCount() { return livePlayers().size(); }

std::vector<std::shared_ptr<AudioPlayer>> AudioPlayer::livePlayers()
{
    auto& all = registry();
    std::erase_if(all, [](const std::weak_ptr<AudioPlayer>& weak) { return weak.expired(); });
    std::vector<std::shared_ptr<AudioPlayer>> live;
    for (const auto& weak : all)
        if (auto player = weak.lock())
            live.push_back(std::move(player));
    return live;
}

std::shared_ptr<AudioPlayer> AudioPlayer::withContentsOfFile(const std::string& path, AudioPlayerError* error,
                                                             const std::string& streamName)
{
    auto fail = [&](AudioPlayerError::Code code, std::string description) -> std::shared_ptr<AudioPlayer> {
        if (error)
            *error = {code, std::move(description)};
        return nullptr;
    };
    if (path.empty())
        return fail(AudioPlayerError::Code::NoFile, "No file was named");
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fail(AudioPlayerError::Code::NoFile, "No such file: " + path);
    if (!S_ISREG(info.st_mode))
        return fail(AudioPlayerError::Code::NoFile, "Not a file: " + path);

    mpv_handle* handle = mpvlib::api().create();
    if (!handle)
        return fail(AudioPlayerError::Code::EngineFailed,
                    "The audio engine cannot start (it needs the C numeric locale)");
    // The engine's messages go to the log; the last error it gave is the
    // reason a failure names.
    std::string lastError;
    auto takeMessage = [&](const mpv_event* event) {
        auto* message = static_cast<const mpv_event_log_message*>(event->data);
        mpvlib::logEngineMessage(*message);
        if (message->log_level > MPV_LOG_LEVEL_ERROR)
            return;
        lastError = message->text ? message->text : "";
        while (!lastError.empty() && (lastError.back() == '\n' || lastError.back() == ' '))
            lastError.pop_back();
    };
    // How far the engine got with the file. Until it is idle again it may
    // still talk about the file: it says why it refused one only after it
    // has reported the file's end.
    enum class FileState { None, Open, Ended };
    FileState file = FileState::None;
    std::chrono::steady_clock::time_point deadline{};
    auto destroy = [&] {
        // Every word the engine says about the file reaches the log before
        // the player reports the failure: once handed a file, the engine is
        // brought back to idle first (a stuck one no longer than the open
        // may take), then what waits in its queues is taken. Its report of
        // idling comes after everything it did with the file; one from
        // before the file came ahead of the file's start and was taken.
        if (file == FileState::Open) {
            const char* stop[] = {"stop", nullptr};
            if (mpvlib::api().command(handle, stop) < 0)
                file = FileState::None;
        }
        while (file != FileState::None) {
            const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            mpv_event* event = mpvlib::api().wait_event(handle, left);
            if (event->event_id == MPV_EVENT_LOG_MESSAGE)
                takeMessage(event);
            else if (event->event_id == MPV_EVENT_IDLE || event->event_id == MPV_EVENT_SHUTDOWN
                     || event->event_id == MPV_EVENT_NONE)
                break;
        }
        // Its messages wait in a queue of their own, behind the events.
        for (mpv_event* event = mpvlib::api().wait_event(handle, 0); event->event_id != MPV_EVENT_NONE;
             event = mpvlib::api().wait_event(handle, 0))
            if (event->event_id == MPV_EVENT_LOG_MESSAGE)
                takeMessage(event);
        mpvlib::api().terminate_destroy(handle);
    };

    // Nothing of the user's: no configuration files, scripts, key bindings,
    // downloaders or saved positions. Audio only, paused at the start, and
    // the file stays open at its end so the position can still be read.
    std::vector<std::pair<const char*, std::string>> options = isolatedEngineOptions();
    options.insert(options.end(), {
        {"vid", "no"},
        {"sid", "no"},
        {"audio-display", "no"},
        {"idle", "yes"},
        {"keep-open", "yes"},
        {"pause", "yes"},
        {"hr-seek", "yes"},
        {"audio-client-name", "Zelvo"},
        // The stream's name at the sound server (the engine's own would be
        // the file's name and its own); literal text, "$" doubled.
        {"title", literalText(streamName.empty() ? std::string("Zelvo") : streamName + " - Zelvo")},
        {"ao", audioOutput()},
        {"audio-device", audioDevice().value_or("auto")},
    });
    if (playsSilently()) {
        static std::once_flag told;
        std::call_once(told, [] {
            foundation::Log::write("Media: this computer has no audio output; music plays without sound");
        });
    }
    for (const auto& [name, value] : options) {
        if (!setOption(handle, name, value)) {
            destroy();
            return fail(AudioPlayerError::Code::EngineFailed,
                        std::string("The audio engine refused the option ") + name + "=" + value);
        }
    }
    if (mpvlib::api().initialize(handle) < 0) {
        destroy();
        return fail(AudioPlayerError::Code::EngineFailed, "The audio engine did not start");
    }
    mpvlib::api().request_log_messages(handle, mpvlib::kEngineLogLevel);
    mpvlib::api().observe_property(handle, kEofReachedReply, "eof-reached", MPV_FORMAT_FLAG);

    const char* load[] = {"loadfile", path.c_str(), "replace", nullptr};
    if (mpvlib::api().command(handle, load) < 0) {
        destroy();
        return fail(AudioPlayerError::Code::EngineFailed, "The audio engine did not take the file " + path);
    }
    file = FileState::Open;

    // Synchronously: the file is probed and opened, or it is not.
    deadline = std::chrono::steady_clock::now()
               + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(kOpenTimeoutSeconds));
    bool loaded = false;
    while (!loaded) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            destroy();
            return fail(AudioPlayerError::Code::NotDecodable, "Opening " + path + " took too long");
        }
        mpv_event* event = mpvlib::api().wait_event(handle, left);
        switch (event->event_id) {
        case MPV_EVENT_FILE_LOADED:
            loaded = true;
            break;
        case MPV_EVENT_LOG_MESSAGE:
            takeMessage(event);
            break;
        case MPV_EVENT_END_FILE: {
            auto* end = static_cast<mpv_event_end_file*>(event->data);
            std::string why = end->error < 0 ? mpvlib::api().error_string(end->error) : "it holds nothing to play";
            // The engine's reason comes after the end: heard out first.
            file = FileState::Ended;
            destroy();
            if (!lastError.empty())
                why += " (" + lastError + ")";
            return fail(AudioPlayerError::Code::NotDecodable, "Cannot play " + path + ": " + why);
        }
        case MPV_EVENT_SHUTDOWN:
            file = FileState::None;
            destroy();
            return fail(AudioPlayerError::Code::EngineFailed, "The audio engine stopped while opening " + path);
        default:
            break;
        }
    }
    std::int64_t audioTrack = -1;
    if (mpvlib::api().get_property(handle, "current-tracks/audio/id", MPV_FORMAT_INT64, &audioTrack) < 0 || audioTrack < 0) {
        destroy();
        return fail(AudioPlayerError::Code::NotDecodable, "Cannot play " + path + ": it holds no audio");
    }
    double duration = 0;
    if (mpvlib::api().get_property(handle, "duration", MPV_FORMAT_DOUBLE, &duration) < 0 || !std::isfinite(duration)
        || duration < 0)
        duration = 0;

    auto player = std::shared_ptr<AudioPlayer>(new AudioPlayer());
    player->path_ = path;
    player->duration_ = duration;
    player->engine_ = std::make_unique<Engine>();
    player->engine_->handle = handle;
    player->engine_->waker = new Engine::Waker{player};
    registry().push_back(player);
    mpvlib::api().set_wakeup_callback(handle, &Engine::wake, player->engine_->waker);
    // Events that came in while the file opened wait in the queue already.
    Engine::wake(player->engine_->waker);
    return player;
}

AudioPlayer::~AudioPlayer()
{
    if (!engine_ || !engine_->handle)
        return;
    mpv_handle* handle = engine_->handle;
    // After this no wake-up reaches the player; the ones already posted find
    // it gone and are dropped.
    mpvlib::api().set_wakeup_callback(handle, nullptr, nullptr);
    delete engine_->waker;
    engine_->waker = nullptr;
    const char* stop[] = {"stop", nullptr};
    mpvlib::api().command_async(handle, 0, stop);
    releaseQueue().async([handle] { mpvlib::api().terminate_destroy(handle); });
}

bool AudioPlayer::prepareToPlay() { return true; }

void AudioPlayer::setPaused(bool paused)
{
    int flag = paused ? 1 : 0;
    mpvlib::api().set_property(engine_->handle, "pause", MPV_FORMAT_FLAG, &flag);
}

void AudioPlayer::seekEngine(double seconds)
{
    const std::string target = format("%.6f", seconds);
    const char* seek[] = {"seek", target.c_str(), "absolute+exact", nullptr};
    mpvlib::api().command(engine_->handle, seek);
}

bool AudioPlayer::play()
{
    if (atEnd_) {
        atEnd_ = false;
        pendingTime_ = 0;
        seekArrived_ = false;
        seekEngine(0);
    }
    heldTime_.reset();
    // A place sought while paused was reached already: from now on the
    // engine's position runs on from there.
    if (pendingTime_ && seekArrived_)
        pendingTime_.reset();
    interrupted_ = false;
    setPaused(false);
    playing_ = true;
    return true;
}

void AudioPlayer::pause()
{
    if (playing_)
        heldTime_ = currentTime();
    setPaused(true);
    playing_ = false;
}

void AudioPlayer::stop() { pause(); }

double AudioPlayer::currentTime() const
{
    if (pendingTime_)
        return *pendingTime_;
    if (atEnd_)
        return duration_;
    if (heldTime_ && !playing_)
        return *heldTime_;
    double position = 0;
    if (mpvlib::api().get_property(engine_->handle, "time-pos", MPV_FORMAT_DOUBLE, &position) >= 0 && std::isfinite(position))
        lastTime_ = std::clamp(position, 0.0, std::max(duration_, 0.0));
    return lastTime_;
}

void AudioPlayer::setCurrentTime(double seconds)
{
    if (!std::isfinite(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, 0.0, std::max(duration_, 0.0));
    pendingTime_ = seconds;
    seekArrived_ = false;
    heldTime_.reset();
    lastTime_ = seconds;
    atEnd_ = false;
    seekEngine(seconds);
}

void AudioPlayer::drainEvents()
{
    for (;;) {
        mpv_event* event = mpvlib::api().wait_event(engine_->handle, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(event);
    }
}

namespace {

// Runs `call` with the player's delegate on a later turn, unless the player
// is gone by then (released or replaced: its events are dropped).
void tellDelegate(const std::shared_ptr<AudioPlayer>& player,
                  std::function<void(AudioPlayerDelegate&, AudioPlayer&)> call)
{
    foundation::RunLoop::main().post([weak = std::weak_ptr<AudioPlayer>(player), call = std::move(call)] {
        auto player = weak.lock();
        auto delegate = player ? player->delegate() : nullptr;
        if (delegate)
            call(*delegate, *player);
    });
}

} // namespace

void AudioPlayer::reachedEnd()
{
    if (atEnd_)
        return;
    atEnd_ = true;
    pendingTime_.reset();
    lastTime_ = duration_;
    if (!playing_)
        return;
    playing_ = false;
    // Paused at the end, so a later `play` starts from the top.
    setPaused(true);
    tellDelegate(shared_from_this(),
                 [](AudioPlayerDelegate& delegate, AudioPlayer& player) { delegate.audioPlayerDidFinishPlaying(player, true); });
}

void AudioPlayer::handleEvent(const void* raw)
{
    const auto* event = static_cast<const mpv_event*>(raw);
    switch (event->event_id) {
    case MPV_EVENT_LOG_MESSAGE:
        mpvlib::logEngineMessage(*static_cast<const mpv_event_log_message*>(event->data));
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<const mpv_event_property*>(event->data);
        if (event->reply_userdata == kEofReachedReply && property->format == MPV_FORMAT_FLAG && property->data
            && *static_cast<const int*>(property->data))
            reachedEnd();
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART: {
        // Playing, the position runs on from the place sought; paused, the
        // engine reports it less what its output has buffered, so the place
        // set is what a paused player answers until it plays.
        decodedAudio_ = true;
        seekArrived_ = true;
        if (playing_)
            pendingTime_.reset();
        break;
    }
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event->data);
        if (end->reason == MPV_END_FILE_REASON_EOF) {
            reachedEnd();
        } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
            const bool wasPlaying = playing_;
            playing_ = false;
            if (wasPlaying || end->error < 0) {
                std::string description = "Cannot go on playing " + path_ + ": " + mpvlib::api().error_string(end->error);
                tellDelegate(shared_from_this(), [description](AudioPlayerDelegate& delegate, AudioPlayer& player) {
                    delegate.audioPlayerDecodeErrorDidOccur(player, description);
                });
            }
        }
        break;
    }
    default:
        break;
    }
}

void AudioPlayer::interruptionBegan()
{
    if (!playing_)
        return;
    pause();
    interrupted_ = true;
    tellDelegate(shared_from_this(),
                 [](AudioPlayerDelegate& delegate, AudioPlayer& player) { delegate.audioPlayerBeginInterruption(player); });
}

void AudioPlayer::interruptionEnded(unsigned options)
{
    if (!interrupted_)
        return;
    interrupted_ = false;
    tellDelegate(shared_from_this(), [options](AudioPlayerDelegate& delegate, AudioPlayer& player) {
        delegate.audioPlayerEndInterruption(player, options);
    });
}

} // namespace media
