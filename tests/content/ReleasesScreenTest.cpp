/*
 * Tests of the releases screen, built on the ReleasesTest fixture with its local server, run loop,
 * clock and alerts. Each test gets a screen from setUpScreen, in some cases passing a condition
 * that marks the state the test needs, then checks the requests to "/m/zv/releases", the GF and PT
 * lists, the retry counter and any alert. Server hooks, recorded requests, user defaults, the
 * store context and visible alerts are shared between runs, so the tests reset, restore or dismiss
 * them before moving on.
 */
#include "tests/content/ReleasesTestSupport.h"

#include "app/ZVMenuViewController.h"
#include "app/api/CoreDataManager.h"
#include "platform/foundation/Files.h"
#include "platform/store/Context.h"
#include "platform/ui/Label.h"

#include <gtest/gtest.h>

namespace {

class ReleasesScreenTest : public ReleasesTest {};

} // namespace

TEST_F(ReleasesScreenTest, FirstFetchFillsBothListsAndStartsTheCoachMarksOnce)
{
    // The coach marks starting is the sign that the first fetch has been handled.
    auto screen = setUpScreen([this] { return tutorialsStarted > 0; });

    EXPECT_EQ(server().requestsTo("/m/zv/releases").size(), 1u);
    EXPECT_EQ(screen->calledApiCount(), 0);
    auto gf = screen->releasesGFViewController();
    auto pt = screen->releasesPTViewController();
    EXPECT_EQ(gf->gfReleases().size(), 4u);
    EXPECT_EQ(pt->ptReleases().size(), 4u);
    EXPECT_FALSE(gf->tableView()->isHidden());
    EXPECT_FALSE(gf->showsNoReleasesFound());
    EXPECT_FALSE(pt->showsNoReleasesFound());
    EXPECT_FALSE(gf->view()->isHidden());
    EXPECT_TRUE(pt->view()->isHidden());
    // The GF list sits below a 66-point header, so a 568-point screen gives it 502 points of
    // height.
    const double H = ZVAppDelegate::getDevice()->screen_height();
    EXPECT_EQ(gf->view()->frame(), (ui::Rect{0, 66, 320, H - 66}));
    // This stored flag is why the second screen below does not start the coach marks again.
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey(ZVReleasesViewController::kTutorialShownKey));

    // A later launch does not show them again.
    auto again = setUpScreen([this] { return server().requestsTo("/m/zv/releases").size() == 2; });
    // Waiting for the table as well as the second request lets the second screen finish its fetch
    // before tutorialsStarted is checked.
    ASSERT_TRUE(runUntil([&] { return !again->releasesGFViewController()->tableView()->isHidden(); }));
    EXPECT_EQ(tutorialsStarted, 1);
}

TEST_F(ReleasesScreenTest, RetriesAFailedFetchThreeTimesThenSaysTheServerIsDown)
{
    struct Case {
        int failures;
        std::size_t requests;
        bool alert;
        int tutorials;
    };
    // The alert cases first, while the store is still empty.
    const Case cases[] = {{4, 4, true, 0}, {6, 4, true, 0}, {1, 2, false, 1}, {3, 4, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        // Every case starts from a clean server, an unset coach-mark flag and a zero count,
        // because the cases share the fixture.
        server().resetHooks();
        server().clearRequests();
        foundation::UserDefaults::standard().removeObject(ZVReleasesViewController::kTutorialShownKey);
        tutorialsStarted = 0;
        // Only the first c.failures requests get a 500. With 4 or 6 failures, all four requests
        // fail and the alert shows. With 1 or 3 failures, the second or the fourth request
        // succeeds.
        server().hookStatus("/m/zv/releases", 500, "{}", c.failures);

        // The wait ends on either outcome: coach marks after a success, or an alert after the last
        // failure.
        auto screen = setUpScreen([&] { return tutorialsStarted > 0 || !ui::AlertView::visibleAlerts().empty(); });

        EXPECT_EQ(server().requestsTo("/m/zv/releases").size(), c.requests);
        EXPECT_EQ(tutorialsStarted, c.tutorials);
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(alerts[0]->title(), "Sorry");
            EXPECT_EQ(alerts[0]->message(), "Server seems to be down.");
            // The counter stays where the alert left it; the lists show the
            // store (empty here) instead of "Loading".
            EXPECT_EQ(screen->calledApiCount(), 3);
            EXPECT_TRUE(screen->releasesGFViewController()->showsNoReleasesFound());
            EXPECT_TRUE(screen->releasesPTViewController()->showsNoReleasesFound());
            EXPECT_FALSE(screen->releasesGFViewController()->tableView()->isHidden());
            // Dismissing the alert keeps visibleAlerts empty when the next case begins.
            for (const auto& alert : alerts)
                alert->dismiss(false);
            runUntilIdle();
        } else {
            // After a fetch that succeeds, the counter reads 0 even if earlier tries failed.
            EXPECT_EQ(screen->calledApiCount(), 0);
        }
    }
}

// The server answered; the disk had no room for the answer. The user hears
// that, once, and the server is not blamed or asked again.
TEST_F(ReleasesScreenTest, AFullDiskWhileTheAnswerIsSavedSaysOutOfSpaceNotServerDown)
{
    auto context = CoreDataManager::instance().managedObjectContext();
    // The store refuses the save and the free space reads 0 bytes only during setUpScreen. Both
    // are restored afterwards so later saves work.
    context->setFullForTesting(true);
    foundation::Files::setFreeBytesOverride(0);
    auto screen = setUpScreen([] { return !ui::AlertView::visibleAlerts().empty(); });
    context->setFullForTesting(false);
    foundation::Files::setFreeBytesOverride(std::nullopt);

    EXPECT_EQ(server().requestsTo("/m/zv/releases").size(), 1u);
    EXPECT_EQ(screen->calledApiCount(), 0);
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // The title and message are optional here, so value_or gives a string to compare.
    EXPECT_EQ(alerts[0]->title().value_or(""), "Out of space");
    // The answer's size is what must fit (the sample catalog's is under 1 MB).
    EXPECT_EQ(alerts[0]->message().value_or(""),
              "There is only 0 MB space left on your storage. Please free up at least 1 MB and try again");
    EXPECT_FALSE(screen->releasesGFViewController()->tableView()->isHidden());
    // What did not reach the file is not kept in memory either: the lists
    // show what the store holds, and no later save writes the answer behind
    // the user's back.
    EXPECT_FALSE(context->hasChanges());
    // Nothing from the answer reached the store.
    EXPECT_FALSE(ZVClass::all());
    EXPECT_TRUE(screen->releasesGFViewController()->gfReleases().empty());
    alerts[0]->dismiss(false);
    runUntilIdle();
}

TEST_F(ReleasesScreenTest, NotificationsReloadTheListsAndOnlyARemovalFetchesAgain)
{
    auto screen = setUpScreen();
    ASSERT_EQ(screen->releasesGFViewController()->gfReleases().size(), 4u);

    // A class removed from the store behind the screen's back.
    auto first = screen->releasesGFViewController()->gfReleases().front();
    // A zero class takes this release out of the GF list at the next reload, so 4 becomes 3.
    first->setGfClass(0);

    foundation::NotificationCenter::defaultCenter().post(
        ZVReleasesViewController::kWillRefreshTableNotification);
    runUntilIdle();
    EXPECT_EQ(screen->releasesGFViewController()->gfReleases().size(), 3u);
    // A refresh reloads from the store only and sends no new request.
    EXPECT_EQ(server().requestsTo("/m/zv/releases").size(), 1u);

    foundation::NotificationCenter::defaultCenter().post(
        ZVReleasesViewController::kPopViewControllerNotification);
    // A pop notification starts a new fetch, which is the second request.
    EXPECT_TRUE(runUntil([&] { return server().requestsTo("/m/zv/releases").size() == 2; }));
}

TEST_F(ReleasesScreenTest, TabTapSwitchesTheListAtOnceAndTheColoursWhenTheMoveEnds)
{
    auto screen = setUpScreen();
    auto gf = screen->releasesGFViewController();
    auto pt = screen->releasesPTViewController();

    // A tap on the tab that is already selected leaves the tab and the lists as they were.
    screen->tapped(1);   // already selected
    EXPECT_EQ(screen->selectedTabIndex(), 1);
    EXPECT_FALSE(gf->view()->isHidden());

    screen->tapped(2);
    EXPECT_EQ(screen->selectedTabIndex(), 2);
    EXPECT_TRUE(gf->view()->isHidden());
    EXPECT_FALSE(pt->view()->isHidden());
    // The indicator is already at the second tab while the label colours still show the old
    // selection.
    EXPECT_EQ(screen->tabSelectionIndicatorView()->frame(), (ui::Rect{193, 58, 116, 2}));
    EXPECT_EQ(screen->lblSecondTab()->textColor(), ui::Color::rgb255(221, 221, 221));
    // The colours swap only once the 0.25-second move has passed.
    advance(0.25);
    runUntilIdle();
    EXPECT_EQ(screen->lblSecondTab()->textColor(), ui::Color::rgb255(95, 96, 102));
    EXPECT_EQ(screen->lblFirstTab()->textColor(), ui::Color::rgb255(221, 221, 221));
}

TEST_F(ReleasesScreenTest, UnderLoadingOnlyThePersonalTrainingListShowsAnEmptyStore)
{
    // The screen is made directly instead of through setUpScreen, so the checks see it before the
    // fetch is answered.
    auto screen = ui::makeController<ZVReleasesViewController>();
    screen->setup();
    auto gf = screen->releasesGFViewController();
    auto pt = screen->releasesPTViewController();
    EXPECT_TRUE(gf->tableView()->isHidden());
    ASSERT_TRUE(gf->loadingView());
    EXPECT_TRUE(gf->loadingView()->superview());
    EXPECT_FALSE(gf->showsNoReleasesFound());
    // While GF shows its loading view, PT already says that no releases were found.
    EXPECT_TRUE(pt->showsNoReleasesFound());
    ASSERT_TRUE(runUntil([&] { return !gf->gfReleases().empty(); }));
    EXPECT_FALSE(pt->showsNoReleasesFound());
    EXPECT_FALSE(gf->loadingView()->superview());
    EXPECT_FALSE(gf->tableView()->isHidden());
}

TEST_F(ReleasesScreenTest, MenuButtonMakesTheMenuOnceAndToggles)
{
    auto screen = setUpScreen();
    // The menu controller is only created by the first openMenu call.
    EXPECT_FALSE(screen->menuViewController());

    screen->openMenu();
    auto menu = screen->menuViewController();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->releasesEnabled());
    EXPECT_TRUE(menu->menuShowing());
    EXPECT_EQ(menu->view()->superview(), screen->view());
    // Letting the opening animation finish before the second tap means that tap closes the menu.
    advance(1);
    runUntilIdle();

    screen->openMenu();
    advance(1);
    runUntilIdle();
    // The second call reuses the same controller and hides it.
    EXPECT_EQ(screen->menuViewController(), menu);
    EXPECT_FALSE(menu->menuShowing());
}
