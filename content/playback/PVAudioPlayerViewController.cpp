/*
 * Implements the music player's base: a playlist, one audio player for the current track, next and
 * previous wrap rules, and the slide of the player view. play walks forward round the list from
 * the requested index until a file opens, then activates the playback session, starts the track's
 * stopwatch and becomes the audio player's delegate. Finish and decode-error callbacks come back
 * through that delegate and move on via playNextTrack. currentTrackIndex_ is the shared cursor
 * that play, next, previous and the detail getters all read. forgetPlaylist returns everything to
 * the state before a first playlist.
 */
#include "content/playback/PVAudioPlayerViewController.h"

#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVRootViewController.h"
#include "app/ZVUtility.h"
#include "app/api/Asset.h"
#include "app/api/Track.h"
#include "app/services/OXAnalyticsService.h"
#include "app/services/OXDurationService.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Window.h"

namespace {
double screenHeight() { return ZVAppDelegate::getDevice()->screen_height(); }
} // namespace

// Only the seek state is set here. The track index keeps its declared default of 0 until
// viewDidLoad sets it to -1.
void PVAudioPlayerViewController::init()
{
    seekDirection_ = 1;
    seekDuration_ = 0;
    seeking_ = false;
}

void PVAudioPlayerViewController::viewDidLoad()
{
    ui::Application::shared().beginReceivingRemoteControlEvents();
    ViewController::viewDidLoad();
    // -1 means nothing has played yet. With it, currentTrackDetails returns null and playPrevTrack
    // picks the first playable track.
    currentTrackIndex_ = -1;
}

// The lookup prefers the app delegate's root controller view, then the key window's root
// controller view, then the window itself. It returns null only when there is no key window.
std::shared_ptr<ui::View> PVAudioPlayerViewController::containerView()
{
    if (auto delegate = ZVAppDelegate::current()) {
        if (auto root = delegate->viewController())
            return root->view();
    }
    // Without the app's root container (tests, tools): the key window's root.
    auto window = ui::Window::keyWindow();
    if (!window)
        return nullptr;
    if (auto root = window->rootViewController())
        return root->view();
    return window;
}

void PVAudioPlayerViewController::showMusicPlayer()
{
    auto container = containerView();
    if (!container) {
        DIAG("No window to show the music player in");
        return;
    }
    auto view = this->view();
    const double height = view->frame().height;
    // The view starts one screen height down, just below the visible area, and slides to y = 0. It
    // keeps its own height and a fixed width of 320.
    view->setFrame({0, screenHeight(), 320, height});
    viewWillAppear(true);
    container->addSubview(view);
    std::weak_ptr<PVAudioPlayerViewController> weak = weakSelf<PVAudioPlayerViewController>();
    ui::AnimationOptions linear;
    linear.curveLinear = true;
    ui::View::animate(
        kSlideDuration, 0, linear, [&] { view->setFrame({0, 0, 320, height}); },
        [weak](bool finished) {
            auto self = weak.lock();
            // viewDidAppear runs only when the slide completed and the view is still in a
            // hierarchy. A hide that removed the view during the slide therefore skips it.
            if (finished && self && self->view()->superview())
                self->viewDidAppear(true);
        });
}

void PVAudioPlayerViewController::hideMusicPlayer()
{
    auto view = this->view();
    const double height = view->frame().height;
    std::weak_ptr<ui::View> weakView = view;
    ui::AnimationOptions linear;
    linear.curveLinear = true;
    ui::View::animate(
        kSlideDuration, 0, linear, [&] { view->setFrame({0, screenHeight(), 320, height}); },
        [weakView](bool) {
            // A slide-in that replaced this slide-out keeps the view.
            auto view = weakView.lock();
            if (view && view->frame().y >= screenHeight())
                view->removeFromSuperview();
        });
}

int PVAudioPlayerViewController::trackCount() const
{
    return musicPlaylist_ ? static_cast<int>(musicPlaylist_->size()) : 0;
}

void PVAudioPlayerViewController::changePlaylist(std::vector<std::shared_ptr<Track>> playlist, int index)
{
    if (musicPlaylist_) {
        stop(false);
        // The index is set before the list is swapped, so play checks it against the size of the
        // new list.
        currentTrackIndex_ = index;
        musicPlaylist_ = std::move(playlist);
        play(currentTrackIndex_);
    } else {
        musicPlaylist_ = std::move(playlist);
    }
}

std::string PVAudioPlayerViewController::trackPath(const std::shared_ptr<Track>& track)
{
    auto audio = track ? track->audio() : nullptr;
    auto relative = audio ? audio->assetLocalPath() : std::nullopt;
    if (!relative || relative->empty())
        return {};
    return ZVUtility::pathForDocumentWithRelativePath(*relative);
}

// Bounds are checked first, so the optional playlist is dereferenced only when it holds at least
// one track.
bool PVAudioPlayerViewController::isPlayable(int index) const
{
    return index >= 0 && index < trackCount() && !trackPath((*musicPlaylist_)[static_cast<std::size_t>(index)]).empty();
}

void PVAudioPlayerViewController::play(int index)
{
    const int count = trackCount();
    if (index < 0 || index >= count) {
        DIAG("No track %d in a playlist of %d", index, count);
        return;
    }
    // The failure flag is cleared first, so it describes only this call's outcome.
    allTracksFailed_ = false;
    // The previous track ends here, whatever comes of the new one.
    player_ = nullptr;
    // A track that cannot be opened (no local copy, a file gone or spoilt)
    // gives way to the next one that opens, once round the list at most.
    for (int attempt = 0; attempt < count && !player_; ++attempt) {
        // The search wraps round the list. With index 2 in a list of 4, the tries are 2, 3, 0, 1,
        // stopping at the first file that opens.
        currentTrackIndex_ = (index + attempt) % count;
        const auto& track = (*musicPlaylist_)[static_cast<std::size_t>(currentTrackIndex_)];
        const std::string path = trackPath(track);
        if (path.empty()) {
            DIAG_NOTE("Track %d has no local copy; trying the next one", currentTrackIndex_);
            continue;
        }
        media::AudioPlayerError error;
        player_ = media::AudioPlayer::withContentsOfFile(path, &error, track ? track->title().value_or("") : "");
        if (!player_)
            DIAG_NOTE("%@; trying the next track", error.description);
    }

    // The playback session is set up and activated even when no track opened.
    auto& session = media::AudioSession::sharedInstance();
    session.setCategory(media::AudioSession::kCategoryPlayback);
    session.setActive(true);

    if (!player_) {
        allTracksFailed_ = true;
        // On total failure, the cursor returns to the requested index rather than the last one
        // tried.
        currentTrackIndex_ = index;
        DIAG_NOTE("None of the %d tracks of the playlist can be played", count);
        noTrackCanBePlayed();
        return;
    }
    // The stopwatch key comes from the track actually opened, which may differ from `index` after
    // skips.
    OXDurationService::shared().start(trackIdForDurationTracking(currentTrackDetails()));
    // Registering this controller as delegate routes finish and decode-error callbacks to this
    // controller, where they are matched against player_.
    player_->setDelegate(std::static_pointer_cast<media::AudioPlayerDelegate>(sharedSelf<PVAudioPlayerViewController>()));
    player_->prepareToPlay();
    player_->play();
}

// The flag is not read.
void PVAudioPlayerViewController::stop(bool)
{
    if (player_ && player_->isPlaying())
        player_->stop();
}

void PVAudioPlayerViewController::pause()
{
    if (!player_)
        return;
    // A player that exists but is not playing, whether paused or stopped, resumes here.
    if (player_->isPlaying())
        player_->pause();
    else
        player_->play();
}

void PVAudioPlayerViewController::reset()
{
    stop(true);
    hideMusicPlayer();
}

void PVAudioPlayerViewController::playNextTrack()
{
    const int count = trackCount();
    if (count == 0)
        return;
    const int next = currentTrackIndex_ + 1;
    // Example with 3 tracks and current track 2: next is 3, which is out of range. Track 0 then
    // becomes current and plays only if it has a local copy. Otherwise the cursor sits at 0 and
    // the old player is left as it was.
    if (next >= 0 && next < count && isPlayable(next)) {
        play(next);
        return;
    }
    // Past the last track, or before a track that cannot play: the first one.
    currentTrackIndex_ = 0;
    if (isPlayable(0))
        play(0);
}

void PVAudioPlayerViewController::playPrevTrack()
{
    // At the first track nothing happens; there is no wrap to the last track.
    if (currentTrackIndex_ == 0)
        return;
    const int count = trackCount();
    if (count == 0)
        return;
    // The -1 set by viewDidLoad lands in this branch.
    if (currentTrackIndex_ < 0 || currentTrackIndex_ > count) {
        // Nothing current yet: the first track that can play.
        for (int index = 0; index < count; ++index) {
            if (isPlayable(index)) {
                play(index);
                return;
            }
        }
        return;
    }
    // The nearest track before this one that can play; none: stay.
    for (int index = currentTrackIndex_ - 1; index >= 0; --index) {
        if (isPlayable(index)) {
            play(index);
            return;
        }
    }
}

std::shared_ptr<Track> PVAudioPlayerViewController::currentTrackDetails() const
{
    if (currentTrackIndex_ < 0 || currentTrackIndex_ >= trackCount())
        return nullptr;
    return (*musicPlaylist_)[static_cast<std::size_t>(currentTrackIndex_)];
}

std::shared_ptr<Track> PVAudioPlayerViewController::nextTrackDetails() const
{
    const int next = currentTrackIndex_ + 1;
    // This mirrors playNextTrack's choice, except that the first track is returned even when it
    // cannot play.
    if (next >= 0 && next < trackCount() && isPlayable(next))
        return (*musicPlaylist_)[static_cast<std::size_t>(next)];
    return trackCount() > 0 ? (*musicPlaylist_)[0] : nullptr;
}

double PVAudioPlayerViewController::timeLeftInCurrentTrack() const
{
    // With no player, both this and duration report 0.
    return player_ ? player_->duration() - player_->currentTime() : 0;
}

double PVAudioPlayerViewController::duration() const { return player_ ? player_->duration() : 0; }

void PVAudioPlayerViewController::sliderValueChanged(ui::Slider& slider)
{
    // The slider's value is taken as the position in seconds.
    if (player_)
        player_->setCurrentTime(static_cast<float>(slider.value()));
}

std::optional<std::string> PVAudioPlayerViewController::trackIdForDurationTracking(const std::shared_ptr<Track>& track)
{
    if (!track || !track->trackId())
        return std::nullopt;
    // The id is narrowed to int, so id 42 gives "track_42". The result is null when the track or
    // its id is missing.
    return foundation::format("track_%d", static_cast<int>(*track->trackId()));
}

void PVAudioPlayerViewController::audioPlayerDidFinishPlaying(media::AudioPlayer& player, bool)
{
    // Callbacks from a player that play has already replaced are ignored.
    if (&player != player_.get())
        return;
    OXAnalyticsService::shared().track(kOXEventClassPlay);
    playNextTrack();
}

void PVAudioPlayerViewController::audioPlayerDecodeErrorDidOccur(media::AudioPlayer& player,
                                                                 const std::string& description)
{
    if (&player != player_.get())
        return;
    DIAG_NOTE("%@; going on with the next track", description);
    playNextTrack();
}

void PVAudioPlayerViewController::forgetPlaylist()
{
    if (seekTimer_)
        seekTimer_->invalidate();
    seekTimer_ = nullptr;
    seeking_ = false;
    seekDuration_ = 0;
    player_ = nullptr;
    // Once the optional is empty, trackCount is 0 and the next changePlaylist only stores its
    // list.
    musicPlaylist_.reset();
    selectedClass_ = nullptr;
    currentTrackIndex_ = -1;
    allTracksFailed_ = false;
}
