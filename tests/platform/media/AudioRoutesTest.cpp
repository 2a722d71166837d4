/*
 * Tests two shared media objects. The route button inside VolumeView is shown (alpha 1) only while
 * a non-empty wireless route name is set, and the route-change notification and the alpha observer
 * fire only on real changes. The NowPlayingInfoCenter hands each whole dictionary, or its absence,
 * to its observers. Both objects are shared, so TearDown clears the route name before the sandbox
 * is torn down.
 */
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioRoutes.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/VolumeView.h"
#include "platform/ui/Button.h"
#include "tests/support/SandboxFixture.h"

class AudioRoutesTest : public testsupport::SandboxTest {
protected:
    void TearDown() override
    {
        media::AudioRoutes::shared().setWirelessRouteName(std::nullopt);
        SandboxTest::TearDown();
    }
};

TEST_F(AudioRoutesTest, TheRouteButtonShowsOnlyWhileARouteCanBeChosen)
{
    auto& routes = media::AudioRoutes::shared();
    ASSERT_FALSE(routes.wirelessRoutesAvailable()) << "this machine has none unless a setting names one";
    int changes = 0;
    // Counts route-change notifications; the test expects 2 from three settings.
    auto token = foundation::NotificationCenter::defaultCenter().observe(
        media::AudioRoutes::kAudioRoutesDidChangeNotification, [&](const foundation::Notification&) { ++changes; });

    auto view = ui::create<media::VolumeView>({-1000, -1000, 100, 100});
    ASSERT_TRUE(view->routeButton());
    EXPECT_EQ(view->routeButton()->superview(), view);
    EXPECT_EQ(view->routeButton()->alpha(), 0.0);
    std::vector<double> seen;
    view->addAlphaObserver([&](ui::Button&, double alpha) { seen.push_back(alpha); });

    routes.setWirelessRouteName(std::string("Living Room"));
    EXPECT_EQ(view->routeButton()->alpha(), 1.0);
    // The same name again changes nothing: no notification and no alpha change, as the counts
    // below show.
    routes.setWirelessRouteName(std::string("Living Room"));
    routes.setWirelessRouteName(std::string());
    EXPECT_EQ(view->routeButton()->alpha(), 0.0) << "an empty name is no route";
    EXPECT_EQ(changes, 2);
    // The alpha observer saw only the two real changes, in order.
    EXPECT_EQ(seen, (std::vector<double>{1.0, 0.0}));

    // A view that existed before the route appeared updates too, as does one made after it.
    auto late = ui::create<media::VolumeView>({0, 0, 25, 20});
    routes.setWirelessRouteName(std::string("Kitchen"));
    EXPECT_EQ(late->routeButton()->alpha(), 1.0);
    auto fresh = ui::create<media::VolumeView>({0, 0, 25, 20});
    EXPECT_EQ(fresh->routeButton()->alpha(), 1.0) << "a view made while a route exists shows it";
}

TEST_F(AudioRoutesTest, TheNowPlayingCentreHandsEachWholeDictionaryToItsObservers)
{
    auto& center = media::NowPlayingInfoCenter::defaultCenter();
    std::vector<std::optional<foundation::Dictionary>> seen;
    const int id = center.addObserver([&](const auto& info) { seen.push_back(info); });
    // The count goes up with every set, including the empty one after the observer is removed:
    // four in all.
    const std::size_t before = center.updateCount();
    center.setNowPlayingInfo(foundation::Dictionary{{media::kMediaItemPropertyTitle, "One"}});
    center.setNowPlayingInfo(foundation::Dictionary{{media::kMediaItemPropertyArtist, "Two"}});
    center.setNowPlayingInfo(std::nullopt);
    center.removeObserver(id);
    center.setNowPlayingInfo(foundation::Dictionary{});
    ASSERT_EQ(seen.size(), 3u);
    // The second dictionary holds only the artist, so each set replaces the whole dictionary.
    EXPECT_FALSE(seen[1]->contains(media::kMediaItemPropertyTitle)) << "replaced whole, never merged";
    EXPECT_FALSE(seen[2]);
    EXPECT_EQ(center.updateCount(), before + 4);
    // Leaves the shared centre empty for later tests.
    center.setNowPlayingInfo(std::nullopt);
}
