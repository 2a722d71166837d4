/*
 * Tests the faces of the music player on the MusicPlayerTest fixture: the full player sliding over
 * the root view and docking into a bar, the playlist panel and its marked row, the route button
 * that the AirPlay detector and the audio routes drive, and the frames chosen for two system
 * versions. Time is stepped with advance, so checks can fall just before and just after the
 * player's 0.4 s slide. The driver taps controls by their labels in the fixture's window, and
 * analytics events are gathered in events.
 */
#include "app/SSTextField.h"
#include "app/api/ClassSequence.h"
#include "app/api/ZVClass.h"
#include "content/playback/AirPlayDetector.h"
#include "content/playback/ZVPlaylistViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioRoutes.h"
#include "platform/media/VolumeView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIDriver.h"
#include "tests/content/playback/MusicPlayerTestSupport.h"

namespace {

// The texts of a panel row, in the order they were added.
std::vector<std::string> rowTexts(const std::shared_ptr<ui::TableViewCell>& cell)
{
    // Only labels that are direct children of the content view are read, in subview order; any
    // other views in the cell are skipped.
    std::vector<std::string> texts;
    for (const auto& view : cell->contentView()->subviews())
        if (auto label = std::dynamic_pointer_cast<ui::Label>(view))
            texts.push_back(label->text());
    return texts;
}

bool marked(const std::shared_ptr<ui::TableViewCell>& cell)
{
    // A cell counts as marked only when its content view has a background equal to grey 51,51,51
    // at alpha 0.3; a cell with no background is unmarked.
    auto background = cell->contentView()->backgroundColor();
    return background && *background == ui::Color::rgb255(51, 51, 51).withAlpha(0.3);
}

} // namespace

class MusicPlayerFacesTest : public MusicPlayerTest {
protected:
    void TearDown() override
    {
        // The route test sets a wireless route name on the shared AudioRoutes, so it is cleared
        // here before the fixture tears down.
        media::AudioRoutes::shared().setWirelessRouteName(std::nullopt);
        MusicPlayerTest::TearDown();
    }
    double screenHeight() const { return ZVAppDelegate::getDevice()->screen_height(); }
};

TEST_F(MusicPlayerFacesTest, TheFullPlayerSlidesOverTheRootAndDocksWhileMusicPlays)
{
    ui::UIDriver driver(window);
    load(0);
    player->showMusicPlayer();
    EXPECT_EQ(player->view()->superview(), root->view());
    // The model frame is final at once and 20 points taller than the screen, while the
    // presentation frame starts at the screen's bottom edge, so the player slides up from below.
    EXPECT_EQ(player->view()->frame(), (ui::Rect{0, 0, 320, screenHeight() + 20})) << "the model value at once";
    EXPECT_EQ(player->view()->presentationFrame().y, screenHeight()) << "seen from below first";
    // Cleared after the show call, so the check below counts only what the first 0.4 s of the
    // showing recorded.
    events.clear();
    advance(0.4);
    EXPECT_EQ(eventNames(), std::vector<std::string>{kOXEventClassPlay}) << "each showing counts as a class play";
    EXPECT_TRUE(driver.expectText(*tracks[0]->title()));

    // Hidden while playing: the bar docks 0.4 s after the slide began.
    ASSERT_TRUE(driver.tapLabel("Close Player"));
    // At 0.39 s after the tap there is no bar yet, and at 0.41 s it is in: the bar docks 0.4 s
    // after the slide began.
    advance(0.39);
    EXPECT_FALSE(player->dockedView()->superview());
    advance(0.02);
    EXPECT_FALSE(player->view()->superview());
    ASSERT_EQ(player->dockedView()->superview(), window);
    // The bar is 40 high, starting 20 points above the screen's bottom (y 548 on a 568-point
    // screen).
    EXPECT_EQ(player->dockedView()->frame(), (ui::Rect{0, screenHeight() - 20, 320, 40}));
    // The docked title shows the 1-based position: a track at position 0 reads "1. " and then its
    // title.
    const std::string docked = std::to_string(*tracks[0]->position() + 1) + ". " + *tracks[0]->title();
    EXPECT_TRUE(driver.expectText(docked));
    EXPECT_TRUE(driver.expectText(*tracks[0]->artist()));
    advance(0.2);   // the display timer's first second
    // The docked time label mirrors the full player's time label and is not left empty.
    EXPECT_EQ(player->lblDockedTimeLeft()->text(), player->lblTimeLeft()->text());
    EXPECT_FALSE(player->lblTimeLeft()->text().empty());

    // The bar opens the player again.
    ASSERT_TRUE(driver.tapLabel("Open Player"));
    EXPECT_FALSE(player->dockedView()->superview());
    advance(0.4);
    EXPECT_EQ(player->view()->frame().y, 0);

    // Hidden while paused: no bar.
    player->tappedPlayPause();
    player->hideMusicPlayer();
    advance(1);
    EXPECT_FALSE(player->view()->superview());
    EXPECT_FALSE(player->dockedView()->superview());

    // Shown again before a pending bar arrives: the bar stays away.
    player->showMusicPlayer();
    advance(0.4);
    // This second tap resumes play, so the hide schedules a bar; showing again 0.2 s later, before
    // the 0.4 s mark, keeps the bar away.
    player->tappedPlayPause();
    player->hideMusicPlayer();
    advance(0.2);
    player->showMusicPlayer();
    advance(0.5);
    EXPECT_EQ(player->view()->superview(), root->view());
    EXPECT_FALSE(player->dockedView()->superview());

    // Docked, then told to let the bar go.
    player->hideMusicPlayer();
    advance(1);
    ASSERT_TRUE(player->dockedView()->superview());
    // hideDock removes the bar at once, without advancing time.
    player->hideDock();
    EXPECT_FALSE(player->dockedView()->superview());
}

TEST_F(MusicPlayerFacesTest, ThePlaylistPanelMarksThePlayingTrack)
{
    ui::UIDriver driver(window);
    // 5705 seconds is 95 minutes and 5 seconds, the "95:05" that the summary must end with.
    cls->setTotalTime(5705);
    load(0);
    player->showMusicPlayer();
    advance(0.4);
    ASSERT_TRUE(driver.tapLabel("Playlist"));
    auto panel = player->playlistViewController();
    ASSERT_TRUE(panel);
    advance(0.4);
    EXPECT_EQ(panel->view()->frame(), (ui::Rect{0, 0, 320, screenHeight() + 20}));
    // The controls slide one screen width to the left to make room for the panel.
    EXPECT_EQ(player->playerContainerView()->frame().x, -320);
    // Nothing of the controls slid away shows at the panel's left edge: the
    // slider's overhang (it is 325 wide at x -2) goes with them.
    EXPECT_FALSE(driver.isVisible(*player->slider()));
    {
        // Renders the window and compares the pixel at x 1 with the one at x 8 every 10 points
        // down the slider's band; the slider spans x -2 to 323, so after the shift of -320 any
        // overhang would reach x 3 and make those two pixels differ.
        const ui::RenderedImage shot = ui::Renderer::renderShown(*window, 1);
        const ui::Rect track = player->slider()->frame();
        for (int y = int(track.y) + 5; y < int(track.maxY()) - 5; y += 10) {
            SCOPED_TRACE(y);
            const ui::Color edge = shot.pixelAt(1, y), beside = shot.pixelAt(8, y);
            EXPECT_NEAR(edge.r, beside.r, 0.05);
            EXPECT_NEAR(edge.g, beside.g, 0.05);
            EXPECT_NEAR(edge.b, beside.b, 0.05);
        }
    }
    EXPECT_EQ(panel->classNameLabel()->text(), *cls->name());
    EXPECT_EQ(panel->summaryLabel()->text(),
              std::to_string(cls->sequences().size()) + " Sequences | " + std::to_string(tracks.size())
                  + " Tracks 95:05");

    // Cells are built through the panel's own data source, section 0, so each check reads the
    // current state of that row.
    auto cell = [&](int row) { return panel->cellForRowAtIndexPath(*panel->tableView(), {0, row}); };
    const auto& second = tracks[1];
    // A plain row shows its 1-based number, title, artist and duration, in that order.
    EXPECT_EQ(rowTexts(cell(1)), (std::vector<std::string>{std::to_string(*second->position() + 1), *second->title(),
                                                           *second->artist(),
                                                           ZVPlaylistViewController::minutesAndSeconds(*second->time())}));
    EXPECT_TRUE(marked(cell(0)));
    EXPECT_EQ(rowTexts(cell(0))[0], "f") << "the playing track shows the mark in place of its number";
    EXPECT_FALSE(marked(cell(1)));

    // Next moves the mark; a row tap plays that row and the panel stays.
    player->playNextTrack();
    EXPECT_FALSE(marked(cell(0)));
    EXPECT_TRUE(marked(cell(1)));
    auto before = player->player();
    panel->didSelectRow(*panel->tableView(), {0, 1});
    // Selecting the row that is already playing makes a new player object, starting near 0 s.
    EXPECT_NE(player->player(), before) << "the playing track starts over";
    EXPECT_LT(player->player()->currentTime(), 0.5);
    panel->didSelectRow(*panel->tableView(), {0, 2});
    EXPECT_TRUE(marked(cell(2)));
    EXPECT_EQ(player->playlistViewController(), panel);

    // Two tracks at the same position are both marked.
    tracks[0]->setPosition(tracks[2]->position());
    EXPECT_TRUE(marked(cell(0)));
    EXPECT_TRUE(marked(cell(2)));

    // Close hides the whole player with the panel inside; back brings the
    // controls again.
    ASSERT_TRUE(driver.tapLabel("Close Player"));
    advance(0.5);
    EXPECT_FALSE(player->view()->superview());
    // The panel is kept while the player is hidden, so reopening shows it again with the class
    // name.
    EXPECT_EQ(player->playlistViewController(), panel);
    player->openMusicPlayer();
    advance(0.4);
    EXPECT_TRUE(driver.expectText(*cls->name()));
    ASSERT_TRUE(driver.tapLabel("Back to Player"));
    advance(0.4);
    // Back drops the panel from the player and from the view, and slides the controls back to x 0.
    EXPECT_FALSE(player->playlistViewController());
    EXPECT_FALSE(panel->view()->superview());
    EXPECT_EQ(player->playerContainerView()->frame().x, 0);

    // 245 s is 4 min 5 s; 3700 s is 61 min 40 s, so minutes are not rolled over into hours.
    EXPECT_EQ(ZVPlaylistViewController::minutesAndSeconds(245), "04:05");
    EXPECT_EQ(ZVPlaylistViewController::minutesAndSeconds(3700), "61:40");
}

TEST_F(MusicPlayerFacesTest, TheRouteButtonFollowsTheDetectorsAlpha)
{
    auto detector = AirPlayDetector::defaultDetector();
    int posts = 0;
    auto token = foundation::NotificationCenter::defaultCenter().observe(
        kAirPlayAvailabilityChanged, [&](const foundation::Notification& n) {
            // Each post must carry the detector itself as its object.
            EXPECT_EQ(n.object, detector);
            ++posts;
        });

    detector->startMonitoring(window);
    auto volume = detector->volumeButton();
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->superview(), window);
    // Placed far off-screen at (-1000, -1000), so the volume view is in the window but never seen.
    EXPECT_EQ(volume->frame(), (ui::Rect{-1000, -1000, 100, 100}));
    EXPECT_EQ(detector->airplayButton(), volume->routeButton());
    EXPECT_EQ(volume->routeButton()->alpha(), 0);
    EXPECT_TRUE(detector->isAirPlayAvailable()) << "a button was found, whatever its alpha";

    struct Step {
        double alpha;
        bool available;
        int posts;
    } steps[] = {{0.0, false, 1}, {0.5, false, 1}, {1.0, true, 2}, {1.0, true, 2}, {0.99, false, 3}, {1.0, true, 4}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.alpha);
        volume->setRouteButtonAlpha(step.alpha);
        EXPECT_EQ(detector->isAirPlayAvailable(), step.available);
        EXPECT_EQ(posts, step.posts);
    }

    // A second start: another hidden volume view, the answer found again.
    detector->startMonitoring(window);
    EXPECT_NE(detector->volumeButton(), volume);
    int hidden = 0;
    for (const auto& view : window->subviews())
        hidden += std::dynamic_pointer_cast<media::VolumeView>(view) && view->frame().x == -1000;
    EXPECT_GE(hidden, 3) << "the player's setup, and two starts here";
    EXPECT_TRUE(detector->isAirPlayAvailable());
    EXPECT_EQ(posts, 4) << "starting posts nothing";

    // The player's own route button: present, shown only while a route exists.
    ui::UIDriver driver(window);
    load(0);
    player->showMusicPlayer();
    advance(0.4);
    auto route = player->routeView();
    ASSERT_TRUE(route);
    EXPECT_EQ(route->superview(), player->topBar());
    EXPECT_EQ(route->frame().x, 240);
    EXPECT_EQ(route->routeButton()->titleForState(ui::ControlState::Normal).value_or(""), "D");
    // Without a route nothing there takes a touch: the top bar under it does.
    const ui::Point middle = route->convertPointToView({route->bounds().midX(), route->bounds().midY()}, nullptr);
    auto hitsRoute = [&] {
        for (auto hit = window->hitTest(middle); hit; hit = hit->superview())
            if (hit == route)
                return true;
        return false;
    };
    EXPECT_TRUE(driver.expectNoText("D"));
    EXPECT_FALSE(hitsRoute());
    // With a wireless route named, the button shows and takes touches; with the name cleared it
    // hides, lets touches through to the top bar, and the detector reports no route.
    media::AudioRoutes::shared().setWirelessRouteName(std::string("Studio Speakers"));
    EXPECT_TRUE(driver.expectText("D"));
    EXPECT_TRUE(hitsRoute());
    EXPECT_TRUE(detector->isAirPlayAvailable());
    media::AudioRoutes::shared().setWirelessRouteName(std::nullopt);
    EXPECT_TRUE(driver.expectNoText("D"));
    EXPECT_FALSE(hitsRoute());
    EXPECT_FALSE(detector->isAirPlayAvailable());
}

TEST_F(MusicPlayerFacesTest, BothLayoutsPlaceTheControlsWhereTheSystemVersionSays)
{
    struct Case {
        double version;
        double bar, number, name, artist, slider, timeLeft, panelTable;
    } cases[] = {{6.1, 0, 60, 100, 125, 165, 245, 110}, {7.0, 20, 80, 120, 145, 185, 265, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Set before the controller is made and set up, so the layout for this version is the one
        // built.
        SSTextField::setSystemVersionOverride(c.version);
        auto fresh = ui::makeController<ZVAudioPlayerViewController>();
        fresh->setup();
        EXPECT_EQ(fresh->topBar()->frame(), (ui::Rect{0, c.bar, 320, 40}));
        EXPECT_EQ(fresh->lblTrackSequenceNumber()->frame(), (ui::Rect{0, c.number, 320, 30}));
        EXPECT_EQ(fresh->lblTrackName()->frame(), (ui::Rect{5, c.name, 310, 30}));
        EXPECT_EQ(fresh->lblTrackArtist()->frame(), (ui::Rect{5, c.artist, 310, 30}));
        EXPECT_EQ(fresh->slider()->frame(), (ui::Rect{-2, c.slider, 325, 60}));
        EXPECT_EQ(fresh->lblTimeLeft()->frame(), (ui::Rect{0, c.timeLeft, 320, 90}));
        // The play image's place hangs off the screen's height alone, so it is the same for both
        // versions.
        EXPECT_EQ(fresh->lblPlayImage()->frame(), (ui::Rect{118, screenHeight() - 95, 100, 80}));
        EXPECT_EQ(fresh->view()->frame().height, screenHeight() + 20);
        fresh->showMusicPlaylist();
        EXPECT_EQ(fresh->playlistViewController()->tableView()->frame(),
                  (ui::Rect{0, c.panelTable, 320, screenHeight() - 110}));
        // The class name label sits 58 points above the panel's table in both layouts.
        EXPECT_EQ(fresh->playlistViewController()->classNameLabel()->frame().y, c.panelTable - 58);
    }
    // Cleared, so later tests read the real system version.
    SSTextField::setSystemVersionOverride(std::nullopt);
}
