/*
 * Builds and runs the screen for one class: a header with the class artwork, name and summary, an
 * action area offering either a sync or the start of the class, two tabs that switch between a
 * sequence table and a playlist table, and an options menu that slides up from the bottom. A
 * caller sets the class with setSelectedClass and then calls setup, which builds the views and
 * fetches details through the API mapper when needsDetails asks for it; a successful fetch
 * refreshes the summary, tables and action controls. The notification handlers registered in
 * viewDidLoad and every button and tab callback hold the controller weakly, so a closed screen
 * ignores them. Download state is read from the shared app data by class id, both to choose the
 * sync look and to dim rows and place the progress bar.
 */
#include "content/ZVClassViewController.h"

#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVNotifications.h"
#include "app/ZVPageSupport.h"
#include "app/ZVRootViewController.h"
#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/Track.h"
#include "app/api/ZVAPIMapper.h"
#include "app/api/ZVClass.h"
#include "app/services/OXAnalyticsService.h"
#include "content/ZVClassDescriptionViewController.h"
#include "content/ZVExerciseViewController.h"
#include "content/ZVImageDownloader.h"
#include "content/playback/ZVAudioPlayerViewController.h"
#include "content/sync/ZVClassSync.h"
#include "content/sync/ZVDiskSpace.h"
#include "platform/net/HttpTypes.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Counts the class screens' cover pictures: only the latest screen's
// artwork may still become the cover when it arrives.
int& coverRequests()
{
    // A function-local static, so it is zero on first use whatever the static initialisation order
    // is. setup bumps it once per screen it builds, and each artwork callback compares its own
    // snapshot against the current value.
    static int requests = 0;
    return requests;
}

ZVClassViewController::TutorialPresenter& tutorialPresenter()
{
    // Empty until setTutorialPresenter stores one. While it stays empty, showFirstTimeHelp only
    // writes a log note.
    static ZVClassViewController::TutorialPresenter presenter;
    return presenter;
}

// The colour of an unselected tab. setTabSelectionIndicator greys every tab label with it before
// it turns the chosen one black.
const ui::Color kTabOff = ui::Color::rgb255(217, 217, 217);
// Colour of the indicator and the row numbers for the sequence tab. kPlaylistBlue plays the same
// role for the playlist tab.
const ui::Color kSequenceBlue = ui::Color::rgb255(99, 149, 187);
const ui::Color kPlaylistBlue = ui::Color::rgb255(76, 134, 181);
const ui::Color kDarkText = ui::Color::rgb255(51, 51, 51);
const ui::Color kLightText = ui::Color::rgb255(174, 175, 181);

ui::Font light(double size) { return ui::Font::named("HelveticaNeue-Light", size); }
ui::Font icons(double size) { return ui::Font::named("Zelvo", size); }

using zvpage::makeLabel;

// Many frames in this file take a lower layout when this holds. For example, the action buttons
// sit at y 170 instead of 150.
bool modernSystem() { return zvpage::systemVersion() >= 7.0; }

// Read from the device on each call, so frames follow the current screen height.
double screenHeight() { return ZVAppDelegate::getDevice()->screen_height(); }


// One of the action buttons of the header: a title inset past its glyph,
// rounded corners and one colour per state.
std::shared_ptr<ui::Button> makeActionButton(const ui::Rect& frame, const std::string& title,
                                             const ui::Color& titleColor, const ui::Color& fill, double highlighted,
                                             double selected)
{
    // highlighted and selected are alpha factors applied to fill for those states. For example,
    // 0.6 gives the pressed button its fill at 60 percent opacity, and 1.0 makes the selected
    // state look like the normal one.
    auto button = ui::Button::create(ui::ButtonType::Custom, frame);
    button->setTitle(title, ui::ControlState::Normal);
    button->setTitleColor(titleColor, ui::ControlState::Normal);
    button->titleLabel()->setFont(light(16));
    // The 20-point left inset shifts the title right, making room for the glyph label that callers
    // lay over the button next to it.
    button->setTitleEdgeInsets({0, 20, 0, 0});
    button->layer().cornerRadius = 2;
    // Clipping makes the background images follow the 2-point rounded corners.
    button->setClipsToBounds(true);
    button->setBackgroundImage(ZVClassViewController::imageWithColor(fill), ui::ControlState::Normal);
    button->setBackgroundImage(ZVClassViewController::imageWithColor(fill.withAlpha(highlighted)),
                               ui::ControlState::Highlighted);
    button->setBackgroundImage(ZVClassViewController::imageWithColor(fill.withAlpha(selected)),
                               ui::ControlState::Selected);
    return button;
}

// The header's glyph buttons (back, options): white, paler while pressed.
std::shared_ptr<ui::Button> makeGlyphButton(const std::string& glyph, double size)
{
    auto button = ui::Button::create(ui::ButtonType::Custom);
    button->setTitle(glyph);
    button->titleLabel()->setFont(icons(size));
    button->setBackgroundColor(ui::Color::clear());
    button->setTitleColor(ui::Color::white(), ui::ControlState::Normal);
    button->setTitleColor(ui::Color::white(), ui::ControlState::Selected);
    // Only the highlighted state differs, so a pressed glyph fades to 60 percent white.
    button->setTitleColor(ui::Color::white().withAlpha(0.6), ui::ControlState::Highlighted);
    return button;
}

} // namespace

std::pair<double, double> ZVClassViewController::artworkDrawnSize()
{
    // The width is fixed at 320 points. The height falls back to 568 when the device reports no
    // positive screen height, so a height of 0 yields {320, 568}. setup passes this pair as the
    // size the downloader draws the artwork at.
    return {320, screenHeight() > 0 ? screenHeight() : 568};
}

void ZVClassViewController::setTutorialPresenter(TutorialPresenter presenter)
{
    // One static holder serves all class screens, so this replaces the presenter for every screen,
    // including ones already built.
    tutorialPresenter() = std::move(presenter);
}

void ZVClassViewController::init()
{
    // Resets the per-screen state: first tab selected, menu closed, no playlist download.
    // showPlaylistWhenDownloading_ starts true, and only tappedTab clears it.
    tabLabels_.clear();
    selectedTabIndex_ = 0;
    calledAPICount_ = 0;
    downloadTime_ = 0;
    menuShowing_ = false;
    playlistDownloading_ = false;
    showPlaylistWhenDownloading_ = true;
}

void ZVClassViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::white());
    // Cleared so that createMenuView, which returns early when a menu exists, builds a fresh one
    // during setup.
    menuView_ = nullptr;

    auto weakSelf = this->weakSelf<ZVClassViewController>();
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Every registration passes this same weak owner token. The callbacks lock weakSelf and do
    // nothing once the controller is gone, so no handler keeps the screen alive.
    const std::weak_ptr<const void> owner = shared_from_this();
    // Binds a notification name to a member handler. The helper captures center and owner by
    // reference, which works because it is only called within viewDidLoad.
    auto observe = [&](const char* name, void (ZVClassViewController::*handler)(const foundation::Notification&)) {
        center.addObserver(owner, name, [weakSelf, handler](const foundation::Notification& n) {
            if (auto self = weakSelf.lock())
                ((*self).*handler)(n);
        });
    };
    observe(kApplicationWillStartDownload, &ZVClassViewController::downloadStarted);
    observe(kApplicationDidReportProgress, &ZVClassViewController::downloadProgress);
    observe(kApplicationDidFinishDownload, &ZVClassViewController::downloadFinished);
    observe(kZVClassSyncDidEnd, &ZVClassViewController::syncEnded);
    observe(kZVClassDownloadRevoked, &ZVClassViewController::downloadRevoked);
    observe(net::kReachabilityChangedNotification, &ZVClassViewController::alertUserOfNetworkStateChange);
    // A pop request goes through pop, which ignores it unless this screen is on top of its stack.
    center.addObserver(owner, kZVSPopViewController, [weakSelf](const foundation::Notification&) {
        if (auto self = weakSelf.lock())
            self->pop();
    });
}

void ZVClassViewController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    foundation::Dictionary properties;
    // The class id is sent as a decimal string. A missing class or a missing id reports "0".
    properties[kOXPropertyId] = foundation::Value(std::to_string(classIdValue()));
    OXAnalyticsService::shared().screen(kOXEventClassViewed, properties);
    // A class whose details came with the list fetches nothing: its coach
    // marks come when it first shows (once per installation either way).
    if (selectedClass_ && !selectedClass_->sequences().empty() && !loadingView_)
        showFirstTimeHelp();
}

int ZVClassViewController::classIdValue() const
{
    // A missing class and a missing id both give 0. The download checks compare this value against
    // the ids in app data.
    return selectedClass_ ? static_cast<int>(selectedClass_->classId().value_or(0)) : 0;
}

void ZVClassViewController::setSelectedClass(std::shared_ptr<ZVClass> cls)
{
    selectedClass_ = std::move(cls);
    // Frames depend on whether the class has a playable video, so they are recomputed on every
    // class change. Before setup every view is still null, so only the stored class changes.
    setFramesForSelectedClass(selectedClass_);
}

// --- action area ---

bool ZVClassViewController::shouldShowVideoButtonForClass(const std::shared_ptr<ZVClass>& cls)
{
    if (!cls)
        return false;
    // Only the first sequence's video counts. The button shows when that sequence exists and its
    // video carries an asset URL, whatever the later sequences hold.
    const auto sequences = cls->sequences();
    if (sequences.empty() || !sequences.front())
        return false;
    auto video = sequences.front()->video();
    return video && video->assetUrl().has_value();
}

ui::Rect ZVClassViewController::rectForActionWithVideo(bool video) const
{
    // With a video, the action button takes the right half (x 165, width 145) beside Watch Video.
    // Without one, it spans from x 10 to x 310.
    return video ? rectForActionWithVideo() : rectForActionWithoutVideo();
}

ui::Rect ZVClassViewController::rectForActionWithVideo() const { return {165, modernSystem() ? 170.0 : 150.0, 145, 35}; }

ui::Rect ZVClassViewController::rectForActionWithoutVideo() const
{
    return {10, modernSystem() ? 170.0 : 150.0, 300, 35};
}

ui::Rect ZVClassViewController::rectForSyncLabel() const
{
    // The glyph sits at x 180 on the half-width button or at x 105 on the full-width one. It moves
    // 20 points lower on modern systems.
    return {shouldShowVideoButtonForClass(selectedClass_) ? 180.0 : 105.0, modernSystem() ? 177.0 : 157.0, 25, 20};
}

// Start Class puts its glyph in the sync glyph's place. Only one of the two buttons exists at a
// time, because makeActionControls builds one or the other.
ui::Rect ZVClassViewController::rectForMusicLabel() const { return rectForSyncLabel(); }

ui::Rect ZVClassViewController::rectForSyncImage() const
{
    ui::Size size;
    // The frame takes the spinner image's own size. It sits 3 points below the glyph label's top
    // (180 against 177), so the turning image takes the place of the glyph it hides.
    if (syncImage_ && syncImage_->image())
        size = syncImage_->image()->size();
    return {shouldShowVideoButtonForClass(selectedClass_) ? 180.0 : 105.0, modernSystem() ? 180.0 : 160.0,
            size.width, size.height};
}

std::shared_ptr<ui::Image> ZVClassViewController::imageWithColor(const ui::Color& color)
{
    return zvpage::imageWithColor(color);
}

void ZVClassViewController::setFramesForSelectedClass(const std::shared_ptr<ZVClass>& cls)
{
    // Button frames follow selectedClass_, while the Watch Video visibility below follows cls.
    // Every call in this file passes selectedClass_, so the two agree.
    const bool video = shouldShowVideoButtonForClass(selectedClass_);
    if (btnSyncClass_)
        btnSyncClass_->setFrame(rectForActionWithVideo(video));
    if (lblSyncImage_)
        lblSyncImage_->setFrame(rectForSyncLabel());
    if (syncImage_)
        syncImage_->setFrame(rectForSyncImage());
    if (btnStartClass_)
        btnStartClass_->setFrame(rectForActionWithVideo(video));
    if (lblMusicImage_)
        lblMusicImage_->setFrame(rectForMusicLabel());
    const bool videoForClass = shouldShowVideoButtonForClass(cls);
    if (btnWatchVideo_) {
        // Visibility and touch both follow the first sequence's video. A class without one shows
        // no button and cannot reach watchVideo.
        btnWatchVideo_->setUserInteractionEnabled(videoForClass);
        btnWatchVideo_->setHidden(!videoForClass);
    }
    if (lblVideoImage_)
        lblVideoImage_->setHidden(!videoForClass);
}

// --- building the screen ---

std::shared_ptr<ui::ProgressView> ZVClassViewController::makeProgressBar() const
{
    // A flat 4-point bar that starts empty. Animated progress makes later setProgress calls glide
    // instead of jumping.
    auto bar = ui::create<ui::ProgressView>({0, 0, 320, 4});
    bar->setProgressTintColor(ui::Color::rgb255(113, 158, 196));
    bar->setFlat(true);
    bar->setAnimatesProgress(true);
    bar->setProgress(0);
    return bar;
}

std::string ZVClassViewController::summaryText(const ZVClass& cls)
{
    // A missing total time counts as 0. Example: 2 sequences, 12 tracks and 2730 seconds give "2
    // Sequences | 12 Tracks 45:30", since 2730 / 60 is 45 with 30 left over.
    const int total = cls.totalTime().value_or(0);
    const int minutes = total / 60;
    return foundation::format("%d Sequences | %d Tracks %02d:%02d", static_cast<int>(cls.sequences().size()),
                              static_cast<int>(cls.tracks().size()), minutes, total - 60 * minutes);
}

void ZVClassViewController::setup()
{
    // Nothing is built without a class. The builders called below dereference selectedClass_
    // without checking it.
    if (!selectedClass_)
        return;
    const bool modern = modernSystem();
    auto weakSelf = this->weakSelf<ZVClassViewController>();

    // 1. The bar a table row shows for the running download.
    progressBar_ = makeProgressBar();
    // The frame is set again because older systems use a 325-point width.
    progressBar_->setFrame(modern ? ui::Rect{0, 0, 320, 4} : ui::Rect{0, 0, 325, 4});

    // 2. Details: fetched when the class has no sequences yet, or when its
    // last sync failed (the platform may have mended what it answered). A
    // class whose sequences are stored shows them at once meanwhile, and
    // keeps them when the fetch fails.
    const bool stored = !selectedClass_->sequences().empty();
    if (needsDetails(*selectedClass_)) {
        // The overlay only covers an empty screen. When sequences are stored, the tables stay
        // visible while the refresh runs.
        if (!stored)
            showLoadingOverlay();
        ZVAppDelegate::getApiMapper()->loadClassDetails(
            selectedClass_,
            [weakSelf](const foundation::Dictionary&) {
                // A screen closed before the answer arrives drops it.
                auto self = weakSelf.lock();
                if (!self)
                    return;
                // The summary is redrawn because the fetched counts and total time may differ from
                // the ones shown.
                self->lblClassSequences_->setText(summaryText(*self->selectedClass_));
                self->hideLoadingOverlay();
                // loadClassDetails only creates the tables that are missing. When stored details
                // are refreshed, it unhides the action buttons and leaves the existing tables to
                // the reloads below.
                self->loadClassDetails();
                // Tables made from the stored details show the fresh ones.
                if (self->sequenceTableView_)
                    self->sequenceTableView_->reloadData();
                if (self->playListTableView_)
                    self->playListTableView_->reloadData();
                // Coach marks wait for the details here. viewDidAppear covers a class whose
                // details were already stored.
                self->showFirstTimeHelp();
                // The fetch may mark the class as downloaded, which swaps Sync Class for Start
                // Class.
                self->refreshActionControls();
                // Frames are set last, so the video check sees the first sequence as fetched.
                self->setFramesForSelectedClass(self->selectedClass_);
            },
            [weakSelf](const net::HttpError& error) {
                if (auto self = weakSelf.lock()) {
                    self->hideLoadingOverlay();
                    // Frames and the Watch Video visibility are brought in line with whatever the
                    // class holds after the failure.
                    self->setFramesForSelectedClass(self->selectedClass_);
                    // The answer came but found no room on the disk.
                    if (ZVDiskSpace::isOutOfSpace(error)) {
                        ZVDiskSpace::showOutOfSpaceAlert(error.bytesToStore);
                        return;
                    }
                    // Fetched again the next time the class opens; until
                    // then the screen shows what the store holds, if anything.
                    const bool shown = self->sequenceTableView_ != nullptr;
                    auto alert = ui::AlertView::make(
                        std::string(shown ? kDetailsNotRefreshedTitle : kDetailsFailedTitle),
                        std::string(shown ? kDetailsNotRefreshedMessage : kDetailsFailedMessage));
                    alert->addButton("OK");
                    alert->show();
                }
            });
    }
    // Stored sequences are shown at once, even while a refresh fetch is in flight; the success
    // handler then reloads these tables. On a first setup the action buttons do not exist yet, so
    // only the tables are made here.
    if (stored)
        loadClassDetails();

    // 3-5. The header and its artwork, shaded once the artwork answered.
    vwHeader_ = ui::create<ui::View>({0, 0, 320, 205});
    // The gradient is the placeholder while artwork loads, and the whole background when the class
    // has no artwork.
    auto gradient = ui::Image::imageNamed("gradient.png");
    if (auto artwork = selectedClass_->artwork()) {
        artworkView_ = ui::create<ui::ImageView>(modern ? ui::Rect{0, 0, 320, 217} : ui::Rect{0, 0, 320, 200});
        artworkView_->setContentMode(ui::ContentMode::ScaleAspectFill);
        artworkView_->setClipsToBounds(true);
        std::weak_ptr<ui::ImageView> weakArtwork = artworkView_;
        // The music player's background is the latest class screen's
        // picture: an artwork that arrives after the screen was made takes
        // the placeholder's place, unless another class screen came since.
        const int coverRequest = ++coverRequests();
        // An artwork without a URL is requested with an empty string.
        ZVImageDownloader::shared().setImage(artworkView_, artwork->assetUrl().value_or(""), gradient, {},
                                             [weakArtwork, coverRequest](std::shared_ptr<ui::Image> image) {
                                                 // Only the newest screen's request may set the
                                                 // cover. Late artwork for an older screen still
                                                 // fills that screen's own view.
                                                 if (image && coverRequest == coverRequests())
                                                     ZVAppDelegate::getAppData()->setCoverPageImage(image);
                                                 // The shade is added only if the image view still
                                                 // exists. For a closed screen the callback ends
                                                 // here, after any cover update.
                                                 auto view = weakArtwork.lock();
                                                 if (!view)
                                                     return;
                                                 // A fresh gradient view is laid over the arrived
                                                 // picture instead of replacing it.
                                                 auto shade = ui::create<ui::ImageView>(view->bounds());
                                                 shade->setImage(ui::Image::imageNamed("gradient.png"));
                                                 view->addSubview(shade);
                                                 view->bringSubviewToFront(shade);
                                             },
                                             artworkDrawnSize());
    } else {
        // The counter is bumped even without artwork, so a pending download from an earlier class
        // screen can no longer take the cover.
        ++coverRequests();
        // Offset 17 points down, unlike the artwork path. On modern systems step 11 moves it back
        // to y 0.
        artworkView_ = ui::create<ui::ImageView>({0, 17, 320, 217});
        artworkView_->setImage(gradient);
    }
    vwHeader_->addSubview(artworkView_);
    // Set at once with whatever the view shows at this moment. The download callback replaces it
    // later if this screen is still the newest.
    ZVAppDelegate::getAppData()->setCoverPageImage(artworkView_->image());

    // 6-7. Header controls, then the action area.
    makeHeaderControls();
    makeActionControls();

    // 8-10.
    view()->addSubview(vwHeader_);
    // The tab bar is added after the header. createMenuView only builds the menu, which stays out
    // of the view hierarchy until showClassOptions.
    makeTabBar();
    createMenuView();

    // 11. Systems from 7 on: the screen runs under the status bar.
    if (modern) {
        // Each header view is moved down for the status bar. These frames overwrite the ones the
        // builders set.
        vwHeader_->setFrame({0, 0, 320, 225});
        artworkView_->setFrame({0, 0, 320, 217});
        backButton_->setFrame({0, 16, 70, 54});
        titleLabel_->setFrame({130, 34, 180, 20});
        optionsButton_->setFrame({276, 22, 44, 44});
        nameLabel_->setFrame({10, 125, 300, 20});
        lblClassSequences_->setFrame({10, 145, 300, 20});
        btnWatchVideo_->setFrame({10, 170, 145, 35});
        lblVideoImage_->setFrame({22, 178, 25, 20});
        // Run again after the explicit frames above, so the action area and the video button's
        // visibility use the modern rectangles.
        setFramesForSelectedClass(selectedClass_);
        if (btnSyncClass_)
            btnSyncClass_->setFrame(rectForActionWithVideo(shouldShowVideoButtonForClass(selectedClass_)));
        tabBar_->setFrame({0, 220, 320, 42});
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
    }
}

void ZVClassViewController::makeHeaderControls()
{
    auto weakSelf = this->weakSelf<ZVClassViewController>();

    backButton_ = makeGlyphButton("r", 18);
    backButton_->setFrame({0, 2, 44, 44});
    // Left alignment with a 15-point inset puts the glyph near the screen edge, while the frame
    // stays 44 points wide.
    backButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    backButton_->setContentEdgeInsets({0, 15, 0, 0});
    backButton_->setAccessibilityLabel("Back");
    // Back goes through pop, which only acts when this screen is on top.
    backButton_->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control&) {
        if (auto self = weakSelf.lock())
            self->pop();
    });
    vwHeader_->addSubview(backButton_);

    titleLabel_ = makeLabel({130, 14, 180, 20}, "Class", light(21), ui::Color::white());
    vwHeader_->addSubview(titleLabel_);

    optionsButton_ = makeGlyphButton("V", 20);
    optionsButton_->setFrame({274, 2, 44, 44});
    optionsButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Center);
    optionsButton_->setAccessibilityLabel("Options");
    optionsButton_->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control&) {
        if (auto self = weakSelf.lock())
            self->showClassOptions();
    });
    vwHeader_->addSubview(optionsButton_);

    // A class without a name shows an empty label.
    nameLabel_ = makeLabel({10, 105, 300, 20}, selectedClass_->name().value_or(""), light(20), ui::Color::white());
    vwHeader_->addSubview(nameLabel_);
    lblClassSequences_ = makeLabel({10, 125, 300, 20}, summaryText(*selectedClass_), light(13), ui::Color::white());
    vwHeader_->addSubview(lblClassSequences_);

    // The video button is made for every class. setFramesForSelectedClass later hides it and stops
    // its touches when the first sequence has no video.
    btnWatchVideo_ = makeActionButton({10, 150, 145, 35}, "Watch Video", ui::Color::black(),
                                      ui::Color::rgb255(220, 220, 220), 0.6, 0.6);
    btnWatchVideo_->setTag(kWatchVideoTag);
    btnWatchVideo_->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control& sender) {
        if (auto self = weakSelf.lock())
            self->watchVideo(static_cast<ui::Button&>(sender));
    });
    vwHeader_->addSubview(btnWatchVideo_);
    lblVideoImage_ = makeLabel({22, 158, 25, 20}, "p", icons(16), ui::Color::black());
    vwHeader_->addSubview(lblVideoImage_);
}

void ZVClassViewController::showStartClass()
{
    auto weakSelf = this->weakSelf<ZVClassViewController>();
    // Takes the place the sync button would take: the right half with a video, full width without.
    btnStartClass_ = makeActionButton(rectForActionWithVideo(shouldShowVideoButtonForClass(selectedClass_)),
                                      "Start Class", ui::Color::white(), ui::Color::rgb255(76, 125, 164), 0.6, 0.6);
    // The highlighted title is set explicitly so the pressed state keeps the same text.
    btnStartClass_->setTitle("Start Class", ui::ControlState::Highlighted);
    btnStartClass_->setTag(kStartClassTag);
    btnStartClass_->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control& sender) {
        if (auto self = weakSelf.lock())
            self->startClass(static_cast<ui::Button&>(sender));
    });
    vwHeader_->addSubview(btnStartClass_);
    lblMusicImage_ = makeLabel(rectForMusicLabel(), "f", icons(16), ui::Color::white());
    vwHeader_->addSubview(lblMusicImage_);
}

bool ZVClassViewController::needsDetails(const ZVClass& cls)
{
    // A class with no sequences always needs the fetch, whatever its flags say.
    if (cls.sequences().empty())
        return true;
    // Otherwise a class is fetched only when it is flagged as needing details and is not fully
    // downloaded.
    if (!cls.needsDetails().value_or(false) || cls.downloaded().value_or(false))
        return false;
    // Not under a sync: its files are queued already.
    const auto& syncing = ZVAppDelegate::getAppData()->downloadingClasses();
    // Ids are compared as decimal strings. For example, class 42 matches an entry "42".
    return std::find(syncing.begin(), syncing.end(), std::to_string(cls.classId().value_or(0))) == syncing.end();
}

void ZVClassViewController::refreshActionControls()
{
    // "Start Class" stays only while the class holds every file it names.
    const bool downloaded = selectedClass_->downloaded().value_or(false);
    // Nothing changes when the buttons already match the state: downloaded with Start Class
    // present, or not downloaded without it. Example: a class that just finished syncing has
    // downloaded true and btnStartClass_ null, so the area is rebuilt.
    if (downloaded == (btnStartClass_ != nullptr))
        return;
    // Every action view is pulled out of the header before the rebuild. The start pair is cleared
    // by makeActionControls itself.
    for (const auto& view : {std::static_pointer_cast<ui::View>(btnStartClass_),
                             std::static_pointer_cast<ui::View>(lblMusicImage_),
                             std::static_pointer_cast<ui::View>(btnSyncClass_),
                             std::static_pointer_cast<ui::View>(lblSyncImage_),
                             std::static_pointer_cast<ui::View>(syncImage_)})
        if (view)
            view->removeFromSuperview();
    btnSyncClass_ = nullptr;
    lblSyncImage_ = nullptr;
    syncImage_ = nullptr;
    makeActionControls();
}

void ZVClassViewController::makeActionControls()
{
    // Cleared first, so a null btnStartClass_ means the sync trio is the one showing, which
    // refreshActionControls relies on.
    btnStartClass_ = nullptr;
    lblMusicImage_ = nullptr;
    // A downloaded class gets only Start Class, and the sync trio stays null.
    if (selectedClass_->downloaded().value_or(false)) {
        showStartClass();
        return;
    }
    auto weakSelf = this->weakSelf<ZVClassViewController>();
    btnSyncClass_ = makeActionButton(rectForActionWithVideo(shouldShowVideoButtonForClass(selectedClass_)),
                                     "Sync Class", ui::Color::white(), ui::Color::rgb255(255, 181, 60), 0.6, 1.0);
    btnSyncClass_->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control& sender) {
        if (auto self = weakSelf.lock())
            self->downloadTracks(static_cast<ui::Button&>(sender));
    });
    vwHeader_->addSubview(btnSyncClass_);
    lblSyncImage_ = makeLabel(rectForSyncLabel(), "A", icons(16), ui::Color::white());
    vwHeader_->addSubview(lblSyncImage_);
    // The spinner image starts hidden. showSyncingLook swaps it in for the glyph.
    syncImage_ = ui::create<ui::ImageView>();
    syncImage_->setImage(ui::Image::imageNamed("loading-light.png"));
    syncImage_->setFrame(rectForSyncImage());
    syncImage_->setHidden(true);
    vwHeader_->addSubview(syncImage_);

    if (selectedClass_->sequences().empty()) {
        // They come back with the details.
        btnSyncClass_->setHidden(true);
        lblSyncImage_->setHidden(true);
        btnWatchVideo_->setHidden(true);
        lblVideoImage_->setHidden(true);
    }
    // A class already in the app's list of syncing classes starts in the syncing look.
    if (isDownloadingHere()) {
        showSyncingLook();
        // Still takes touches: the sync ignores a press while it runs.
        btnSyncClass_->setUserInteractionEnabled(true);
    }
}

// The syncing look: the spinner turns in place of the glyph.
void ZVClassViewController::showSyncingLook()
{
    lblSyncImage_->setHidden(true);
    lblSyncImage_->setText("y");
    syncImage_->setHidden(false);
    zvpage::spin(*syncImage_);
    btnSyncClass_->setBackgroundColor(ui::Color::rgb255(102, 144, 178));
    btnSyncClass_->setTitle("Syncing...", ui::ControlState::Normal);
    btnSyncClass_->setTitle("Syncing...", ui::ControlState::Highlighted);
    // Touches are turned off here. makeActionControls turns them back on after its own call.
    btnSyncClass_->setUserInteractionEnabled(false);
}

// "Sync Class" again, touchable, with its glyph.
void ZVClassViewController::showSyncClassLook()
{
    // Returns early when the area holds Start Class, since the sync trio is null then.
    if (!btnSyncClass_)
        return;
    btnSyncClass_->setBackgroundColor(ui::Color::rgb255(225, 181, 60));
    btnSyncClass_->setTitle("Sync Class", ui::ControlState::Normal);
    // The pressed look falls back to the normal title.
    btnSyncClass_->setTitle(std::nullopt, ui::ControlState::Highlighted);
    btnSyncClass_->setUserInteractionEnabled(true);
    lblSyncImage_->setText("A");
    lblSyncImage_->setFont(icons(16));
    lblSyncImage_->setTextColor(ui::Color::white());
    lblSyncImage_->setBackgroundColor(ui::Color::clear());
    lblSyncImage_->setHidden(false);
    syncImage_->setHidden(true);
}

bool ZVClassViewController::isDownloadingHere() const
{
    // Looks for this class's id, as a string, in the app data's list of syncing classes. A screen
    // without a class looks for "0".
    const auto& classes = ZVAppDelegate::getAppData()->downloadingClasses();
    return std::find(classes.begin(), classes.end(), std::to_string(classIdValue())) != classes.end();
}

void ZVClassViewController::makeTabBar()
{
    // Starts at y 206, just under the 205-point header. Modern systems move it to y 220 in setup.
    tabBar_ = ui::create<ui::View>({0, 206, 320, 42});
    tabBar_->setBackgroundColor(ui::Color::white());
    auto weakSelf = this->weakSelf<ZVClassViewController>();
    auto makeTab = [&](const std::string& text, int tag, const ui::Rect& frame, const ui::Color& color) {
        // Each label reports its tag as the tab index, so tag 0 is the sequence tab and tag 1 the
        // playlist tab, matching selectedTabIndex_.
        auto label = zvpage::makeTappableLabel(frame, text, light(17), color, tag, [weakSelf](int index) {
            if (auto self = weakSelf.lock())
                self->tappedTab(index);
        });
        tabBar_->addSubview(label);
        tabLabels_.push_back(label);
    };
    makeTab("Sequence Plan", 0, {28, 7, 113, 22}, ui::Color::black());
    makeTab("Playlist", 1, {202, 7, 90, 22}, kTabOff);
    tabSelectionIndicatorView_ = ui::create<ui::View>({30, 28, 100, 2});
    tabSelectionIndicatorView_->setBackgroundColor(kSequenceBlue);
    tabBar_->addSubview(tabSelectionIndicatorView_);
    view()->addSubview(tabBar_);
    // Runs after both labels exist, so the indicator moves under the tab selected at build time.
    setTabSelectionIndicator();
}

// --- details, overlay, coach marks ---

void ZVClassViewController::loadClassDetails()
{
    // The sync trio exists only for a class that is not downloaded. Otherwise there is nothing
    // here to unhide.
    if (btnSyncClass_) {
        btnSyncClass_->setHidden(false);
        lblSyncImage_->setHidden(false);
        btnWatchVideo_->setHidden(false);
        lblVideoImage_->setHidden(false);
        // The syncing look keeps its spinner in place of the glyph.
        if (isDownloadingHere())
            lblSyncImage_->setHidden(true);
    }
    // Each table is made once. A later call with both tables present only changes the buttons'
    // visibility.
    if (!playListTableView_) {
        playListTableView_ = makeTable();
        view()->addSubview(playListTableView_);
    }
    if (sequenceTableView_)
        return;
    // Added last, so it lies above the playlist table wherever both are visible.
    sequenceTableView_ = makeTable();
    view()->addSubview(sequenceTableView_);
}

std::shared_ptr<ui::TableView> ZVClassViewController::makeTable()
{
    // The table fills the screen below the 248-point header and tab bar. For example, a 568-point
    // screen gives a table 320 points tall.
    const double h = screenHeight() - 248;
    auto table = ui::TableView::create(modernSystem() ? ui::Rect{0, 262, 320, h} : ui::Rect{0, 248, 320, h});
    table->setShowsVerticalScrollIndicator(false);
    table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    // The controller is the data source and the delegate for both tables. The callbacks tell the
    // tables apart by comparing addresses.
    auto self = sharedSelf<ZVClassViewController>();
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    return table;
}

void ZVClassViewController::showLoadingOverlay()
{
    // Only one overlay is made. A call while loadingView_ is set does nothing.
    if (loadingView_)
        return;
    const double h = screenHeight() - 248;
    loadingView_ = ui::create<ui::View>({0, 248, 320, h});
    auto spinner = ui::create<ui::ImageView>();
    if (auto image = ui::Image::imageNamed("loading-dark.png")) {
        spinner->setImage(image);
        // Centred vertically. For example, h = 320 puts the spinner's top at 140 and the label at
        // 165.
        spinner->setFrame({150, h * 0.5 - 20, image->size().width, image->size().height});
    }
    zvpage::spin(*spinner);
    loadingView_->addSubview(spinner);
    auto label = makeLabel({0, h * 0.5 + 5, 320, 20}, "Loading", light(16), kDarkText);
    label->setTextAlignment(ui::TextAlignment::Center);
    loadingView_->addSubview(label);
    view()->addSubview(loadingView_);
}

void ZVClassViewController::hideLoadingOverlay()
{
    // The view stays referenced after removal. viewDidAppear reads that as a fetch having run,
    // which leaves the coach marks to the fetch's success handler.
    if (loadingView_)
        loadingView_->removeFromSuperview();
}

bool ZVClassViewController::isOnTop()
{
    // Falls back to the root's current stack when the screen has no enclosing navigation
    // controller.
    auto navigation = zvpage::enclosingNavigationController(*this);
    if (!navigation)
        navigation = zvpage::rootStack(zvpage::Stack::Current);
    // On top means this controller is the last entry. An empty stack, or no stack at all, gives
    // false.
    return navigation && !navigation->viewControllers().empty()
           && navigation->viewControllers().back().get() == this;
}

void ZVClassViewController::showFirstTimeHelp()
{
    auto& defaults = foundation::UserDefaults::standard();
    if (defaults.boolForKey(kTutorialShownKey))
        return;
    // Coach marks over a screen the user already left would point at nothing.
    if (!isOnTop())
        return;
    // A stored presenter receives the screen itself. Without one, the marks are only noted in the
    // log.
    if (tutorialPresenter())
        tutorialPresenter()(*this);
    else
        foundation::Log::note("Class: starting the class coach marks");
    // Saved and synchronised at once, even when only the log note ran, so later screens skip the
    // marks.
    defaults.setBool(kTutorialShownKey, true);
    defaults.synchronize();
}

// --- tabs ---

void ZVClassViewController::setTabSelectionIndicator()
{
    // Does nothing until makeTabBar has built the labels and the indicator.
    if (tabLabels_.empty() || !tabSelectionIndicatorView_)
        return;
    for (const auto& label : tabLabels_)
        label->setTextColor(kTabOff);
    // An out-of-range index is clamped. For example, 5 with two tabs selects index 1, and -1
    // selects 0.
    const auto index = static_cast<std::size_t>(std::clamp<int>(selectedTabIndex_, 0, int(tabLabels_.size()) - 1));
    auto selected = tabLabels_[index];
    const ui::Rect f = selected->frame();
    auto indicator = tabSelectionIndicatorView_;
    auto weakSelf = this->weakSelf<ZVClassViewController>();
    // Over 0.2 seconds the indicator slides to 23 points below the chosen label's top, with the
    // label's width. The text colour and table swap wait for the animation to finish.
    ui::View::animate(
        0.2, [indicator, f] { indicator->setFrame({f.x, f.y + 23, f.width, 2}); },
        [weakSelf, selected, index](bool) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            selected->setTextColor(ui::Color::black());
            // Index 0 shows the sequence plan. Any other index shows the playlist.
            if (index == 0) {
                self->tabSelectionIndicatorView_->setBackgroundColor(kSequenceBlue);
                if (self->sequenceTableView_)
                    self->sequenceTableView_->setHidden(false);
                if (self->playListTableView_)
                    self->playListTableView_->setHidden(true);
            } else {
                self->tabSelectionIndicatorView_->setBackgroundColor(kPlaylistBlue);
                if (self->playListTableView_)
                    self->playListTableView_->setHidden(false);
                if (self->sequenceTableView_)
                    self->sequenceTableView_->setHidden(true);
            }
        });
}

void ZVClassViewController::tappedTab(int index)
{
    // Tapping the tab that is already selected does nothing.
    if (index == selectedTabIndex_)
        return;
    selectedTabIndex_ = index;
    // Choosing the sequence plan during a playlist download clears showPlaylistWhenDownloading_.
    // Nothing in this file sets it back to true.
    if (index == 0 && playlistDownloading_)
        showPlaylistWhenDownloading_ = false;
    setTabSelectionIndicator();
}

// --- options menu ---

void ZVClassViewController::createMenuView()
{
    // Built once. Later calls keep the existing menu.
    if (menuView_)
        return;
    // 285 points tall: four 45-point buttons at y 25, 90, 155 and 220, 20 points apart, with 20
    // points left below the last one.
    menuView_ = ui::create<ui::View>({0, 0, 320, 285});
    menuView_->setBackgroundColor(ui::Color::clear());
    auto backdrop = ui::create<ui::View>({0, 1, 320, 284});
    backdrop->setBackgroundColor(ui::Color::rgb255(148, 148, 148));
    // A grey backdrop at 70 percent opacity, under a one-point light line along the top edge.
    backdrop->setAlpha(0.7);
    menuView_->addSubview(backdrop);
    auto line = ui::create<ui::View>({0, 0, 320, 1});
    line->setBackgroundColor(ui::Color::rgb255(221, 221, 221));
    menuView_->addSubview(line);

    auto weakSelf = this->weakSelf<ZVClassViewController>();
    auto addItem = [&](const std::string& title, double y, const ui::Color& fill, const ui::Color& text,
                       void (ZVClassViewController::*action)()) {
        auto button = ui::Button::create(ui::ButtonType::Custom, {10, y, 300, 45});
        button->layer().cornerRadius = 2;
        button->setClipsToBounds(true);
        button->titleLabel()->setFont(light(18));
        button->setTitle(title, ui::ControlState::Normal);
        button->setTitle(title, ui::ControlState::Highlighted);
        button->setTitleColor(text, ui::ControlState::Normal);
        button->setBackgroundImage(imageWithColor(fill), ui::ControlState::Normal);
        button->setBackgroundImage(imageWithColor(fill), ui::ControlState::Selected);
        button->setBackgroundImage(imageWithColor(fill.withAlpha(0.9)), ui::ControlState::Highlighted);
        // Each button runs its member action on the live controller and does nothing once the
        // controller is gone.
        button->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf, action](ui::Control&) {
            if (auto self = weakSelf.lock())
                ((*self).*action)();
        });
        menuView_->addSubview(button);
    };
    const ui::Color grey = ui::Color::rgb255(221, 221, 221);
    addItem("Cancel", 220, kDarkText, ui::Color::white(), &ZVClassViewController::dismissMenu);
    addItem("Remove from mobile", 155, grey, kDarkText, &ZVClassViewController::removeClass);
    addItem("Class Description", 90, grey, kDarkText, &ZVClassViewController::showClassDescription);
    addItem("Share on Facebook", 25, grey, kDarkText, &ZVClassViewController::shareClassInFacebook);
}

void ZVClassViewController::showClassOptions()
{
    // Ignored while the menu is shown, and before createMenuView has run.
    if (menuShowing_ || !menuView_)
        return;
    // The menu starts just below the screen bottom, 20 points lower on modern systems, and slides
    // up by its own height. For example, 568 + 20 = 588 with a height of 285 ends at y 303.
    const double bottom = screenHeight() + (modernSystem() ? 20 : 0);
    const double height = menuView_->frame().height;
    menuView_->setFrame({0, bottom, 320, height});
    view()->addSubview(menuView_);
    auto menu = menuView_;
    auto weakSelf = this->weakSelf<ZVClassViewController>();
    ui::View::animate(0.3, 0, ui::AnimationOptions{.curveLinear = true}, [weakSelf, menu, bottom, height] {
        menu->setFrame({0, bottom - height, 320, height});
        // menuShowing_ is set in the same block as the frame change.
        if (auto self = weakSelf.lock())
            self->menuShowing_ = true;
    });
}

void ZVClassViewController::dismissMenu()
{
    // Only a shown menu is dismissed. showClassDescription calls this either way.
    if (!menuShowing_ || !menuView_)
        return;
    view()->addSubview(menuView_);
    auto menu = menuView_;
    const double height = menu->frame().height;
    // Slides back to the plain screen height, without the 20-point offset that opening uses on
    // modern systems.
    const double bottom = screenHeight();
    auto weakSelf = this->weakSelf<ZVClassViewController>();
    ui::View::animate(
        0.3, 0, ui::AnimationOptions{.curveLinear = true},
        [weakSelf, menu, bottom, height] {
            menu->setFrame({0, bottom, 320, height});
            if (auto self = weakSelf.lock())
                self->menuShowing_ = false;
        },
        [weakSelf, menu](bool) {
            // A menu opened again meanwhile stays.
            auto self = weakSelf.lock();
            if (!self || !self->menuShowing_)
                menu->removeFromSuperview();
        });
}

void ZVClassViewController::showClassDescription()
{
    // The menu slides away while the description page is pushed.
    dismissMenu();
    auto navigation = zvpage::enclosingNavigationController(*this);
    if (!navigation)
        navigation = zvpage::rootStack(zvpage::Stack::Current);
    // With no stack at all, the menu still closes but nothing is pushed.
    if (!navigation)
        return;
    // The page receives the class and the stack before its own setup runs.
    auto page = ui::makeController<ZVClassDescriptionViewController>();
    page->setSelectedClass(selectedClass_);
    page->setNavigationController(navigation);
    page->setup();
    navigation->pushViewController(page, true);
}

void ZVClassViewController::pop()
{
    // A screen kept alive by running downloads but no longer shown must not
    // pop whatever screen is on top now.
    if (!isOnTop())
        return;
    // Unlike isOnTop, this uses only the enclosing controller. A screen found only through the
    // root stack is not popped.
    auto navigation = zvpage::enclosingNavigationController(*this);
    if (navigation)
        navigation->popViewControllerAnimated(true);
}

// --- tables ---

std::string ZVClassViewController::minutesAndSeconds(int seconds)
{
    // Dividing by 60.0 and truncating gives whole minutes for non-negative input. For example, 125
    // seconds gives "02:05".
    const int minutes = static_cast<int>(seconds / 60.0);
    return foundation::format("%02d:%02d", minutes, seconds - 60 * minutes);
}

int ZVClassViewController::numberOfRowsInSection(ui::TableView& table, int)
{
    // Without a class, both tables are empty.
    if (!selectedClass_)
        return 0;
    // Rows are sequences in the sequence table and tracks in the playlist table. Any other table
    // gets zero rows.
    if (&table == sequenceTableView_.get())
        return static_cast<int>(selectedClass_->sequences().size());
    if (&table == playListTableView_.get())
        return static_cast<int>(selectedClass_->tracks().size());
    return 0;
}

std::shared_ptr<ui::TableViewCell> ZVClassViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& indexPath)
{
    // No cell is ever made with this identifier: every row is built anew.
    auto cell = table.dequeueReusableCellWithIdentifier("LazyTableCell");
    if (!cell) {
        cell = ui::TableViewCell::create();
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    }
    // Every row draws its separator line, number and labels into the content view from scratch.
    auto content = cell->contentView();
    const int row = indexPath.row;
    const bool sequencePlan = &table == sequenceTableView_.get();

    auto line = ui::create<ui::View>({0, 0, 320, 1});
    line->setBackgroundColor(ui::Color::rgb255(235, 235, 235));
    content->addSubview(line);
    // Rows are numbered from 1, in the colour of their tab.
    auto number = makeLabel({0, 5, 40, 40}, std::to_string(row + 1), light(30),
                            sequencePlan ? kSequenceBlue : kPlaylistBlue);
    number->setTextAlignment(ui::TextAlignment::Center);
    content->addSubview(number);

    auto wrapped = [&](const ui::Rect& frame, const std::string& text, double size, const ui::Color& color) {
        auto label = makeLabel(frame, text, light(size), color);
        label->setLineBreakMode(ui::LineBreakMode::WordWrap);
        content->addSubview(label);
    };
    if (sequencePlan) {
        const auto sequences = selectedClass_->sequences();
        // A row past the current list returns a cell with only the line and the number.
        if (row < 0 || static_cast<std::size_t>(row) >= sequences.size())
            return cell;
        const auto& sequence = sequences[static_cast<std::size_t>(row)];
        // A missing name shows as empty text, and a missing duration as "00:00".
        wrapped({45, 10, 200, 20}, sequence->name().value_or(""), 16, kDarkText);
        wrapped({255, 16, 50, 20}, minutesAndSeconds(sequence->duration().value_or(0)), 12.5, kLightText);
        wrapped({45, 25, 220, 20}, foundation::format("%d Exercises", sequence->noOfExercises().value_or(0)), 12.5,
                kLightText);
        content->addSubview(makeLabel({290, 16, 20, 20}, "w", icons(18), ui::Color::rgb255(95, 98, 103)));
    } else {
        const auto tracks = selectedClass_->tracks();
        if (row < 0 || static_cast<std::size_t>(row) >= tracks.size())
            return cell;
        const auto& track = tracks[static_cast<std::size_t>(row)];
        wrapped({45, 10, 200, 20}, track->title().value_or(""), 16, kDarkText);
        wrapped({45, 25, 220, 20}, track->artist().value_or(""), 12.5, kLightText);
        wrapped({280, 16, 40, 20}, minutesAndSeconds(track->time().value_or(0)), 12.5, kLightText);
    }

    // What the sync has brought to the device so far.
    const auto appData = ZVAppDelegate::getAppData();
    // The progress markers count only when the app's current download is this class.
    const bool downloading = appData->presentlyDownloadingClassId() == classIdValue();
    const bool inSequences = appData->progressbarInSequence();
    const int markerRow = appData->progressbarInRow();
    if (!selectedClass_->downloaded().value_or(false)) {
        // A class that is not downloaded has every row veiled unless it is the one downloading.
        // While it downloads, rows at or past the marker are veiled in the table that holds the
        // marker, and the other table stays bright. For example, a marker at sequence row 2 leaves
        // rows 0 and 1 bright.
        const bool dim = !downloading || (sequencePlan ? inSequences && row >= markerRow
                                                       : !inSequences && row >= markerRow);
        if (dim) {
            // The half-transparent white veil covers the whole row, kRowHeight tall.
            auto veil = ui::create<ui::View>({0, 0, 320, kRowHeight});
            veil->setBackgroundColor(ui::Color::white());
            veil->setAlpha(0.5);
            content->addSubview(veil);
        }
    }
    // The bar goes in the marker row of the table whose flag is set. The playlist checks its own
    // progressbarInPlaylist flag rather than the negation of the sequence flag.
    const bool barHere = downloading && row == markerRow
                         && (sequencePlan ? inSequences : appData->progressbarInPlaylist());
    if (barHere) {
        // Each such cell gets a new bar. progressBar_ now points to it instead of to the bar made
        // in setup.
        progressBar_ = makeProgressBar();
        content->addSubview(progressBar_);
    }
    return cell;
}

void ZVClassViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    if (!selectedClass_)
        return;
    const int row = indexPath.row;
    const bool downloaded = selectedClass_->downloaded().value_or(false);
    if (&table == playListTableView_.get()) {
        // Tracks play only once the class is fully downloaded.
        if (!downloaded)
            return;
        auto player = ZVAudioPlayerViewController::shared();
        // With no shared player, the tap is logged and dropped.
        if (!player) {
            foundation::Log::write(foundation::format("Class: no music player to play track %d of class %d", row,
                                                      classIdValue()));
            return;
        }
        player->setSelectedClass(selectedClass_);
        // The whole track list becomes the playlist, and playback starts at the tapped row.
        player->changePlaylist(selectedClass_->tracks(), row);
        player->startPlaying(row);
        player->showMusicPlayer();
        // Stores this class's id as the one presently playing in the app data.
        ZVAppDelegate::getAppData()->setPresentlyPlayingClassId(classIdValue());
        return;
    }
    if (&table != sequenceTableView_.get())
        return;
    const auto appData = ZVAppDelegate::getAppData();
    const bool downloading = appData->presentlyDownloadingClassId() == classIdValue();
    // A sequence opens when the class is downloaded, or while it downloads and the marker is in
    // the playlist or past this row. Example: a marker at sequence row 3 lets rows 0 to 2 open.
    const bool photosThere = downloaded
                             || (downloading && (!appData->progressbarInSequence() || row < appData->progressbarInRow()));
    if (!photosThere)
        return;
    const auto sequences = selectedClass_->sequences();
    // Rows outside the current sequence list open nothing.
    if (row < 0 || static_cast<std::size_t>(row) >= sequences.size())
        return;
    auto navigation = zvpage::enclosingNavigationController(*this);
    // Unlike the description page, no root-stack fallback is tried here.
    if (!navigation)
        return;
    auto exercises = ui::makeController<ZVExerciseViewController>();
    exercises->setSelectedClass(selectedClass_);
    exercises->setSelectedSequence(sequences[static_cast<std::size_t>(row)]);
    // The position is 1-based, matching the number shown in the row.
    exercises->setSequencePosition(row + 1);
    exercises->setup();
    navigation->pushViewController(exercises, true);
}
