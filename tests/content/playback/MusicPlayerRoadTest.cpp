/*
 * End-to-end tests on the class screen fixture: SetUp sends audio to the output named "null",
 * makes the root controller that relays downloads, and fetches the catalog. Each test opens a
 * stored class, syncs it with "Sync Class", waits for "Start Class" and for no transfers in
 * flight, and then drives the shared player through taps, the docked bar and the media keys.
 * TearDown cancels every sync and drains the run loop before dropping the root controller and
 * restoring the audio output.
 */
#include "app/ZVAppData.h"
#include "app/ZVRootViewController.h"
#include "app/ZVUtility.h"
#include "app/api/Track.h"
#include "app/api/ZVClass.h"
#include "app/services/OXAnalyticsService.h"
#include "content/playback/VideoPlayerViewController.h"
#include "content/playback/ZVAudioPlayerViewController.h"
#include "content/sync/ZVClassSync.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/RemoteControl.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/UIDriver.h"
#include "tests/content/ClassScreenTest.h"

// The whole road as a person takes it: a class synced from the sample
// platform on its screen, "Start Class", the player, its docked bar, and
// the keyboard's next key.
class MusicPlayerRoadTest : public ClassScreenTest {
protected:
    void SetUp() override
    {
        ClassScreenTest::SetUp();
        media::AudioPlayer::setAudioOutput(std::string("null"));
        relay = ui::makeController<ZVRootViewController>();   // the download relay, as in the app
        // Fetched here, so storedClass can find a class in every test.
        fetchCatalog();
    }
    void TearDown() override
    {
        // Syncs are cancelled and the run loop drained first, so no cancelled work is still
        // running once the root controller it relays through is released.
        ZVClassSync::cancelAll();
        runUntilIdle();
        relay = nullptr;
        ClassScreenTest::TearDown();
        // Restored only after the base teardown, so players torn down there still use the "null"
        // output.
        media::AudioPlayer::setAudioOutput(std::nullopt);
    }
    std::shared_ptr<ZVRootViewController> relay;
};

TEST_F(MusicPlayerRoadTest, StartClassPlaysTheSyncedTracksAndTheDockedBarFollows)
{
    auto cls = storedClass();
    ASSERT_TRUE(cls);
    const auto tracks = cls->tracks();
    ASSERT_GE(tracks.size(), 2u);
    auto screen = open(cls);
    ui::UIDriver driver(window);
    ASSERT_TRUE(driver.tapText("Sync Class"));
    ASSERT_TRUE(driver.waitForText("Start Class", 60));
    // "Start Class" can show before every file has arrived, so the test also waits for the
    // transfers to end.
    ASSERT_TRUE(runUntil([&] { return net::transfersInFlight() == 0; }, 30));

    events.clear();
    ASSERT_TRUE(driver.tapText("Start Class"));
    auto player = ZVAudioPlayerViewController::shared();
    // The shared player controller is the same object as the app delegate's audio player, so there
    // is only one player.
    EXPECT_EQ(ZVAppDelegate::getAudioPlayer(), std::static_pointer_cast<ZVMusicPlayer>(player)) << "one player";
    ASSERT_TRUE(player && player->player());
    EXPECT_TRUE(player->player()->isPlaying());
    // The file played is the local asset that the sync wrote for the first track.
    EXPECT_EQ(player->player()->path(),
              ZVUtility::pathForDocumentWithRelativePath(*tracks[0]->audio()->assetLocalPath()))
        << "the file the sync fetched";
    advance(0.5);
    EXPECT_TRUE(driver.expectText(*tracks[0]->title()));
    // The first showing records exactly one class play event, counted from the events cleared
    // above.
    EXPECT_EQ(eventsNamed(kOXEventClassPlay), 1u);
    EXPECT_EQ(media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo()->at(media::kMediaItemPropertyTitle)
                  .stringValue(),
              *tracks[0]->title());

    ASSERT_TRUE(driver.tapLabel("Close Player"));
    advance(1);
    const auto dockedTitle = [](const std::shared_ptr<Track>& track) {
        return std::to_string(*track->position() + 1) + ". " + *track->title();
    };
    EXPECT_TRUE(driver.expectText(dockedTitle(tracks[0])));

    // The keyboard's next key, pressed and let go.
    auto& keys = media::MediaKeys::shared();
    keys.keyDown("AudioNext");
    advance(0.1);
    keys.keyUp("AudioNext");
    EXPECT_TRUE(driver.expectText(dockedTitle(tracks[1])));
    // The next key moves both the docked title and the playing file on to the second track.
    EXPECT_EQ(player->player()->path(),
              ZVUtility::pathForDocumentWithRelativePath(*tracks[1]->audio()->assetLocalPath()));

    // Start Class again: the loaded class is shown, not reloaded.
    auto playing = player->player();
    ASSERT_TRUE(driver.tapLabel("Open Player"));
    advance(0.5);
    ASSERT_TRUE(driver.tapLabel("Play or Pause"));
    EXPECT_FALSE(playing->isPlaying());
    ASSERT_TRUE(driver.tapLabel("Close Player"));
    advance(1);
    EXPECT_TRUE(driver.expectNoText(dockedTitle(tracks[1]))) << "paused music docks no bar";
    ASSERT_TRUE(driver.tapText("Start Class"));
    EXPECT_EQ(player->player(), playing);
    EXPECT_TRUE(playing->isPlaying()) << "resumed where it was";
    advance(0.5);
    EXPECT_TRUE(driver.expectText(*tracks[1]->title()));
}

TEST_F(MusicPlayerRoadTest, TheFirstPlayShowsTheClassPictureAndTheBarKeepsClearOfRowsAndVideo)
{
    auto cls = storedClass();
    ASSERT_TRUE(cls && cls->artwork());
    const auto tracks = cls->tracks();
    ASSERT_GE(tracks.size(), 2u);
    auto screen = open(cls);
    ui::UIDriver driver(window);
    ASSERT_TRUE(driver.tapText("Playlist"));
    ASSERT_TRUE(driver.tapText("Sync Class"));
    ASSERT_TRUE(driver.waitForText("Start Class", 60));
    ASSERT_TRUE(runUntil([&] { return net::transfersInFlight() == 0; }, 30));

    // The class picture, not the placeholder, is behind the first play.
    auto cover = ZVAppDelegate::getAppData()->coverPageImage();
    ASSERT_TRUE(cover);
    EXPECT_NE(cover, ui::Image::imageNamed("gradient.png")) << "the artwork arrived after the screen was made";
    ASSERT_TRUE(driver.tapText("Start Class"));
    auto player = ZVAudioPlayerViewController::shared();
    ASSERT_TRUE(player && player->player());
    advance(0.5);
    auto background = std::dynamic_pointer_cast<ui::ImageView>(
        player->view()->viewWithTag(ZVAudioPlayerViewController::kBackgroundTag));
    ASSERT_TRUE(background);
    // The player's background is the blurred cover, the same size as the artwork it came from.
    EXPECT_EQ(background->image(), ZVAudioPlayerViewController::blurredCover());
    EXPECT_EQ(background->image()->size(), cover->size()) << "the artwork blurred";

    // Track numbers count as the class's playlist counts them.
    EXPECT_EQ(player->lblTrackSequenceNumber()->text(), "1");
    ASSERT_TRUE(driver.tapLabel("Close Player"));
    advance(1);
    ASSERT_EQ(player->dockedView()->superview(), window);
    EXPECT_TRUE(driver.expectText("1. " + *tracks[0]->title()));

    // Every row of the playlist can be scrolled out from under the bar.
    EXPECT_GT(screen->playListTableView()->adjustedContentInset().bottom, 0);
    EXPECT_TRUE(driver.scrollToText(*tracks.back()->title()));
    EXPECT_TRUE(driver.expectText(*tracks.back()->title())) << "above the bar, not under it";

    // Closing the player and starting a video within the bar's 0.4 s: no bar
    // lands on the video.
    ASSERT_TRUE(driver.tapLabel("Open Player"));
    advance(0.5);
    ASSERT_TRUE(driver.tapLabel("Close Player"));
    advance(0.2);
    // Presented 0.2 s after closing, inside the bar's 0.4 s delay; the pending bar must not land
    // over the video.
    auto video = VideoPlayerViewController::present(cls, 0);
    ASSERT_TRUE(video);
    advance(1);
    EXPECT_FALSE(player->dockedView()->superview());
    EXPECT_EQ(window->coveredBottom(), 0);
    video->pop(nullptr);
    advance(1);
    EXPECT_FALSE(player->dockedView()->superview());
    // With no bar, the playlist's bottom inset goes back to 0.
    EXPECT_EQ(screen->playListTableView()->adjustedContentInset().bottom, 0);
}
