#pragma once

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class Image;
}

namespace media {

// Notifications of a movie player, posted on the main thread with the
// player as object.
inline constexpr const char* kMoviePlayerLoadStateDidChangeNotification = "MoviePlayerLoadStateDidChange";
inline constexpr const char* kMovieDurationAvailableNotification = "MovieDurationAvailable";
inline constexpr const char* kMoviePlayerPlaybackStateDidChangeNotification = "MoviePlayerPlaybackStateDidChange";
inline constexpr const char* kMoviePlayerPlaybackDidFinishNotification = "MoviePlayerPlaybackDidFinish";
// User info of the finish: the reason (an integer of MovieFinishReason) and,
// for an error, the MovieError object.
inline constexpr const char* kMoviePlayerPlaybackDidFinishReasonKey = "MoviePlayerPlaybackDidFinishReason";
inline constexpr const char* kMoviePlayerErrorKey = "error";

// Bits of the load state.
enum MovieLoadState : unsigned {
    MovieLoadStateUnknown = 0,
    MovieLoadStatePlayable = 1,
    MovieLoadStatePlaythroughOK = 2,
    MovieLoadStateStalled = 4,
};
enum class MoviePlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3 };
enum class MovieFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };
enum class MovieSourceType { Unknown = 0, File = 1, Streaming = 2 };
enum class MovieScalingMode { None = 0, AspectFit = 1, AspectFill = 2, Fill = 3 };
enum class MovieControlStyle { None = 0, Embedded = 1, Fullscreen = 2, Default = 3 };
enum class MovieRepeatMode { None = 0, One = 1 };

// Why a movie could not play, travelling in the finish notification.
class MovieError : public foundation::Object {
public:
    MovieError(int code, std::string description) : code_(code), description_(std::move(description)) {}
    int code() const { return code_; }
    const std::string& localizedDescription() const { return description_; }

private:
    int code_;
    std::string description_;
};

// Where a movie player shows its pictures: the latest frame, fitted into the
// bounds by the player's scaling mode over black.
class MovieView : public ui::View {
public:
    std::shared_ptr<ui::Image> frameImage() const { return frame_; }
    void setFrameImage(std::shared_ptr<ui::Image> image);
    // Frames shown since the view was made.
    std::size_t framesShown() const { return framesShown_; }
    MovieScalingMode scalingMode() const { return scalingMode_; }
    void setScalingMode(MovieScalingMode mode) { scalingMode_ = mode; }

    void draw(ui::Canvas& canvas, const ui::Rect& rect) override;
    std::string typeName() const override { return "MovieView"; }

protected:
    MovieView() = default;

private:
    std::shared_ptr<ui::Image> frame_;
    std::size_t framesShown_ = 0;
    MovieScalingMode scalingMode_ = MovieScalingMode::AspectFit;
};

// Plays one stream at a time from an http or https URL, with libmpv
// underneath: no user configuration, no scripts, no external downloaders, no
// key bindings, and no protocol but http and https (redirects included).
// Frames come through libmpv's software renderer into `view()`; sound goes
// to the audio output that ZELVO_AUDIO_OUTPUT names ("null" in tests), else
// to the desktop's.
//
// State changes arrive as notifications on the main run loop: the load state
// (playable once the stream opened, stalled while it refills its cache), the
// duration once known, the playback state, and the finish: the end of the
// stream (0), an error with its MovieError (1), or `stop` (2). Replacing the
// URL posts no finish for the stream it replaces. Main thread only.
class MoviePlayer : public foundation::Object, public std::enable_shared_from_this<MoviePlayer> {
public:
    static std::shared_ptr<MoviePlayer> create();
    ~MoviePlayer() override;
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    const std::shared_ptr<MovieView>& view() const { return view_; }

    const std::string& contentURL() const { return url_; }
    // A new stream; one under way is replaced (and finishes unannounced).
    void setContentURL(const std::string& url);
    MovieSourceType movieSourceType() const { return sourceType_; }
    void setMovieSourceType(MovieSourceType type) { sourceType_ = type; }

    // Opens the stream (paused unless `play` was asked for).
    void prepareToPlay();
    void play();
    void pause();
    // Ends the stream and posts its finish with reason 2.
    void stop();

    MoviePlaybackState playbackState() const { return playbackState_; }
    unsigned loadState() const { return loadState_; }
    // Seconds; 0 until known.
    double duration() const { return duration_; }
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);

    bool shouldAutoplay() const { return shouldAutoplay_; }
    void setShouldAutoplay(bool autoplay) { shouldAutoplay_ = autoplay; }
    MovieControlStyle controlStyle() const { return controlStyle_; }
    void setControlStyle(MovieControlStyle style) { controlStyle_ = style; }
    bool isFullscreen() const { return fullscreen_; }
    void setFullscreen(bool fullscreen, bool animated = false) { fullscreen_ = fullscreen; }
    MovieScalingMode scalingMode() const { return view_->scalingMode(); }
    void setScalingMode(MovieScalingMode mode) { view_->setScalingMode(mode); }
    MovieRepeatMode repeatMode() const { return repeatMode_; }
    void setRepeatMode(MovieRepeatMode mode) { repeatMode_ = mode; }

    // Whether the engine runs (false when libmpv could not start).
    bool isAvailable() const { return engine_ != nullptr; }

    // Tests: set the load state, or finish, as the engine would, with the
    // same notifications.
    void setLoadStateForTesting(unsigned state);
    void finishForTesting(MovieFinishReason reason, std::shared_ptr<MovieError> error = nullptr);

    // Players alive now (tests).
    static std::size_t liveCount();

private:
    struct Engine;
    MoviePlayer();
    void startEngine();
    void load();
    void drainEvents();
    void renderFrame();
    void updateLoadState(unsigned state);
    void updatePlaybackState(MoviePlaybackState state);
    void finish(MovieFinishReason reason, std::shared_ptr<MovieError> error);
    void post(const char* name, foundation::Dictionary userInfo = {});

    std::shared_ptr<MovieView> view_;
    std::unique_ptr<Engine> engine_;
    std::string url_;
    MovieSourceType sourceType_ = MovieSourceType::Unknown;
    MoviePlaybackState playbackState_ = MoviePlaybackState::Stopped;
    unsigned loadState_ = MovieLoadStateUnknown;
    double duration_ = 0;
    bool shouldAutoplay_ = true;
    MovieControlStyle controlStyle_ = MovieControlStyle::Default;
    bool fullscreen_ = false;
    MovieRepeatMode repeatMode_ = MovieRepeatMode::None;

    bool wantsPlay_ = false;
    bool loadRequested_ = false;   // a stream was handed to the engine
    bool loadPending_ = false;     // ...and its start has not been seen yet
    bool fileLoaded_ = false;
    bool buffering_ = false;
    bool finished_ = false;        // the current stream's finish was posted
    std::int64_t currentEntry_ = -1;
};

} // namespace media
