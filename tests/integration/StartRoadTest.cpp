// The whole app from its launch, driven through its window as a person would,
// against the sample content platform on loopback.

#include "app/Device.h"
#include "account/LoginScreenController.h"
#include "content/ZVClassViewController.h"
#include "app/ZVNotifications.h"
#include "content/ZVReleasesListViewController.h"
#include "content/ZVReleasesViewController.h"
#include "app/ALNavigationController.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVRootViewController.h"
#include "app/ZVUtility.h"
#include "app/api/User.h"
#include "app/api/ZVClass.h"
#include "app/services/OXAnalyticsService.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/services/AnalyticsRouter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/app/ApiServerTest.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr double kSlide = 0.31;   // a little more than a push, pop or menu slide

// Each test gets the loopback server from ApiServerTest; SetUp pins process-wide state the app
// reads (reachability, device, screen, tutorial hooks, analytics) and TearDown puts each back
// after quitting the app.
class StartRoadTest : public ApiServerTest {
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        // Reachability is forced to Wi-Fi, so with the server stopped the app still believes it is
        // online and meets failed requests rather than an offline state.
        net::ReachabilityMonitor::setForcedStatus(net::ReachabilityMonitor::Status::ReachableViaWiFi);
        // The real device and screen height are saved first so TearDown can restore them, then
        // replaced with a 568-point screen at scale 2, giving the same layout and tap targets on
        // every host.
        savedDevice_ = *ZVAppDelegate::getDevice();
        savedScreenHeight_ = ui::Screen::main().bounds().height;
        ui::Screen::main().setHeight(568);
        *ZVAppDelegate::getDevice() = Device(568, 2.0);
        // The releases tutorial is counted instead of shown; the fresh-start test expects exactly
        // one.
        ZVReleasesViewController::setTutorialPresenter([this](ZVReleasesViewController&) { ++tutorials; });
        // The class screen's coach marks would cover its buttons.
        ZVClassViewController::setTutorialPresenter([](ZVClassViewController&) {});
        // Resetting before subscribing leaves `events` holding only what this test's app emits.
        services::AnalyticsRouter::shared().resetForTesting();
        services::AnalyticsRouter::shared().onEvent(
            [this](const services::AnalyticsEvent& event) { events.push_back(event); });
    }

    void TearDown() override
    {
        // Quitting comes first so no live window or delegate still calls the hooks cleared below.
        quit();
        ZVReleasesViewController::setTutorialPresenter(nullptr);
        ZVClassViewController::setTutorialPresenter(nullptr);
        services::AnalyticsRouter::shared().resetForTesting();
        *ZVAppDelegate::getDevice() = savedDevice_;
        ui::Screen::main().setHeight(savedScreenHeight_);
        net::ReachabilityMonitor::setForcedStatus(std::nullopt);
        ApiServerTest::TearDown();
    }

    // Starts the app as its entry point does, pointed at the test's server,
    // and lets the splash decision run.
    void launch()
    {
        quit();
        // A new delegate per launch; setApiOverride must come before didFinishLaunching so the
        // first requests already go to this test's server.
        delegate = ZVAppDelegate::create();
        delegate->setApiOverride(baseURL());
        ui::Application::shared().setDelegate(delegate);
        ASSERT_TRUE(delegate->didFinishLaunching(ui::Application::shared(), {}));
        // The API client lives for the whole process: into this sandbox.
        ZVAppDelegate::getApiMapper()->resetForTesting();
        // The driver is rebound each launch because each delegate has its own window; the short
        // advance lets the splash decision's timer fire and runUntilIdle drains what it starts.
        driver = ui::UIDriver(delegate->window());
        advance(0.1);
        runUntilIdle();
    }

    // A later launch starts where the last one left its stored state.
    void quit()
    {
        // Alerts are dismissed first so none left from this run is seen by the next launch's
        // checks.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismiss(false);
        runUntilIdle();
        // Only the window and delegate go; defaults, keychain and files stay, which is what the
        // next launch reads. With no delegate this step is skipped, so quit can run twice.
        if (delegate) {
            delegate->window()->setRootViewController(nullptr);
            delegate->window()->setHidden(true);
        }
        ui::Application::shared().setDelegate(nullptr);
        delegate = nullptr;
        runUntilIdle();
    }

    // Setting the launched-once flag as well skips first-run handling, so launch goes straight to
    // checking the stored token.
    void storeToken(const std::string& token)
    {
        foundation::UserDefaults::standard().setBool(kHasLaunchedOnce, true);
        foundation::Keychain::set(kTokenKeychainItem, token);
    }

    // Both waits must pass: the Group Fitness tab present and no Loading overlay left; each wait
    // gets the full `seconds`.
    bool showsReleases(double seconds = 10)
    {
        return driver.waitForText("Group Fitness", seconds) && driver.waitForTextGone("Loading", seconds);
    }

    // Expects the sign-in page with the email already entered; clear removes an earlier attempt's
    // password so a second call retries cleanly.
    void signIn(const std::string& password)
    {
        ASSERT_TRUE(driver.tapLabel("Password"));
        ASSERT_TRUE(driver.clear());
        ASSERT_TRUE(driver.typeText(password));
        ASSERT_TRUE(driver.pressReturn());
        ASSERT_TRUE(driver.tapText("Sign In"));
    }

    // Reads the app's local store, not the server; the stable sort keeps store order for classes
    // created at the same time, and a failed query gives an empty list.
    static std::vector<std::shared_ptr<ZVClass>> groupFitnessOldestFirst()
    {
        auto list = ZVClass::where("gfClass == 1").value_or(std::vector<std::shared_ptr<ZVClass>>{});
        std::stable_sort(list.begin(), list.end(),
                         [](const auto& a, const auto& b) { return a->createdAt() < b->createdAt(); });
        return list;
    }

    // Counts the requests the server recorded for that path under the app's API prefix since it
    // was last cleared.
    std::size_t requestsTo(const std::string& apiPath) { return server().requestsTo("/m/zv/" + apiPath).size(); }

    // Signed in, the oldest Group Fitness class synced to "Start Class"; the
    // class, or none when that failed.
    // The list fetch finds no server: after its retries the app says so;
    // then the class named `name` opens from what the store holds.
    void openClassWithTheServerDown(const std::string& name)
    {
        // The alert may or may not appear within five seconds, so its absence is not a failure.
        if (driver.waitForText("Server seems to be down.", 5)) {
            ASSERT_TRUE(driver.tapText("OK"));
        }
        advance(kSlide);
        auto tapped = driver.tapText(name);
        ASSERT_TRUE(tapped) << tapped.message;
        advance(kSlide);
    }

    // Returns nullptr instead of asserting because gtest's ASSERT macros need a void function;
    // callers assert on the result.
    std::shared_ptr<ZVClass> syncOldestGroupFitnessClass()
    {
        storeToken(server().issueTokenFor(server().settings().demoEmail));
        launch();
        EXPECT_TRUE(showsReleases());
        const auto gf = groupFitnessOldestFirst();
        if (gf.empty() || !driver.tapText(gf.front()->name().value_or("?")))
            return nullptr;
        advance(kSlide);
        // Syncing downloads the class's files, hence the long wait for Start Class.
        if (!driver.tapText("Sync Class") || !driver.waitForText("Start Class", 60))
            return nullptr;
        return gf.front();
    }

    std::shared_ptr<ZVAppDelegate> delegate;
    ui::UIDriver driver;
    // Filled by the analytics hook installed in SetUp.
    std::vector<services::AnalyticsEvent> events;
    int tutorials = 0;

private:
    // Restored in TearDown.
    Device savedDevice_;
    double savedScreenHeight_ = 568;
};

} // namespace

// No token is stored, so the app opens on the welcome page.
TEST_F(StartRoadTest, FreshStartSignsInWithTheDemoAccountAndListsTheServersClasses)
{
    launch();
    ASSERT_TRUE(driver.waitForText("Sign In", 1));
    EXPECT_TRUE(driver.expectNoText("Group Fitness"));
    // The page fills the container, down to its bottom edge.
    auto root = delegate->viewController();
    ASSERT_TRUE(root->loginScreenController());
    EXPECT_EQ(root->loginScreenController()->view()->frame(), root->view()->bounds());

    // The legal pages open from the welcome page and Back returns.
    for (const char* link : {"Terms", "Privacy Policy"}) {
        SCOPED_TRACE(link);
        ASSERT_TRUE(driver.tapLabel(link));
        advance(kSlide);
        EXPECT_TRUE(driver.expectNoText("Sign In"));
        ASSERT_TRUE(driver.tapLabel("Back"));
        advance(kSlide);
        EXPECT_TRUE(driver.expectText("Sign In"));
    }

    ASSERT_TRUE(driver.tapText("Sign In"));
    advance(kSlide);
    ASSERT_TRUE(driver.tapLabel("Email"));
    ASSERT_TRUE(driver.typeText(server().settings().demoEmail));
    ASSERT_TRUE(driver.pressReturn());

    // A wrong password: the server's message, nothing stored. The answer is
    // held, so the overlay is surely still up when looked at.
    server().hookHold("/m/zv/auth.json", 1);
    signIn("not-the-password");
    EXPECT_TRUE(driver.expectText("Authenticating.."));
    server().releaseHeld();
    ASSERT_TRUE(runUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
    auto alert = ui::AlertView::visibleAlerts().back();
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "Invalid e-mail or password.");
    ASSERT_TRUE(driver.tapLabel("OK"));
    ASSERT_TRUE(runUntil([] { return ui::AlertView::visibleAlerts().empty(); }));
    // A refused sign-in stores no token and never asks for the releases.
    EXPECT_FALSE(foundation::Keychain::get(kTokenKeychainItem));
    EXPECT_EQ(requestsTo("releases"), 0u);

    // The right one: the releases screen with the server's catalog.
    signIn(server().settings().demoPassword);
    ASSERT_TRUE(showsReleases());
    runUntilIdle();
    EXPECT_TRUE(driver.expectNoText("Authenticating.."));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    auto token = foundation::Keychain::get(kTokenKeychainItem);
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->empty());
    EXPECT_EQ(User::all().value_or(User::Objects{}).size(), 1u);
    // Two auth requests: the refused password and the accepted one; a fresh start makes no
    // re-validation call.
    EXPECT_EQ(requestsTo("auth.json"), 2u);
    EXPECT_EQ(requestsTo("releases"), 1u);
    EXPECT_EQ(tutorials, 1);

    const auto gf = groupFitnessOldestFirst();
    // The sample server's catalog is expected to hold four Group Fitness classes.
    ASSERT_EQ(gf.size(), 4u);
    EXPECT_TRUE(driver.expectText(gf.front()->name().value_or("?")));
    // A personal-training class name must not show while the Group Fitness tab is selected.
    auto pt = ZVClass::where("ptClass == 1").value_or(std::vector<std::shared_ptr<ZVClass>>{});
    ASSERT_FALSE(pt.empty());
    EXPECT_TRUE(driver.expectNoText(pt.front()->name().value_or("?")));

    // The other tab shows the personal-training classes.
    ASSERT_TRUE(driver.tapText("Personal Training"));
    advance(0.2);
    EXPECT_TRUE(driver.expectText(pt.front()->name().value_or("?")));
    EXPECT_TRUE(driver.expectNoText(gf.front()->name().value_or("?")));
    ASSERT_TRUE(driver.tapText("Group Fitness"));
    advance(0.2);

    // A row tap: one click event with the class id and the common properties,
    // and the class screen on top of the releases stack.
    events.clear();
    ASSERT_TRUE(driver.tapText(gf.front()->name().value_or("?")));
    runUntilIdle();
    std::vector<services::AnalyticsEvent> clicks;
    std::copy_if(events.begin(), events.end(), std::back_inserter(clicks),
                 [](const auto& e) { return e.name == kOXEventClassClickedInList; });
    ASSERT_EQ(clicks.size(), 1u);
    const auto& properties = clicks[0].properties;
    // The id is sent as a string; the -1 fallback makes a class with no id fail the comparison.
    EXPECT_EQ(properties.at("id").string(), std::to_string(gf.front()->classId().value_or(-1)));
    for (const char* common : {"correlation_id", "event_source", "customer"})
        EXPECT_TRUE(properties.count(common)) << common;
    // Half a second covers the push slide before the stack is inspected.
    advance(0.5);
    auto stack = delegate->viewController()->currentNavigationController();
    auto screen = std::dynamic_pointer_cast<ZVClassViewController>(stack->viewControllers().back());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->selectedClass(), gf.front());
    EXPECT_TRUE(driver.expectText("Sequence Plan"));
    EXPECT_TRUE(driver.expectText(gf.front()->name().value_or("?")));
}

// The cases run in order against one fixture; each launch quits the one before, and stored state
// carries over except the token, which each case rewrites.
TEST_F(StartRoadTest, AStoredTokenDecidesWhereTheAppStarts)
{
    struct Case {
        const char* name;
        const char* token;   // nullptr: a token the server issued
        bool serverUp;
        bool releases;
        bool tokenKept;
        std::size_t releaseFetches;
    } cases[] = {
        {"accepted", nullptr, true, true, true, 1},
        {"refused", "not-a-token", true, false, false, 0},
        // Offline: the classes fetched before stay in the lists.
        {"offline", "kept-while-offline", false, true, true, 0},
    };
    // Captured in the first case that shows releases; the offline case then expects the same
    // class, now read from the store.
    std::string firstClass;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so the request counts below belong to this case alone.
        server().clearRequests();
        // Only the last case stops the server, so the earlier ones are unaffected.
        if (!c.serverUp)
            server().stop();
        storeToken(c.token ? c.token : demoToken());
        const auto stored = foundation::Keychain::get(kTokenKeychainItem);
        launch();
        if (c.releases) {
            ASSERT_TRUE(showsReleases());
            EXPECT_TRUE(driver.expectNoText("Sign In"));
            if (firstClass.empty())
                firstClass = groupFitnessOldestFirst().at(0)->name().value_or("?");
            EXPECT_TRUE(driver.expectText(firstClass));
        } else {
            ASSERT_TRUE(driver.waitForText("Sign In", 5));
            EXPECT_TRUE(driver.expectNoText("Group Fitness"));
        }
        runUntilIdle();
        // A refused token is removed; an accepted one, or one the app could not check, is kept
        // unchanged.
        EXPECT_EQ(foundation::Keychain::get(kTokenKeychainItem), c.tokenKept ? stored : std::nullopt);
        // A stopped server records no requests, so counts are checked only while it is up.
        if (c.serverUp) {
            EXPECT_EQ(requestsTo("auth.json"), 1u);   // one re-validation
            EXPECT_EQ(requestsTo("releases"), c.releaseFetches);
        }
    }
}

TEST_F(StartRoadTest, TheMenuSwitchesToSettingsAndBackKeepingTheReleases)
{
    storeToken(demoToken());
    launch();
    ASSERT_TRUE(showsReleases());
    const std::string firstClass = groupFitnessOldestFirst().at(0)->name().value_or("?");

    ASSERT_TRUE(driver.tapText("x"));   // the menu button's glyph
    advance(kSlide);
    ASSERT_TRUE(driver.tapLabel("Settings"));
    advance(kSlide);
    EXPECT_TRUE(driver.expectText("Sign Out"));
    EXPECT_TRUE(driver.expectText(server().settings().demoName));   // the signed-in user
    EXPECT_TRUE(driver.expectNoText("Group Fitness"));

    ASSERT_TRUE(driver.tapText("x"));
    advance(kSlide);
    ASSERT_TRUE(driver.tapLabel("Releases"));
    advance(kSlide);
    EXPECT_TRUE(driver.expectText(firstClass));
    EXPECT_TRUE(driver.expectNoText("Sign Out"));
    // The releases stack was kept, not made again.
    runUntilIdle();
    // The single fetch is the one from launch; returning to Releases did not fetch again.
    EXPECT_EQ(requestsTo("releases"), 1u);
}

TEST_F(StartRoadTest, AfterASignOutSettingsShowsTheAccountSignedInSince)
{
    // A second account on the server to switch to after signing out.
    ASSERT_TRUE(server().addAccount("kim@zelvo.test", "kims-password", "Kim"));
    storeToken(demoToken());
    launch();
    ASSERT_TRUE(showsReleases());
    // An ASSERT inside the lambda returns only from the lambda, so a failure there is recorded but
    // the test goes on.
    auto openSettings = [&] {
        ASSERT_TRUE(driver.tapText("x"));   // the menu button's glyph
        advance(kSlide);
        ASSERT_TRUE(driver.tapLabel("Settings"));
        advance(kSlide);
        ASSERT_TRUE(driver.expectText("Sign Out"));
    };
    openSettings();
    EXPECT_TRUE(driver.expectText(server().settings().demoName));

    // Signing out returns to the welcome page, where the new account signs in.
    ASSERT_TRUE(driver.tapText("Sign Out"));
    ASSERT_TRUE(driver.waitForText("Sign In", 5));
    ASSERT_TRUE(driver.tapText("Sign In"));
    advance(kSlide);
    ASSERT_TRUE(driver.tapLabel("Email"));
    ASSERT_TRUE(driver.typeText("kim@zelvo.test"));
    ASSERT_TRUE(driver.pressReturn());
    signIn("kims-password");
    ASSERT_TRUE(showsReleases());

    // The settings stack kept from before shows the new account at once.
    openSettings();
    EXPECT_TRUE(driver.expectText("Kim"));
    EXPECT_TRUE(driver.expectText("kim@zelvo.test"));
    EXPECT_TRUE(driver.expectNoText(server().settings().demoName));
    EXPECT_TRUE(driver.expectNoText(server().settings().demoEmail));
}

TEST_F(StartRoadTest, ASyncedClassShowsStartClassAfterARestartOfflineToo)
{
    auto synced = syncOldestGroupFitnessClass();
    ASSERT_TRUE(synced);
    const std::string name = synced->name().value_or("?");
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    // Quit, then start again with the platform gone.
    quit();
    // Stopped before launch, so the releases come only from the store.
    server().stop();
    launch();
    ASSERT_TRUE(showsReleases());
    openClassWithTheServerDown(name);
    // Start Class offline shows the synced files were kept and accepted without the server.
    EXPECT_TRUE(driver.expectText("Start Class"));
    EXPECT_TRUE(driver.expectNoText("Sync Class"));
}

TEST_F(StartRoadTest, AStartRepairsWhatTheLastRunLeftBeforeTheFirstScreen)
{
    auto synced = syncOldestGroupFitnessClass();
    ASSERT_TRUE(synced);
    const std::string name = synced->name().value_or("?");
    // A missing id falls back to 0, which names a tracks folder that the listing below then finds
    // empty.
    const int id = static_cast<int>(synced->classId().value_or(0));
    quit();

    // What a power cut can leave: a track gone, a temporary file.
    const std::string tracks = ZVUtility::absolutePathForTracks(id);
    // Directory order is unspecified, so whichever file is listed first is the one removed.
    const auto names = foundation::Files::listDirectory(tracks);
    ASSERT_FALSE(names.empty());
    ASSERT_TRUE(foundation::Files::removeRecursively(tracks + "/" + names.front()));
    ASSERT_TRUE(foundation::Files::writeFileAtomically(tracks + "/.9_half.part", "half"));

    server().stop();
    launch();
    ASSERT_TRUE(showsReleases());
    // The temporary file is gone by the time the releases show, so the repair ran before the first
    // screen.
    EXPECT_FALSE(foundation::Files::exists(tracks + "/.9_half.part"));
    openClassWithTheServerDown(name);
    EXPECT_TRUE(driver.expectText("Sync Class")) << "a class with a file gone is not offered to start";
    EXPECT_TRUE(driver.expectNoText("Start Class"));
}
