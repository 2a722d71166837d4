/*
 * Tests how the application delegate starts up and handles lifecycle events, using the shared
 * keychain, user defaults, analytics router, reachability, location manager and alert singletons.
 * Most tests make a fresh delegate through launch, which counts splash presentations. Time is then
 * driven with advance, runUntil and runUntilIdle from AppTest, because the delegate defers much of
 * its work to the run loop or to other threads. The singletons outlive a single delegate, so tests
 * reset them before or after use, through resetForTesting, resetSharedForTesting or
 * setShared(nullptr), so that later tests start clean.
 */
#include "app/ZVAppDelegate.h"
#include "app/api/ZVAPIMapper.h"
#include "platform/foundation/Log.h"
#include "platform/rest/RestObjectManager.h"
#include "platform/store/ObjectManager.h"
#include "tests/support/ContentServerFixture.h"
#include "app/ZVNotifications.h"
#include "app/services/OXConfigService.h"
#include "app/services/OXReachability.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "app/ZVAppData.h"
#include "platform/services/AnalyticsRouter.h"
#include "platform/services/LocationManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "platform/ui/Application.h"
#include "tests/support/Files.h"
#include "tests/support/app/AppTestSupport.h"

#include <filesystem>

#include <thread>
#include <vector>

// Adds to AppTest a launch helper and a splash counter that every test in this file shares.
class ZVAppDelegateTest : public AppTest {
protected:
    // Creates a delegate and routes its splash presenter to the counter instead of any real
    // screen. It then requires didFinishLaunching with empty launch options to report success, and
    // returns the delegate so callers can watch its deferred work.
    std::shared_ptr<ZVAppDelegate> launch()
    {
        auto delegate = ZVAppDelegate::create();
        // The lambda captures this, so the counter must outlive the delegate's use of it; it is a
        // fixture member and lives for the whole test.
        delegate->setSplashPresenter([this] { ++splashes; });
        EXPECT_TRUE(delegate->didFinishLaunching(ui::Application::shared(), {}));
        return delegate;
    }
    // Counts presenter calls over all launches in one test; the initialization test expects
    // exactly 1 after 0.1 s and still 1 five seconds later.
    int splashes = 0;
};

// The first launch clears a token left in the keychain and sets the launched-once flag. The second
// launch sees that flag and must keep the token.
TEST_F(ZVAppDelegateTest, OnlyTheFirstLaunchErasesAStoredToken)
{
    foundation::Keychain::set(kTokenKeychainItem, std::string("left-by-an-earlier-install"));
    launch();
    EXPECT_FALSE(foundation::Keychain::get(kTokenKeychainItem));
    // The flag is read back through the defaults API here; the file check below proves it was also
    // persisted.
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey(kHasLaunchedOnce));
    // The flag was written through to the file, so it holds after a restart.
    auto file = foundation::Files::readFile(foundation::UserDefaults::filePath());
    ASSERT_TRUE(file);
    EXPECT_NE(file->find(kHasLaunchedOnce), std::string::npos);

    // A second launch in the same process: the flag is now set, so this fresh token must survive.
    foundation::Keychain::set(kTokenKeychainItem, std::string("signed-in"));
    launch();
    EXPECT_EQ(foundation::Keychain::get(kTokenKeychainItem), "signed-in");
}

// Pins the delay boundary. At 0.099 s the app is still uninitialized; 0.001 s later, 0.1 s in
// total, it is initialized with one splash and reachability reported. Five more seconds prove the
// step does not repeat.
TEST_F(ZVAppDelegateTest, InitializeAppRunsATenthOfASecondLater)
{
    auto delegate = launch();
    EXPECT_EQ(splashes, 0);
    // Reachability stays false until the deferred step runs, so the probe belongs to
    // initialization and not to didFinishLaunching itself.
    EXPECT_FALSE(delegate->internetReachable());
    advance(0.099);
    EXPECT_FALSE(delegate->hasInitializedApp());
    advance(0.001);
    EXPECT_TRUE(delegate->hasInitializedApp());
    EXPECT_EQ(splashes, 1);
    EXPECT_TRUE(delegate->internetReachable());
    advance(5);
    EXPECT_EQ(splashes, 1);
}

TEST_F(ZVAppDelegateTest, StartUpSetsTheNetworkNoticeFlagOffTheMainThread)
{
    launch();
    // runUntil keeps running the run loop until the flag turns true, because the write happens on
    // another thread and may land after launch returns.
    EXPECT_TRUE(runUntil(
        [] { return foundation::UserDefaults::standard().boolForKey(kShouldNotifyUserOfNetworkChanges); }));
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
}

// A zero threshold is treated like an absent one: both fall back to kDefaultFlushAt.
TEST_F(ZVAppDelegateTest, FlushThresholdComesFromTheSettingUnlessZeroOrAbsent)
{
    // Each case pairs a settings object with the flush threshold the router must end up with.
    struct Case {
        const char* settings;
        std::size_t want;
    } cases[] = {{R"({"segmentio_flush_at": 5})", 5},
                 {R"({"segmentio_flush_at": 0})", services::AnalyticsRouter::kDefaultFlushAt},
                 {R"({})", services::AnalyticsRouter::kDefaultFlushAt}};
    for (const auto& c : cases) {
        // The router is a process-wide singleton; without this reset, the first case's threshold
        // of 5 would carry into the later cases.
        services::AnalyticsRouter::shared().resetForTesting();
        // Wraps the case's settings in a configuration that also holds an analytics key, so that
        // the router is set up at all.
        useBundleWithConfig(std::string(R"({"keys": {"segmentio": "k"}, "settings": )") + c.settings + "}");
        launch();
        // isSetUp confirms the key was read, so the threshold check that follows is not a leftover
        // default.
        EXPECT_TRUE(services::AnalyticsRouter::shared().isSetUp());
        EXPECT_EQ(services::AnalyticsRouter::shared().flushAt(), c.want) << c.settings;
    }
}

TEST_F(ZVAppDelegateTest, AMissingConfigurationDoesNotStopStartUp)
{
    // Both the bundle configuration and the config service's model are absent. Start-up must still
    // show the splash after 0.1 s and keep the default threshold.
    useBundleWithConfig(std::nullopt);
    OXConfigService::shared().setModel(nullptr);
    auto delegate = launch();
    advance(0.1);
    EXPECT_EQ(splashes, 1);
    EXPECT_EQ(services::AnalyticsRouter::shared().flushAt(), services::AnalyticsRouter::kDefaultFlushAt);
}

TEST_F(ZVAppDelegateTest, ApiOverrideReplacesTheConfiguredHost)
{
    auto delegate = ZVAppDelegate::create();
    // The override is set before didFinishLaunching, which configures the endpoint and the
    // reachability probe from it.
    delegate->setApiOverride(std::string("http://127.0.0.1:8123/"));
    // Resets the reachability singleton so that the probe inspected below is the one made by this
    // launch.
    OXReachability::resetSharedForTesting();
    delegate->didFinishLaunching(ui::Application::shared(), {});
    EXPECT_EQ(OXConfigService::shared().apiEndpoint(), "http://127.0.0.1:8123");
    // The reachability probe follows: the platform's host and port, not a
    // host of the configuration's.
    EXPECT_EQ(OXReachability::shared().host(), "127.0.0.1");
    // The port comes out of the override URL as the number 8123.
    EXPECT_EQ(OXReachability::shared().port(), 8123);
    OXReachability::resetSharedForTesting();

    // Without an override, the configured API host is probed.
    useBundleWithConfig(R"({"endpoints": {"mobile_api": "127.0.0.1:8124", "secure": false}})");
    ZVAppDelegate::create()->didFinishLaunching(ui::Application::shared(), {});
    EXPECT_EQ(OXReachability::shared().host(), "127.0.0.1");
    EXPECT_EQ(OXReachability::shared().port(), 8124);
    OXReachability::resetSharedForTesting();
}

// Runs four foreground passes in order: no token, a valid token, a refused token, and the server
// stopped. Only the refused token posts the login notification, and it does so once.
TEST_F(ZVAppDelegateTest, ForegroundRevalidationOnlyActsOnARefusedToken)
{
    // A local content server with one catalog class answers the auth requests; it must be running
    // before the delegate is pointed at its base URL.
    contentserver::ServerSettings settings;
    settings.catalog.classes = 1;
    settings.mediaDir = testsupport::sharedMediaDirectory();
    contentserver::ContentServer server(settings);
    ASSERT_TRUE(server.start());

    auto delegate = ZVAppDelegate::create();
    // All API requests from this delegate go to the local server.
    delegate->setApiOverride(server.baseURL());
    ASSERT_TRUE(delegate->didFinishLaunching(ui::Application::shared(), {}));
    // The API client is made once per process: point it at this test's
    // server and sandbox, and leave nothing of either behind.
    ZVAppDelegate::getApiMapper()->resetForTesting();
    // Its destructor clears the active user and the shared REST and store managers however the
    // test ends, including through a failed ASSERT.
    struct Cleanup {
        ~Cleanup()
        {
            ZVAppDelegate::getAppData()->setActiveUser(nullptr);
            rest::RestObjectManager::setShared(nullptr);
            store::ObjectManager::setShared(nullptr);
        }
    } cleanup;
    // Starts signed out, so the valid-token pass can be seen by a user appearing.
    ZVAppDelegate::getAppData()->setActiveUser(nullptr);

    int goToLogin = 0;
    // Counts login-screen notifications; the returned observer keeps the observation alive until
    // the test ends.
    auto observer = foundation::NotificationCenter::defaultCenter().observe(
        kZVGoToLoginScreen, [&](const foundation::Notification&) { ++goToLogin; });
    int networkErrors = 0;
    // Counts log lines that hold "NetWork Error"; the listener id is removed at the end of the
    // test.
    int listener = foundation::Log::addListener(
        [&](const std::string& line) { networkErrors += line.find("NetWork Error") != std::string::npos; });

    // No token, no request: the one request the server sees is the next one's.
    foundation::Keychain::erase(kTokenKeychainItem);
    delegate->willEnterForeground(ui::Application::shared());

    // A valid token: the user is signed in again and stays on the screen.
    foundation::Keychain::set(kTokenKeychainItem, server.issueTokenFor(server.settings().demoEmail));
    delegate->willEnterForeground(ui::Application::shared());
    // Waits for the auth reply to set the active user, then drains the remaining work before
    // requests are counted.
    EXPECT_TRUE(runUntil([] { return ZVAppDelegate::getAppData()->activeUser() != nullptr; }));
    runUntilIdle();
    // Exactly one auth request, because the earlier no-token pass sent none.
    EXPECT_EQ(server.requestsTo("/m/zv/auth.json").size(), 1u);
    EXPECT_EQ(goToLogin, 0);

    // A refused token: back to the welcome page, once.
    foundation::Keychain::set(kTokenKeychainItem, std::string("refused"));
    delegate->willEnterForeground(ui::Application::shared());
    EXPECT_TRUE(runUntil([&] { return goToLogin > 0; }));
    runUntilIdle();
    // Still exactly 1 after the run loop is drained, so the refusal is not acted on twice.
    EXPECT_EQ(goToLogin, 1);
    // The root container answered with a new welcome page and no token.
    EXPECT_FALSE(foundation::Keychain::get(kTokenKeychainItem));

    // Offline: the failure is logged and the sign-in left as it is.
    foundation::Keychain::set(kTokenKeychainItem, std::string("stored"));
    // With the server stopped, the next request fails at the network level instead of being
    // refused.
    server.stop();
    delegate->willEnterForeground(ui::Application::shared());
    EXPECT_TRUE(runUntil([&] { return networkErrors > 0; }));
    runUntilIdle();
    EXPECT_EQ(goToLogin, 1);
    // One logged failure, no further login notification, and the stored token left in place.
    EXPECT_EQ(networkErrors, 1);
    EXPECT_EQ(foundation::Keychain::get(kTokenKeychainItem), "stored");
    foundation::Log::removeListener(listener);
}

// handleOpenURL answers false for a missing URL and writes nothing. Each given URL is stored under
// kOpenURLKey, and a later one overwrites an earlier one.
TEST_F(ZVAppDelegateTest, OpenURLIsStoredAndANilURLRefused)
{
    auto delegate = ZVAppDelegate::create();
    auto& app = ui::Application::shared();
    EXPECT_FALSE(delegate->handleOpenURL(app, std::nullopt));
    EXPECT_FALSE(foundation::UserDefaults::standard().stringForKey(kOpenURLKey));
    EXPECT_TRUE(delegate->handleOpenURL(app, std::string("zelvo://class/1")));
    EXPECT_TRUE(delegate->handleOpenURL(app, std::string("zelvo://class/2")));
    EXPECT_EQ(foundation::UserDefaults::standard().stringForKey(kOpenURLKey), "zelvo://class/2");
}

TEST_F(ZVAppDelegateTest, CoarseLocationReachesTheAppWideState)
{
    // The test source gives the fixed coordinates 52.5, 13.25, which a float holds exactly, so the
    // stored values can be compared with them.
    services::LocationManager::setSourceForTesting(std::make_pair(52.5, 13.25));
    auto delegate = launch();
    // Coarse accuracy: the manager is asked for 3000.
    EXPECT_EQ(delegate->locationManager()->desiredAccuracy(), 3000.0);
    runUntilIdle();
    // The app data stores the coordinates as float, hence EXPECT_FLOAT_EQ.
    EXPECT_FLOAT_EQ(ZVAppDelegate::getAppData()->latitude(), 52.5f);
    EXPECT_FLOAT_EQ(ZVAppDelegate::getAppData()->longitude(), 13.25f);

    // A denied source leaves the last stored location as it was.
    services::LocationManager::setSourceForTesting(std::nullopt);
    unsetenv("ZELVO_LOCATION");
    // Restarts updates while the source is denied; latitude must stay at the 52.5 stored before.
    delegate->setLocationUpdates();
    runUntilIdle();
    EXPECT_FLOAT_EQ(ZVAppDelegate::getAppData()->latitude(), 52.5f);
}

// showNetworkAlert may be called from any thread. It builds a themed one-button alert on the main
// queue, and a later alert replaces an earlier one at once.
TEST_F(ZVAppDelegateTest, NetworkAlertShowsTheThemedAlertOnTheMainQueueAndOKDismissesIt)
{
    auto delegate = launch();
    // The driver reads and taps text through the delegate's window.
    ui::UIDriver driver(delegate->window());
    using ui::AlertView;

    // Asked from another thread: no view is touched before the main queue runs.
    std::thread([&] { delegate->showNetworkAlert("No Connection", "Check your network settings."); }).join();
    // The worker thread has been joined, so the call has returned, yet no view exists until the
    // main queue runs.
    EXPECT_FALSE(delegate->networkAlertView());
    runUntilIdle();
    auto first = delegate->networkAlertView();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->window(), delegate->window());
    EXPECT_TRUE(driver.expectText("No Connection"));
    EXPECT_TRUE(driver.expectText("Check your network settings."));
    // Exactly one button: "OK" of Default kind.
    ASSERT_EQ(first->numberOfButtons(), 1u);
    EXPECT_EQ(first->buttonTitleAtIndex(0), "OK");
    EXPECT_EQ(first->buttonKindAtIndex(0), AlertView::ButtonKind::Default);
    EXPECT_EQ(first->theme().background, AlertView::Theme::themed().background);

    // A second one takes the first one's place at once.
    delegate->showNetworkAlert("Offline", "Still no network.");
    // After the main queue runs, the first alert has left its window and only the second is
    // visible.
    runUntilIdle();
    EXPECT_FALSE(first->window());
    auto second = delegate->networkAlertView();
    EXPECT_EQ(AlertView::visibleAlerts(), std::vector<std::shared_ptr<AlertView>>{second});
    EXPECT_TRUE(driver.expectNoText("No Connection"));

    // Waits out the fade-in so that the OK button takes the tap, then waits out the fade-out
    // before checking that nothing is visible.
    advance(AlertView::kFadeDuration);
    ASSERT_TRUE(driver.tapText("OK"));
    advance(AlertView::kFadeDuration);
    runUntilIdle();
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_FALSE(second->window());
    EXPECT_TRUE(driver.expectNoText("Still no network."));
}

// Events wait in memory for a full batch; leaving the app or quitting must
// not lose the ones still waiting.
TEST_F(ZVAppDelegateTest, LeavingOrQuittingWritesOutTheQueuedEvents)
{
    // Both ways out run in turn: background goes through the application to its delegate, and quit
    // calls willTerminate directly.
    enum class How { Background, Quit };
    for (How how : {How::Background, How::Quit}) {
        SCOPED_TRACE(how == How::Quit ? "quit" : "background");
        services::AnalyticsRouter::shared().resetForTesting();
        // Removes the events file so the line counts reflect only this pass.
        std::filesystem::remove(services::AnalyticsRouter::eventsFilePath());
        auto delegate = launch();
        auto& application = ui::Application::shared();
        // enterBackground reaches the delegate through the application, so the delegate is set
        // here and cleared at the end of each pass.
        application.setDelegate(delegate);
        auto& router = services::AnalyticsRouter::shared();
        // Tracking batch + 5 events writes one full batch to the file and leaves 5 in memory. With
        // flushAt 20, for example, the file holds 20 lines and 5 events are queued.
        const std::size_t batch = router.flushAt();
        for (std::size_t i = 0; i < batch + 5; ++i)
            router.track("event " + std::to_string(i));
        ASSERT_EQ(testsupport::readLines(services::AnalyticsRouter::eventsFilePath()).size(), batch);
        if (how == How::Background)
            application.enterBackground();
        else
            delegate->willTerminate(application);
        // After leaving, all batch + 5 lines are in the file, the last naming "event batch+4", and
        // the in-memory queue is empty.
        const auto lines = testsupport::readLines(services::AnalyticsRouter::eventsFilePath());
        EXPECT_EQ(lines.size(), batch + 5);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("event " + std::to_string(batch + 4)), std::string::npos);
        EXPECT_EQ(router.queuedCount(), 0u);
        // Clears the delegate, then returns the application to the foreground so the next pass and
        // later tests start from the same state.
        application.setDelegate(nullptr);
        application.enterForeground();
    }
}
