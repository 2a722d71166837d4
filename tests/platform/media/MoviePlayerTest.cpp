/*
 * Tests MoviePlayer streaming the content server's generated video. SetUp reads the first video
 * URL from the server's catalog, creates a player and records, in order, each of four
 * notifications that this player posts. finishReasons() and count() answer from that record. The
 * tests expect finish reason 0 for a natural end, 2 for stop and 1 for a stream that cannot play,
 * with the error object in the notification's userInfo. TearDown drops the observer tokens before
 * the player, so the recording lambdas, which capture this, stop before the player goes away.
 */
#include "platform/media/MoviePlayer.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "tests/support/ContentServerFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace media;

// A movie player streaming the sample platform's generated MP4 (5 s of a
// test picture) over loopback, sound to the null output. Every notification
// it posts is recorded in order.
class MoviePlayerTest : public testsupport::ContentServerTest {
protected:
    void SetUp() override
    {
        ContentServerTest::SetUp();
        const auto& classes = *server().catalogJson().array();
        // Walks catalog[0].sequences[0].video.url; the first class must have at least one sequence
        // with a video.
        videoURL = classes.front().find("sequences")->array()->front().find("video")->find("url")->stringValue();
        player = MoviePlayer::create();
        // An ASSERT in SetUp ends the test before its body runs.
        ASSERT_TRUE(player->isAvailable());
        for (const char* name : {kMoviePlayerLoadStateDidChangeNotification, kMovieDurationAvailableNotification,
                                 kMoviePlayerPlaybackStateDidChangeNotification,
                                 kMoviePlayerPlaybackDidFinishNotification})
            tokens.push_back(foundation::NotificationCenter::defaultCenter().observe(
                name, [this](const foundation::Notification& n) { seen.push_back(n); }, player.get()));
    }

    void TearDown() override
    {
        tokens.clear();
        player = nullptr;
        ContentServerTest::TearDown();
    }

    std::vector<int> finishReasons() const
    {
        std::vector<int> reasons;
        for (const auto& n : seen)
            if (n.name == kMoviePlayerPlaybackDidFinishNotification)
                reasons.push_back(static_cast<int>(n.userInfo.at(kMoviePlayerPlaybackDidFinishReasonKey).intValue()));
        return reasons;
    }
    std::size_t count(const char* name) const
    {
        return static_cast<std::size_t>(
            std::count_if(seen.begin(), seen.end(), [&](const auto& n) { return n.name == name; }));
    }

    std::string videoURL;
    std::shared_ptr<MoviePlayer> player;
    std::vector<std::shared_ptr<foundation::ObserverToken>> tokens;
    std::vector<foundation::Notification> seen;
};

TEST_F(MoviePlayerTest, StreamsFromThePlatformIntoItsViewAndEndsWithReasonZero)
{
    player->setMovieSourceType(MovieSourceType::Streaming);
    player->setContentURL(videoURL);
    player->prepareToPlay();
    player->play();
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Playing);
    // Waits until both the duration is known and the view has shown a frame.
    ASSERT_TRUE(runUntil([&] { return player->duration() > 0 && player->view()->framesShown() > 0; }, 30));
    EXPECT_NEAR(player->duration(), 5.0, 0.2);
    // Once playing, the load state holds both flags together.
    EXPECT_EQ(player->loadState(), MovieLoadStatePlayable | MovieLoadStatePlaythroughOK);
    // The duration is announced once per stream.
    EXPECT_EQ(count(kMovieDurationAvailableNotification), 1u);
    EXPECT_GE(count(kMoviePlayerLoadStateDidChangeNotification), 1u);
    // A real picture: the test source is 320 x 240 and not black.
    auto frame = player->view()->frameImage();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixelWidth(), 320);
    EXPECT_EQ(frame->pixelHeight(), 240);
    // A pixel of a real frame: not black, and fully opaque.
    EXPECT_NE(frame->pixelAt(40, 120), ui::Color::black());
    EXPECT_EQ(frame->pixelAt(40, 120).a, 1.0);
    // The server must have served the /media/ part of the URL, which shows the picture came over
    // the network.
    EXPECT_FALSE(server().requestsTo(videoURL.substr(videoURL.find("/media/"))).empty());

    // Near the end, the stream runs out on its own.
    player->setCurrentPlaybackTime(4.5);
    ASSERT_TRUE(runUntil([&] { return !finishReasons().empty(); }, 30));
    EXPECT_EQ(finishReasons(), std::vector<int>{0});
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
}

TEST_F(MoviePlayerTest, ReplacingTheStreamIsNoEndAndStopIsTheUsersExit)
{
    player->setContentURL(videoURL);
    player->play();
    ASSERT_TRUE(runUntil([&] { return player->duration() > 0; }, 30));
    // The same video again, from the start: the one it replaces ends unannounced.
    player->setContentURL(videoURL + "?again");
    EXPECT_EQ(player->duration(), 0.0) << "not known yet for the new stream";
    player->play();
    ASSERT_TRUE(runUntil([&] { return player->duration() > 0; }, 30));
    EXPECT_TRUE(finishReasons().empty());
    // Two announcements, one per stream, with no finish for the stream that was replaced.
    EXPECT_EQ(count(kMovieDurationAvailableNotification), 2u);

    player->stop();
    // Checked right after stop, with no waiting: the user's stop is reported at once as reason 2.
    EXPECT_EQ(finishReasons(), std::vector<int>{2});
    EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
    // What the engine says about the stop afterwards changes nothing.
    runUntil([] { return false; }, 0.3);
    EXPECT_EQ(finishReasons(), std::vector<int>{2});
}

TEST_F(MoviePlayerTest, StreamsThatCannotPlayFinishWithAnError)
{
    struct Case {
        const char* name;
        std::string url;
        bool reachesServer;
    } cases[] = {
        {"missing on the server", baseURL() + "/media/video/999999999.mp4", true},
        {"a file on disk", "file:///etc/hostname", false},
        {"no URL at all", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty record and request list, so its checks see only its own
        // traffic.
        seen.clear();
        server().clearRequests();
        player->setContentURL(c.url);
        player->play();
        ASSERT_TRUE(runUntil([&] { return !finishReasons().empty(); }, 30));
        EXPECT_EQ(finishReasons(), std::vector<int>{1});
        const auto& finished = seen.back();
        // The finish carries a MovieError, whose description must not be empty.
        auto error = finished.userInfo.at(kMoviePlayerErrorKey).objectAs<MovieError>();
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->localizedDescription().empty());
        EXPECT_EQ(finished.object.get(), player.get());
        // Only the URL that is missing on the server reaches it; a file URL and an empty URL fail
        // without any request.
        EXPECT_EQ(!server().requests().empty(), c.reachesServer);
    }
}

} // namespace
