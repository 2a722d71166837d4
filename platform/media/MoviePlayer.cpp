/*
 * Drives one libmpv core per movie player. startEngine configures an isolated core with a software
 * renderer; control calls send asynchronous commands; the core's two callbacks post drainEvents
 * and renderFrame onto the main run loop through a weak reference. drainEvents turns engine events
 * into load-state, playback-state, duration and finish notifications, using loadRequested_,
 * loadPending_ and currentEntry_ to ignore events of a stream already replaced or stopped.
 * renderFrame paints each new frame into a pixel buffer and hands it to the MovieView. Destruction
 * unhooks the callbacks and frees the core on a background serial queue.
 */
#include "platform/media/MoviePlayer.h"
#include "platform/media/MpvLibrary.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/EngineOptions.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"


#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace media {

namespace {

// The protocols a stream may use: the web, and what the web runs on.
constexpr const char* kProtocolWhitelist = "http,https,tcp,tls";
// Frames wider than this are scaled down by the renderer.
constexpr std::int64_t kMaxFrameWidth = 1280;

// Ids of the observed properties; they return as reply_userdata, which lets drainEvents tell a
// duration change from a cache-pause change.
enum Reply : std::uint64_t { kDuration = 1, kPausedForCache = 2 };

// Players constructed and not yet destroyed, for liveCount.
std::atomic<std::size_t> gLive{0};

// Tearing an engine down waits for its threads: never on the main thread.
// The queue lives as long as the process.
foundation::DispatchQueue& releaseQueue()
{
    // The shared pointer is never deleted, so no static destructor tears the queue down at exit
    // while teardowns may still be queued.
    static auto* queue = new std::shared_ptr<foundation::DispatchQueue>(
        foundation::DispatchQueue::serial("media.movie-release"));
    return **queue;
}

// The lavf option that keeps every open, nested ones and redirects too, to
// the web's protocols.
void restrictProtocols(mpv_handle* handle, const char* option)
{
    // A one-entry node map {protocol_whitelist: the list above} built from locals; libmpv copies
    // option data during the call.
    mpv_node value;
    value.format = MPV_FORMAT_STRING;
    value.u.string = const_cast<char*>(kProtocolWhitelist);
    char* key = const_cast<char*>("protocol_whitelist");
    mpv_node_list list;
    list.num = 1;
    list.values = &value;
    list.keys = &key;
    mpv_node map;
    map.format = MPV_FORMAT_NODE_MAP;
    map.u.list = &list;
    if (mpvlib::api().set_option(handle, option, MPV_FORMAT_NODE, &map) < 0)
        DIAG("the video engine refused %s", option);
}

std::string describe(int error)
{
    // Three load failures get fixed messages; any other code gets libmpv's own error text inside
    // the parentheses.
    switch (error) {
    case MPV_ERROR_LOADING_FAILED: return "The video could not be loaded.";
    case MPV_ERROR_UNKNOWN_FORMAT: return "The video's format is not supported.";
    case MPV_ERROR_NOTHING_TO_PLAY: return "The video has nothing to play.";
    default: return std::string("The video could not be played (") + mpvlib::api().error_string(error) + ").";
    }
}

} // namespace

// --- the view ---

void MovieView::setFrameImage(std::shared_ptr<ui::Image> image)
{
    // Only non-null images count, so clearing the frame leaves framesShown unchanged.
    frame_ = std::move(image);
    if (frame_)
        ++framesShown_;
}

void MovieView::draw(ui::Canvas& canvas, const ui::Rect& rect)
{
    // The whole bounds are painted black first, so the bars around a fitted frame and the no-frame
    // state are black.
    canvas.fillRect(bounds(), ui::Color::black());
    if (!frame_)
        return;
    ui::ContentMode mode = ui::ContentMode::ScaleAspectFit;
    // ScaleAspectFit stays as the fallback for a mode outside the four listed.
    switch (scalingMode_) {
    case MovieScalingMode::None: mode = ui::ContentMode::Center; break;
    case MovieScalingMode::AspectFit: mode = ui::ContentMode::ScaleAspectFit; break;
    case MovieScalingMode::AspectFill: mode = ui::ContentMode::ScaleAspectFill; break;
    case MovieScalingMode::Fill: mode = ui::ContentMode::ScaleToFill; break;
    }
    canvas.save();
    // Clipping keeps a centred or aspect-filled frame larger than the view from drawing outside
    // it.
    canvas.clipRect(bounds());
    canvas.drawImage(*frame_, ui::ImageView::fittedRect(frame_->size(), bounds(), mode));
    canvas.restore();
}

// --- the engine ---

// The libmpv core of one player, its software renderer, and the hook through
// which both wake the main run loop. The hook is handed to libmpv as a plain
// pointer and freed only after the core is gone.
struct MoviePlayer::Engine {
    // Shared by both callbacks: the weak owner lets posted blocks find the player gone, and
    // renderQueued folds frame callbacks into one pending render.
    struct Waker {
        std::weak_ptr<MoviePlayer> owner;
        std::atomic<bool> renderQueued{false};
    };

    mpv_handle* handle = nullptr;
    mpv_render_context* render = nullptr;
    Waker* waker = nullptr;
    std::vector<unsigned char> pixels;

    // Runs on a libmpv thread, so it only posts; the drain itself happens on the main thread, if
    // the player still exists.
    static void wake(void* data)
    {
        auto* waker = static_cast<Waker*>(data);
        foundation::RunLoop::main().post([owner = waker->owner] {
            if (auto player = owner.lock())
                player->drainEvents();
        });
    }

    // A new frame is ready: one render at a time is queued on the main thread.
    static void frameReady(void* data)
    {
        auto* waker = static_cast<Waker*>(data);
        // exchange answers the old flag: with a render already queued, this callback adds nothing.
        if (waker->renderQueued.exchange(true))
            return;
        foundation::RunLoop::main().post([owner = waker->owner] {
            if (auto player = owner.lock())
                player->renderFrame();
        });
    }
};

std::shared_ptr<MoviePlayer> MoviePlayer::create()
{
    // The engine starts only once a shared_ptr owns the player, since the waker needs
    // weak_from_this, which is empty inside the constructor.
    std::shared_ptr<MoviePlayer> player(new MoviePlayer());
    player->startEngine();
    return player;
}

// The view exists even when the engine fails to start, so view() is never null.
MoviePlayer::MoviePlayer() : view_(ui::create<MovieView>()) { ++gLive; }

MoviePlayer::~MoviePlayer()
{
    --gLive;
    // No engine: startEngine failed and already destroyed its handle.
    if (!engine_)
        return;
    // Unhooked first, so no further wake or frame callback fires for a player going away.
    mpvlib::api().set_wakeup_callback(engine_->handle, nullptr, nullptr);
    if (engine_->render)
        mpvlib::api().render_context_set_update_callback(engine_->render, nullptr, nullptr);
    // Handles are captured by value because engine_ dies with this object; the renderer is freed
    // before the core, and the waker after both, once nothing can call back with it.
    releaseQueue().async([handle = engine_->handle, render = engine_->render, waker = engine_->waker] {
        if (render)
            mpvlib::api().render_context_free(render);
        mpvlib::api().terminate_destroy(handle);
        delete waker;
    });
}

std::size_t MoviePlayer::liveCount() { return gLive.load(); }

void MoviePlayer::startEngine()
{
    // On failure the player stays without an engine; isAvailable answers false and load reports an
    // error on a later turn.
    mpv_handle* handle = mpvlib::api().create();
    if (!handle) {
        DIAG("the video engine cannot start (it needs the C numeric locale)");
        return;
    }
    // Nothing of the user's: no configuration files, scripts, key bindings,
    // downloaders or saved positions. Pictures go to our renderer only.
    std::vector<std::pair<const char*, std::string>> options = isolatedEngineOptions();
    // "idle" and "pause" let the core exist without a file and open streams paused until play;
    // audio output and device come from the audio players' process-wide settings.
    options.insert(options.end(), {
        {"access-references", "no"},
        {"sid", "no"},
        {"hwdec", "no"},
        {"idle", "yes"},
        {"keep-open", "no"},
        {"pause", "yes"},
        {"vo", "libmpv"},
        {"ao", AudioPlayer::audioOutput()},
        {"audio-device", AudioPlayer::audioDevice().value_or("auto")},
        {"audio-client-name", "Zelvo"},
    });
    // A refused option ends startup rather than running half-configured.
    for (const auto& [name, value] : options) {
        if (mpvlib::api().set_option_string(handle, name, value.c_str()) < 0) {
            DIAG("the video engine refused the option %s=%s", name, value);
            mpvlib::api().terminate_destroy(handle);
            return;
        }
    }
    // Both the stream layer and the demuxer get the list, so nested opens by either stay on those
    // protocols.
    restrictProtocols(handle, "stream-lavf-o");
    restrictProtocols(handle, "demuxer-lavf-o");
    if (mpvlib::api().initialize(handle) < 0) {
        DIAG("the video engine did not start");
        mpvlib::api().terminate_destroy(handle);
        return;
    }

    // Only the software API is asked for; the list ends with the INVALID terminator.
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context* render = nullptr;
    if (mpvlib::api().render_context_create(&render, handle, params) < 0) {
        DIAG("the video engine has no software renderer");
        mpvlib::api().terminate_destroy(handle);
        return;
    }

    // Built only after every step succeeded, so a non-null engine_ always has a core and a
    // renderer.
    engine_ = std::make_unique<Engine>();
    engine_->handle = handle;
    engine_->render = render;
    // libmpv holds only a plain pointer, so the waker is a raw heap object freed by the destructor
    // after the core.
    engine_->waker = new Engine::Waker{weak_from_this(), {}};
    mpvlib::api().request_log_messages(handle, mpvlib::kEngineLogLevel);
    mpvlib::api().observe_property(handle, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpvlib::api().observe_property(handle, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    // Callbacks go in last, once engine_ holds everything they reach.
    mpvlib::api().set_wakeup_callback(handle, &Engine::wake, engine_->waker);
    mpvlib::api().render_context_set_update_callback(render, &Engine::frameReady, engine_->waker);
}

// --- control ---

void MoviePlayer::setContentURL(const std::string& url)
{
    url_ = url;
    duration_ = 0;
    fileLoaded_ = false;
    buffering_ = false;
    finished_ = false;
    updateLoadState(MovieLoadStateUnknown);
    // A stream under way gives way at once.
    if (loadRequested_)
        load();
}

void MoviePlayer::load()
{
    finished_ = false;
    // A non-web URL or no engine fails without libmpv; loadRequested_ stays false, so a later play
    // or prepareToPlay tries again.
    if (!foundation::isWebURL(url_) || !engine_) {
        loadRequested_ = false;
        // Told on a later turn, as a failed stream would be.
        auto weak = weak_from_this();
        const bool web = foundation::isWebURL(url_);
        // A zero delay still defers the finish to a later turn, as an engine failure would be; the
        // weak pointer drops it if the player goes first.
        foundation::performAfterDelay(0, [weak, web] {
            if (auto self = weak.lock())
                self->finish(MovieFinishReason::PlaybackError,
                             std::make_shared<MovieError>(
                                 MPV_ERROR_LOADING_FAILED,
                                 web ? "The video engine is not available." : "Only http and https videos play."));
        });
        return;
    }
    loadRequested_ = true;
    // Until this stream's START_FILE arrives, events belong to the stream it replaces.
    loadPending_ = true;
    const char* command[] = {"loadfile", url_.c_str(), "replace", nullptr};
    mpvlib::api().command_async(engine_->handle, 0, command);
}

void MoviePlayer::prepareToPlay()
{
    if (!loadRequested_)
        load();
}

void MoviePlayer::play()
{
    wantsPlay_ = true;
    // Unpausing before loading makes the core open the stream already playing.
    if (engine_)
        mpvlib::api().set_property_string(engine_->handle, "pause", "no");
    if (!loadRequested_)
        load();
    updatePlaybackState(MoviePlaybackState::Playing);
}

void MoviePlayer::pause()
{
    wantsPlay_ = false;
    if (engine_)
        mpvlib::api().set_property_string(engine_->handle, "pause", "yes");
    updatePlaybackState(MoviePlaybackState::Paused);
}

void MoviePlayer::stop()
{
    wantsPlay_ = false;
    // Only a stream handed over and not yet finished posts UserExited: a second stop, or a stop
    // after the end, posts nothing.
    const bool active = loadRequested_ && !finished_;
    if (engine_ && loadRequested_) {
        const char* command[] = {"stop", nullptr};
        mpvlib::api().command_async(engine_->handle, 0, command);
    }
    // Cleared after the stop command is sent, so its END_FILE is ignored by drainEvents.
    loadRequested_ = false;
    loadPending_ = false;
    fileLoaded_ = false;
    updateLoadState(MovieLoadStateUnknown);
    updatePlaybackState(MoviePlaybackState::Stopped);
    if (active)
        finish(MovieFinishReason::UserExited, nullptr);
}

double MoviePlayer::currentPlaybackTime() const
{
    double seconds = 0;
    // Answers 0 before FILE_LOADED and whenever time-pos cannot be read.
    if (engine_ && fileLoaded_ && mpvlib::api().get_property(engine_->handle, "time-pos", MPV_FORMAT_DOUBLE, &seconds) >= 0)
        return seconds;
    return 0;
}

void MoviePlayer::setCurrentPlaybackTime(double seconds)
{
    // A seek before the file loaded is dropped, not queued.
    if (!engine_ || !fileLoaded_)
        return;
    // Negative targets clamp to 0: -3.5 becomes "0.000000" through to_string.
    const std::string target = std::to_string(std::max(0.0, seconds));
    const char* command[] = {"seek", target.c_str(), "absolute", nullptr};
    mpvlib::api().command_async(engine_->handle, 0, command);
}

// --- events ---

void MoviePlayer::drainEvents()
{
    if (!engine_)
        return;
    // Only events of this turn: a busy engine cannot hold the main thread.
    for (int budget = 256; budget > 0; --budget) {
        // A zero timeout never blocks; after 256 events the loop ends and the wake below posts
        // another drain.
        mpv_event* event = mpvlib::api().wait_event(engine_->handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            return;
        switch (event->event_id) {
        case MPV_EVENT_LOG_MESSAGE:
            mpvlib::logEngineMessage(*static_cast<mpv_event_log_message*>(event->data));
            break;
        case MPV_EVENT_START_FILE: {
            const auto* start = static_cast<mpv_event_start_file*>(event->data);
            // Only the first START_FILE after a load records the entry id that END_FILE is matched
            // against.
            if (loadPending_) {
                loadPending_ = false;
                currentEntry_ = start->playlist_entry_id;
            }
            break;
        }
        case MPV_EVENT_FILE_LOADED:
            // A FILE_LOADED before this stream's start, or after stop, belongs to another stream.
            if (loadPending_ || !loadRequested_)
                break;
            fileLoaded_ = true;
            // A cache that paused before loading finished opens the stream as stalled.
            updateLoadState(buffering_ ? MovieLoadStateStalled : MovieLoadStatePlayable | MovieLoadStatePlaythroughOK);
            break;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<mpv_event_end_file*>(event->data);
            // The end of a stream given up for another, or stopped: not ours to tell.
            if (loadPending_ || !loadRequested_ || end->playlist_entry_id != currentEntry_)
                break;
            // Other end reasons post nothing here.
            if (end->reason == MPV_END_FILE_REASON_EOF) {
                fileLoaded_ = false;
                updatePlaybackState(MoviePlaybackState::Stopped);
                finish(MovieFinishReason::PlaybackEnded, nullptr);
            } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
                fileLoaded_ = false;
                updateLoadState(MovieLoadStateUnknown);
                updatePlaybackState(MoviePlaybackState::Stopped);
                finish(MovieFinishReason::PlaybackError, std::make_shared<MovieError>(end->error, describe(end->error)));
            }
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* property = static_cast<mpv_event_property*>(event->data);
            if (event->reply_userdata == kDuration && property->format == MPV_FORMAT_DOUBLE) {
                const double seconds = *static_cast<double*>(property->data);
                // Only the first positive duration of the current stream counts; setContentURL
                // resets duration_ to 0, so each stream posts it at most once.
                if (seconds > 0 && duration_ == 0 && loadRequested_ && !loadPending_) {
                    duration_ = seconds;
                    post(kMovieDurationAvailableNotification);
                }
            } else if (event->reply_userdata == kPausedForCache && property->format == MPV_FORMAT_FLAG) {
                // libmpv hands a flag as an int; the load state follows it only once the file has
                // loaded.
                buffering_ = *static_cast<int*>(property->data) != 0;
                if (fileLoaded_)
                    updateLoadState(buffering_ ? MovieLoadStateStalled
                                               : MovieLoadStatePlayable | MovieLoadStatePlaythroughOK);
            }
            break;
        }
        default: break;
        }
    }
    // More are waiting: on the next turn.
    Engine::wake(engine_->waker);
}

void MoviePlayer::renderFrame()
{
    if (!engine_ || !engine_->render)
        return;
    // Cleared before rendering, so a frame arriving meanwhile queues another render.
    engine_->waker->renderQueued = false;
    // Update bits other than a new frame render nothing.
    if (!(mpvlib::api().render_context_update(engine_->render) & MPV_RENDER_UPDATE_FRAME))
        return;
    std::int64_t width = 0, height = 0;
    mpvlib::api().get_property(engine_->handle, "dwidth", MPV_FORMAT_INT64, &width);
    mpvlib::api().get_property(engine_->handle, "dheight", MPV_FORMAT_INT64, &height);
    if (width <= 0 || height <= 0)
        return;
    // Scaled keeping the aspect, multiplying first for integer precision: 1920x1080 becomes
    // 1280x720 (1080*1280/1920).
    if (width > kMaxFrameWidth) {
        height = height * kMaxFrameWidth / width;
        width = kMaxFrameWidth;
    }
    int size[2] = {static_cast<int>(width), static_cast<int>(height)};
    // Four bytes per pixel, rows packed: 1280 wide gives a stride of 5120.
    std::size_t stride = static_cast<std::size_t>(width) * 4;
    // Resized and zeroed on each frame, so a change of size needs nothing more.
    engine_->pixels.assign(stride * static_cast<std::size_t>(height), 0);
    // The renderer's "bgr0" bytes are the canvas's native 32-bit pixels on
    // little-endian machines, "0rgb" on big-endian ones.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const char* format = "0rgb";
    const std::size_t alphaByte = 0;
#else
    const char* format = "bgr0";
    const std::size_t alphaByte = 3;
#endif
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>(format)},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, engine_->pixels.data()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpvlib::api().render_context_render(engine_->render, params) < 0)
        return;
    // The renderer's fourth byte is padding, not alpha; setting it to 0xFF makes each pixel opaque
    // for fromARGB.
    for (std::size_t i = alphaByte; i < engine_->pixels.size(); i += 4)
        engine_->pixels[i] = 0xFF;
    view_->setFrameImage(ui::Image::fromARGB(size[0], size[1], static_cast<int>(stride), engine_->pixels.data()));
}

void MoviePlayer::updateLoadState(unsigned state)
{
    // Equal states post nothing, so repeated cache flags send no duplicate notifications.
    if (state == loadState_)
        return;
    loadState_ = state;
    post(kMoviePlayerLoadStateDidChangeNotification);
}

void MoviePlayer::updatePlaybackState(MoviePlaybackState state)
{
    if (state == playbackState_)
        return;
    playbackState_ = state;
    post(kMoviePlayerPlaybackStateDidChangeNotification);
}

void MoviePlayer::finish(MovieFinishReason reason, std::shared_ptr<MovieError> error)
{
    // At most one finish per stream; setContentURL, load and finishForTesting clear the flag.
    if (finished_)
        return;
    finished_ = true;
    foundation::Dictionary info;
    // The reason travels as its integer: 0 ended, 1 error, 2 user exited.
    info[kMoviePlayerPlaybackDidFinishReasonKey] = foundation::Value(static_cast<std::int64_t>(reason));
    if (error)
        info[kMoviePlayerErrorKey] = foundation::Value(std::move(error));
    post(kMoviePlayerPlaybackDidFinishNotification, std::move(info));
}

void MoviePlayer::post(const char* name, foundation::Dictionary userInfo)
{
    // Observers may let go of the player meanwhile.
    auto self = shared_from_this();
    foundation::NotificationCenter::defaultCenter().post(name, self, std::move(userInfo));
}

void MoviePlayer::setLoadStateForTesting(unsigned state) { updateLoadState(state); }

void MoviePlayer::finishForTesting(MovieFinishReason reason, std::shared_ptr<MovieError> error)
{
    // Clearing the flag lets a test post a finish even after one was already posted.
    finished_ = false;
    finish(reason, std::move(error));
}

} // namespace media
