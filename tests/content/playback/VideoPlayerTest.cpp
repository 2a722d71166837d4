/*
 * Drives the video player screen over a class screen whose class has three sequences. Tests
 * present the player and push its movie into states through the testing hooks (finishForTesting,
 * setLoadStateForTesting). They then check the player's position, buffering overlay, alerts,
 * layout and the video-played analytics events. Most tests call holdVideosBack first, so the
 * server never delivers media and the player waits until the test moves it; one test plays a real
 * stream. Time runs on the manual clock, so steps are followed by advance and runUntilIdle. A
 * subclass checks that alerts shown over the landscape-turned window read upright and take taps
 * where they are drawn.
 */
#include "tests/content/ClassScreenTest.h"

#include "app/ZVUtility.h"
#include "app/services/OXAnalyticsService.h"
#include "app/services/OXReachability.h"
#include "content/ZVExerciseViewController.h"
#include "content/playback/VideoPlayerViewController.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioRoutes.h"
#include "platform/media/MoviePlayer.h"
#include "platform/media/VolumeView.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

// The video player over a class screen, with the sample platform's classes
// of three sequences. Unless a test streams for real, the platform holds its
// videos back, so everything the player reports comes from the test.
class VideoPlayerTest : public ClassScreenTest {
protected:
    // Three sequences give a first, a middle and a last video to move between.
    contentserver::CatalogSettings catalogSettings() const override
    {
        auto settings = ClassScreenTest::catalogSettings();
        settings.sequences = 3;
        return settings;
    }

    void SetUp() override
    {
        ClassScreenTest::SetUp();
        fetchCatalog();
        cls = storedClass();
        ASSERT_TRUE(cls);
        ASSERT_EQ(cls->sequences().size(), 3u);
        // The class screen is opened so the player is presented over the navigation stack, where
        // presented() finds it.
        classScreen = open(cls);
    }

    // The player and class screen are released first. Reachability is then forced back to not
    // reachable, and the test waits for every monitor to reprobe, so a status set by setWiFi does
    // not carry into the next test.
    void TearDown() override
    {
        player = nullptr;
        classScreen = nullptr;
        net::ReachabilityMonitor::setForcedStatus(net::ReachabilityMonitor::Status::NotReachable);
        bool done = false;
        // The callback is awaited only when reprobeAll reports more than zero, so the test never
        // waits on a callback that would not come.
        if (net::ReachabilityMonitor::reprobeAll([&] { done = true; }) > 0)
            runUntil([&] { return done; });
        ClassScreenTest::TearDown();
    }

    // Puts a server hold on each sequence's video path, taken from "/media/" onward, so those
    // requests never get media. Sequences without a video or a URL are skipped.
    void holdVideosBack()
    {
        for (const auto& sequence : cls->sequences())
            if (auto video = sequence->video(); video && video->assetUrl())
                server().hookHold(video->assetUrl()->substr(video->assetUrl()->find("/media/")));
    }

    // Forces the network kind and makes sure the OXReachability singleton exists before every
    // monitor reprobes. It then waits until ZVUtility reports the forced kind, so later taps read
    // it.
    void setWiFi(bool wifi)
    {
        net::ReachabilityMonitor::setForcedStatus(wifi ? net::ReachabilityMonitor::Status::ReachableViaWiFi
                                                       : net::ReachabilityMonitor::Status::ReachableViaWWAN);
        OXReachability::shared();
        net::ReachabilityMonitor::reprobeAll();
        ASSERT_TRUE(runUntil([&] { return ZVUtility::networkConnectionIsWiFi() == wifi; }));
        runUntilIdle();
    }

    // Null when nothing is presented, or when the presented controller is not the video player.
    std::shared_ptr<VideoPlayerViewController> presented() const
    {
        return std::dynamic_pointer_cast<VideoPlayerViewController>(navigation->presentedViewController());
    }

    // Advancing and draining the loop lets the presentation run before any check.
    void openPlayer(int index)
    {
        player = VideoPlayerViewController::present(cls, index);
        ASSERT_TRUE(player);
        advance(0.5);
        runUntilIdle();
    }

    std::vector<services::AnalyticsEvent> videoEvents() const
    {
        std::vector<services::AnalyticsEvent> found;
        for (const auto& event : events)
            if (event.name == kOXEventVideoPlayed)
                found.push_back(event);
        return found;
    }

    // The video id as the events report it: the asset id in decimal. The sequence must have a
    // video with an id.
    std::string videoIdText(int index) const
    {
        return std::to_string(*cls->sequences()[static_cast<std::size_t>(index)]->video()->assetId());
    }

    // The overlay counts as shown only while it is attached to a view.
    bool overlayShown() const { return player->loadingView() && player->loadingView()->superview(); }

    std::shared_ptr<ZVClass> cls;
    std::shared_ptr<ZVClassViewController> classScreen;
    std::shared_ptr<VideoPlayerViewController> player;
};

TEST_F(VideoPlayerTest, EachFinishReasonHasItsOwnEnd)
{
    holdVideosBack();
    // Each case names a start, a finish reason, where the player should be afterwards, and whether
    // an error alert appears.
    struct Case {
        const char* name;
        int start;
        media::MovieFinishReason reason;
        int nowAt;          // -1: the screen closed
        bool errorAlert;
    } cases[] = {
        {"a middle video ends", 1, media::MovieFinishReason::PlaybackEnded, 2, false},
        {"the last video ends", 2, media::MovieFinishReason::PlaybackEnded, -1, false},
        {"an error", 0, media::MovieFinishReason::PlaybackError, 0, true},
        {"the user exited", 0, media::MovieFinishReason::UserExited, 0, false},
    };
    // The fixture is reused across cases. Events are cleared, and every case ends with the player
    // closed, by itself or by pop, so the next case opens a fresh one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        openPlayer(c.start);
        ASSERT_EQ(player->currentPlayingPosition(), c.start);
        EXPECT_EQ(eventsNamed(kOXEventClassWatch), 1u);
        auto movie = player->player();
        // Only the error case carries an error, whose text becomes the alert's message.
        movie->finishForTesting(c.reason, c.reason == media::MovieFinishReason::PlaybackError
                                              ? std::make_shared<media::MovieError>(1, "The stream broke.")
                                              : nullptr);
        advance(0.5);
        runUntilIdle();

        // The finished video is reported once, with its id.
        auto played = videoEvents();
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played.front().properties.at("id").string(), videoIdText(c.start));
        EXPECT_EQ(played.front().properties.at("start_pos").intValue(), 0);
        // The player moved only if it is still open at another sequence: a start at 1 that ends
        // moves to 2, and the overlay shows while that video loads.
        const bool moved = c.nowAt >= 0 && c.nowAt != c.start;
        EXPECT_EQ(overlayShown(), moved) << "only while the next video loads";

        const auto alerts = ui::AlertView::visibleAlerts();
        EXPECT_EQ(alerts.size(), c.errorAlert ? 1u : 0u);
        if (c.errorAlert) {
            EXPECT_EQ(alerts.front()->title(), "Error");
            EXPECT_EQ(alerts.front()->message(), "The stream broke.");
            alerts.front()->dismiss(false);
            runUntilIdle();
            // A stream that keeps failing is not tried again and again.
            EXPECT_EQ(movie->playbackState(), media::MoviePlaybackState::Playing);
        }
        if (c.nowAt < 0) {
            EXPECT_FALSE(presented()) << "closed after the last";
        } else {
            ASSERT_EQ(presented(), player);
            EXPECT_EQ(player->currentPlayingPosition(), c.nowAt);
            // Closing an open player reports the video under way. A case that moved therefore ends
            // with two events, and a case that stayed ends with one.
            player->pop(nullptr);
            advance(0.5);
            runUntilIdle();
        }
        EXPECT_EQ(videoEvents().size(), moved ? 2u : 1u)
            << "closing reports the video under way, never one already reported";
        for (const auto& event : videoEvents())
            EXPECT_FALSE(event.properties.at("id").string().value_or("").empty());
    }
}

TEST_F(VideoPlayerTest, PreviousAndNextStayWithinTheVideosThereAre)
{
    holdVideosBack();
    // The middle sequence has no video: it is passed over both ways.
    cls->sequences()[1]->video()->setAssetUrl(std::nullopt);
    // The middle sequence's video has no URL, so a start at 1 goes forward to 2.
    openPlayer(1);
    EXPECT_EQ(player->currentPlayingPosition(), 2) << "started at the next sequence with a video";
    EXPECT_EQ(player->player()->contentURL(), *cls->sequences()[2]->video()->assetUrl());
    // Titles number sequences from 1, so index 2 shows "3. " and its name.
    EXPECT_EQ(player->lblVideoTitle()->text(),
              "3. " + cls->sequences()[2]->name().value_or(""));

    ui::UIDriver driver(window);
    // From 2, Previous passes over 1 to 0. The time left resets to "--:--" while the new video
    // loads under the overlay.
    ASSERT_TRUE(driver.tapLabel("Previous"));
    EXPECT_EQ(player->currentPlayingPosition(), 0);
    EXPECT_EQ(player->player()->contentURL(), *cls->sequences()[0]->video()->assetUrl());
    EXPECT_EQ(player->lblTimeToPlay()->text(), "--:--");
    EXPECT_TRUE(overlayShown());

    // Previous at the first: the video goes on.
    ASSERT_TRUE(driver.tapLabel("Previous"));
    EXPECT_EQ(player->currentPlayingPosition(), 0);
    EXPECT_EQ(player->player()->contentURL(), *cls->sequences()[0]->video()->assetUrl());

    // From 0, Next passes over 1 again to 2.
    ASSERT_TRUE(driver.tapLabel("Next"));
    EXPECT_EQ(player->currentPlayingPosition(), 2);
    EXPECT_TRUE(videoEvents().empty()) << "nothing finished yet";

    // Next at the last: the screen closes, reporting the video under way.
    ASSERT_TRUE(driver.tapLabel("Next"));
    advance(0.5);
    runUntilIdle();
    EXPECT_FALSE(presented());
    ASSERT_EQ(videoEvents().size(), 1u);
    EXPECT_EQ(videoEvents().front().properties.at("id").string(), videoIdText(2));
    EXPECT_FALSE(overlayShown());
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
}

TEST_F(VideoPlayerTest, BarsLieSidewaysAndATapSlidesThemAway)
{
    holdVideosBack();
    openPlayer(0);
    // A 4-inch screen on a modern system (S = 548).
    auto glyph = [&](int tag) { return player->controlBar()->viewWithTag(tag); };
    // The three glyphs sit at fixed x positions with the slider to their right. The time label and
    // the close glyph are placed 55 and 10 points before S.
    EXPECT_EQ(glyph(VideoPlayerViewController::kPreviousTag)->frame(), (ui::Rect{16, 3, 40, 35}));
    EXPECT_EQ(glyph(VideoPlayerViewController::kPlayPauseTag)->frame(), (ui::Rect{63, 3, 40, 35}));
    EXPECT_EQ(glyph(VideoPlayerViewController::kNextTag)->frame(), (ui::Rect{108, 3, 40, 35}));
    EXPECT_EQ(player->slider()->frame(), (ui::Rect{168, 0, 308, 44}));
    EXPECT_EQ(player->lblTimeToPlay()->frame(), (ui::Rect{548 - 55, 5, 60, 35}));
    EXPECT_EQ(glyph(VideoPlayerViewController::kCloseTag)->frame(), (ui::Rect{548 - 10, 5, 25, 35}));
    EXPECT_EQ(player->lblVideoTitle()->text(), "1. " + cls->sequences()[0]->name().value_or(""));
    EXPECT_EQ(player->lblTimeToPlay()->text(), "--:--");
    EXPECT_TRUE(overlayShown());

    // Turned a quarter: the title bar along the right edge, the controls along the left.
    const ui::Rect title = player->titleBar()->frame();
    const ui::Rect controls = player->controlBar()->frame();
    EXPECT_NEAR(title.width, 44, 1e-6);
    EXPECT_NEAR(controls.width, 44, 1e-6);
    EXPECT_GT(title.x, 250);
    EXPECT_LT(controls.x, 70);

    // Hiding sets controllShowing to 1 and moves the bars' frames outward at once: the title bar
    // 35 points right and the control bar 50 points left. A second toggle puts both back and
    // resets the flag to 0.
    player->toggleMenus();
    EXPECT_EQ(player->controllShowing(), 1);
    advance(0.1);
    EXPECT_NEAR(player->titleBar()->frame().x, title.x + 35, 1e-6) << "the model moves at once";
    advance(0.5);
    EXPECT_NEAR(player->titleBar()->frame().x, title.x + 35, 1e-6);
    EXPECT_NEAR(player->controlBar()->frame().x, controls.x - 50, 1e-6);
    player->toggleMenus();
    advance(0.6);
    EXPECT_EQ(player->controllShowing(), 0);
    EXPECT_NEAR(player->titleBar()->frame().x, title.x, 1e-6);
    EXPECT_NEAR(player->controlBar()->frame().x, controls.x, 1e-6);

    // A touch that slides off its control leaves the glyph dimmed.
    auto previous = std::dynamic_pointer_cast<ui::Label>(glyph(VideoPlayerViewController::kPreviousTag));
    auto button = std::dynamic_pointer_cast<ui::Button>(previous->subviews().front());
    // resetPressState gives the glyph the dimmed grey of a touch that slid off; the tap handler
    // sets it white again.
    player->resetPressState(*button);
    EXPECT_EQ(previous->textColor(), ui::Color::rgb255(102, 102, 102).withAlpha(0.6));
    player->tappedPrevTrack(button.get());
    EXPECT_EQ(previous->textColor(), ui::Color::white());
}

TEST_F(VideoPlayerTest, LoadStatesMoveTheOverlayAndTheTimeLeftNeverGoesBelowZero)
{
    holdVideosBack();
    openPlayer(0);
    auto movie = player->player();
    // Any state that includes Stalled shows the overlay, even with Playable. Playable without
    // Stalled hides it, with or without PlaythroughOK.
    struct Case {
        unsigned state;
        bool overlay;
    } cases[] = {
        {media::MovieLoadStateStalled, true},
        {media::MovieLoadStatePlayable, false},
        {media::MovieLoadStateStalled | media::MovieLoadStatePlayable, true},
        {media::MovieLoadStatePlayable | media::MovieLoadStatePlaythroughOK, false},
    };
    for (const auto& c : cases) {
        movie->setLoadStateForTesting(c.state);
        EXPECT_EQ(overlayShown(), c.overlay) << c.state;
    }
    // The cases read as total then position. 125.5 minus 0 gives 125 whole seconds, which is
    // 02:05. A position past the end, a zero total and a NaN total all show 00:00.
    EXPECT_EQ(VideoPlayerViewController::timeLeftText(125.5, 0), "02:05");
    EXPECT_EQ(VideoPlayerViewController::timeLeftText(5, 7.5), "00:00");
    EXPECT_EQ(VideoPlayerViewController::timeLeftText(0, 0), "00:00");
    EXPECT_EQ(VideoPlayerViewController::timeLeftText(NAN, 0), "00:00");

    // Closing: nothing the player says afterwards reaches the screen.
    ASSERT_TRUE(player->isObservingPlayer());
    player->pop(nullptr);
    advance(0.5);
    runUntilIdle();
    EXPECT_FALSE(player->isObservingPlayer());
    EXPECT_FALSE(player->timer());
    const auto before = videoEvents().size();
    movie->finishForTesting(media::MovieFinishReason::PlaybackError, std::make_shared<media::MovieError>(1, "late"));
    movie->finishForTesting(media::MovieFinishReason::PlaybackEnded);
    runUntilIdle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(videoEvents().size(), before);
    EXPECT_FALSE(presented());
}

TEST_F(VideoPlayerTest, WatchVideoAsksFirstOffWiFi)
{
    holdVideosBack();
    // On Wi-Fi the video opens with no question. Off Wi-Fi an alert asks first, and only Play
    // Video opens the player.
    struct Case {
        bool wifi;
        const char* answer;   // nullptr: no question asked
        bool plays;
    } cases[] = {
        {true, nullptr, true},
        {false, "Play Video", true},
        {false, "Cancel", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "Wi-Fi");
        // setWiFi waits until the app reports the forced kind, so the Watch Video tap sees it.
        setWiFi(c.wifi);
        ui::UIDriver driver(window);
        ASSERT_TRUE(driver.tapText("Watch Video"));
        runUntilIdle();
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(alerts.front()->title(), "Whoa there!");
            EXPECT_EQ(alerts.front()->message(), VideoPlayerViewController::kWiFiAlertMessage);
            EXPECT_FALSE(presented());
            ASSERT_TRUE(driver.tapText(c.answer));
        }
        advance(0.5);
        runUntilIdle();
        auto shown = presented();
        EXPECT_EQ(shown != nullptr, c.plays);
        if (shown) {
            EXPECT_EQ(shown->currentPlayingPosition(), 0);
            // The player is closed inside the loop so the next case starts from the class screen.
            shown->pop(nullptr);
            advance(0.5);
            runUntilIdle();
        }
    }
}

TEST_F(VideoPlayerTest, TheExerciseScreenPlaysItsOwnSequence)
{
    holdVideosBack();
    setWiFi(true);
    // The server's text says 7; the sequence is the class's second.
    auto sequence = cls->sequences()[1];
    sequence->setPosition(std::string("7"));
    auto list = ui::makeController<ZVExerciseViewController>();
    list->setSelectedClass(cls);
    list->setSelectedSequence(sequence);
    // Neither the text 7 nor the position 2 decides the start. The player opens at index 1, where
    // the sequence sits in the class's list.
    list->setSequencePosition(2);
    list->setup();
    navigation->pushViewController(list, false);
    settle();
    ui::UIDriver driver(window);
    ASSERT_TRUE(driver.tapLabel("Watch Video"));
    advance(0.5);
    runUntilIdle();
    auto shown = presented();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->currentPlayingPosition(), 1);
    EXPECT_EQ(shown->player()->contentURL(), *sequence->video()->assetUrl());
}

TEST_F(VideoPlayerTest, AStreamFromThePlatformPlaysInThePlayer)
{
    // The stream lasts five seconds. Where drawing its pictures keeps the
    // main thread busier than they last, the loop would not come back to the
    // test before the stream ran out and the next one started: it is paused
    // from the moment it can play, as Play/Pause does, and the test goes on
    // from there.
    auto owner = std::make_shared<int>(0);
    bool pausedAtStart = false;
    foundation::NotificationCenter::defaultCenter().addObserver(
        owner, media::kMoviePlayerLoadStateDidChangeNotification, [&](const foundation::Notification&) {
            auto movie = player ? player->player() : nullptr;
            // Acts once: the first load change with Playable set pauses through the button's own
            // handler, and later changes return early.
            if (pausedAtStart || !movie || !(movie->loadState() & media::MovieLoadStatePlayable))
                return;
            pausedAtStart = true;
            player->tappedPlayPause(nullptr);
        });
    openPlayer(0);
    auto movie = player->player();
    // Waits up to 60 seconds for a drawn frame, the overlay gone and the timer running, the signs
    // that the real stream has loaded.
    ASSERT_TRUE(runUntil([&] { return movie->view()->framesShown() > 0 && !overlayShown() && player->timer(); }, 60));
    ASSERT_TRUE(pausedAtStart);
    EXPECT_NEAR(player->slider()->maximumValue(), movie->duration(), 1e-6);
    // A second on the clock lets the timer fill in the time left.
    advance(1.0);
    EXPECT_NE(player->lblTimeToPlay()->text(), "--:--");
    // "E" is the glyph shown while paused, and "H" while playing.
    EXPECT_EQ(player->lblPlayImage()->text(), "E");
    // Played on, it pauses from the Play/Pause button on screen (the tap
    // lets the loop run only once before the touch ends).
    player->tappedPlayPause(nullptr);
    EXPECT_EQ(movie->playbackState(), media::MoviePlaybackState::Playing);
    EXPECT_EQ(player->lblPlayImage()->text(), "H");
    ui::UIDriver driver(window);
    ASSERT_TRUE(driver.tapLabel("Play/Pause"));
    EXPECT_EQ(movie->playbackState(), media::MoviePlaybackState::Paused);
    EXPECT_EQ(player->lblPlayImage()->text(), "E");
    // Closing reports the one video that was watched.
    ASSERT_TRUE(driver.tapLabel("Close"));
    advance(0.5);
    runUntilIdle();
    EXPECT_FALSE(presented());
    ASSERT_EQ(videoEvents().size(), 1u);
    EXPECT_EQ(videoEvents().front().properties.at("id").string(), videoIdText(0));
}

TEST_F(VideoPlayerTest, OnScreenTheWindowTurnsToLandscapeUnderTheBufferingOverlay)
{
    holdVideosBack();
    ui::UIDriver driver(window);
    openPlayer(0);

    // The overlay lies above the screen from the first video on.
    EXPECT_TRUE(overlayShown());
    // The overlay is the window's topmost subview, above the player's own views.
    EXPECT_EQ(window->subviews().back(), player->loadingView());
    EXPECT_TRUE(driver.expectText("Buffering")) << "not covered by the video";

    // The window shows the turned picture in a landscape frame, in the
    // dump and the screenshot alike.
    EXPECT_TRUE(window->isShownTurned());
    const std::string dump = driver.dump();
    // The dump's first line gives the window's portrait frame and the landscape size it is shown
    // at.
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "Window (0,0,320,568) shown turned to landscape 568x320");
    const std::string shot = root() + "/video.png";
    ASSERT_TRUE(driver.screenshot(shot));
    // The screenshot is read at scale 2, so its size is in points: 568 by 320 while turned.
    auto picture = ui::Image::imageWithContentsOfFile(shot, 2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (ui::Size{568, 320}));

    // Closing it brings the portrait window back.
    player->pop(nullptr);
    advance(0.5);
    EXPECT_FALSE(window->isShownTurned());
    const std::string after = driver.dump();
    EXPECT_EQ(after.substr(0, after.find('\n')), "Window (0,0,320,568)");
    ASSERT_TRUE(driver.screenshot(shot));
    picture = ui::Image::imageWithContentsOfFile(shot, 2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), (ui::Size{320, 568}));
}

TEST_F(VideoPlayerTest, TheTitleBarCarriesARouteButtonWhileARouteCanBeChosen)
{
    holdVideosBack();
    ui::UIDriver driver(window);
    openPlayer(0);
    auto route = player->routeView();
    ASSERT_TRUE(route) << "the detector finds a route button at every start";
    EXPECT_EQ(route->superview(), player->titleBar());
    // The route view sits 20 points before the far end of the title bar, S = 548.
    EXPECT_EQ(route->frame().x, 548 - 20);
    EXPECT_EQ(route->frame().y, 5);
    EXPECT_EQ(route->routeButton()->titleForState(ui::ControlState::Normal).value_or(""), "D");
    EXPECT_TRUE(route->isHidden()) << "no route on this desktop";
    EXPECT_FALSE(route->isUserInteractionEnabled());

    // Naming a wireless route shows and enables the button at once. Clearing the name hides it,
    // and "D" drops out of the readable text.
    media::AudioRoutes::shared().setWirelessRouteName(std::string("Studio Speakers"));
    EXPECT_FALSE(route->isHidden());
    EXPECT_TRUE(route->isUserInteractionEnabled());
    EXPECT_TRUE(driver.expectText("D"));
    media::AudioRoutes::shared().setWirelessRouteName(std::nullopt);
    EXPECT_TRUE(route->isHidden());
    EXPECT_TRUE(driver.expectNoText("D"));
}

// Whatever shows over the player while the window is turned reads upright in
// the landscape picture, and what belongs to the player goes with it.
class VideoPlayerLayersTest : public VideoPlayerTest {
protected:
    // AudioRoutes is shared, and an open alert would show up in the next test's visibleAlerts, so
    // both are cleared before the base TearDown.
    void TearDown() override
    {
        media::AudioRoutes::shared().setOutputs({});
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismiss(false);
        VideoPlayerTest::TearDown();
    }

    // The alert's box as the turned window shows it: upright (wider than
    // tall) in the middle of the 568 x 320 picture; in the window's own
    // coordinates it lies sideways.
    void expectUprightInThePicture(const ui::AlertView& alert)
    {
        // In window coordinates the box lies sideways: its width is its own height, and its height
        // is the fixed alert width. The shown transform turns it upright, centered at 284,160,
        // half of 568 by 320.
        const auto box = alert.box();
        const ui::Rect inWindow = box->convertRectToView(box->bounds(), nullptr);
        EXPECT_NEAR(inWindow.width, box->bounds().height, 1e-6);
        EXPECT_NEAR(inWindow.height, ui::AlertView::kWidth, 1e-6);
        const ui::Rect shown = window->shownTransform().apply(inWindow);
        EXPECT_NEAR(shown.width, ui::AlertView::kWidth, 1e-6);
        EXPECT_NEAR(shown.center().x, 284, 1);
        EXPECT_NEAR(shown.center().y, 160, 1);
        // Its buttons take taps where they are drawn.
        for (const auto& button : alert.buttons()) {
            const ui::Point drawnAt
                = window->shownTransform().apply(button->convertPointToView(button->bounds().center(), nullptr));
            // Each button's center is mapped into the shown picture and back to canvas
            // coordinates, and must hit that same button.
            EXPECT_EQ(window->hitTest(window->canvasPoint(drawnAt)), button);
        }
    }
};

TEST_F(VideoPlayerLayersTest, TheErrorAlertReadsUprightEvenWhenItCameBeforeTheWindowTurned)
{
    holdVideosBack();
    // The stream fails while the screen is still coming in.
    player = VideoPlayerViewController::present(cls, 0);
    ASSERT_TRUE(player);
    player->player()->finishForTesting(media::MovieFinishReason::PlaybackError,
                                       std::make_shared<media::MovieError>(1, "The video could not be loaded."));
    runUntilIdle();
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_FALSE(window->isShownTurned());
    // Once the presentation time passes the window turns, with the alert already up.
    advance(0.5);
    runUntilIdle();
    ASSERT_TRUE(window->isShownTurned());
    const auto alert = ui::AlertView::visibleAlerts().front();
    ASSERT_EQ(alert->title(), "Error");
    expectUprightInThePicture(*alert);

    // In the screenshot the title's ink runs left to right: wider than tall.
    ui::UIDriver driver(window);
    const std::string shot = root() + "/error.png";
    ASSERT_TRUE(driver.screenshot(shot));
    auto picture = ui::Image::imageWithContentsOfFile(shot, 2);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->size(), (ui::Size{568, 320}));
    const auto title = alert->titleLabel();
    const ui::Rect titleShown = window->shownTransform().apply(title->convertRectToView(title->bounds(), nullptr));
    // Scans the screenshot inside the title's shown rectangle (pixels are twice the points) and
    // keeps the bounds of near-white pixels.
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
    for (int y = int(titleShown.y * 2); y < int(titleShown.maxY() * 2); ++y)
        for (int x = int(titleShown.x * 2); x < int(titleShown.maxX() * 2); ++x)
            if (const auto c = picture->pixelAt(x, y); c.r > 0.8 && c.g > 0.8 && c.b > 0.8) {   // the white title
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, left) << "the title shows";
    // Upright text is wider than tall; more than twice as wide rules out a word lying on its side.
    EXPECT_GT(right - left, 2 * (bottom - top)) << "\"Error\" lies on its side";

    ASSERT_TRUE(driver.tapText("OK"));
    advance(0.5);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(presented(), player) << "the player stays after an error";
}

TEST_F(VideoPlayerLayersTest, TheRouteListReadsUprightAndGoesWhenThePlayerClosesItself)
{
    holdVideosBack();
    // One wireless output, so a route exists and the list has an entry.
    media::AudioRoutes::shared().setOutputs({{"headset", "Headset", true}});
    ui::UIDriver driver(window);
    // A start at 1 leaves two videos: the first end moves to 2, and the second closes the player.
    openPlayer(1);
    ASSERT_TRUE(player->routeView());
    ASSERT_TRUE(driver.tapLabel("Audio Output"));
    advance(0.5);
    auto list = player->routeView()->routeList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), media::VolumeView::kRouteListTitle);
    EXPECT_TRUE(driver.expectText("Headset"));
    expectUprightInThePicture(*list);

    // The last two videos end; the player closes itself and takes its list.
    player->player()->finishForTesting(media::MovieFinishReason::PlaybackEnded);
    player->player()->finishForTesting(media::MovieFinishReason::PlaybackEnded);
    EXPECT_FALSE(list->isVisible()) << "gone as the player starts closing";
    advance(0.5);
    runUntilIdle();
    EXPECT_FALSE(presented());
    EXPECT_FALSE(window->isShownTurned());
    // The list is taken out of the view tree, not only hidden.
    EXPECT_FALSE(list->superview());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(driver.expectNoText("Headset"));
    EXPECT_TRUE(driver.expectNoText(media::VolumeView::kRouteListTitle));
}
