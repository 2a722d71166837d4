/*
 * Tests for the root container, which swaps sign-in, releases and settings navigation stacks in
 * its own view in response to notifications posted to the default center, and which relays
 * download-manager notifications into app-data progress markers and reposts. Each test gets a
 * fresh container with a plain releases screen and a set-up hook that records every screen it is
 * handed. Helpers look only at the container's direct subviews to find its splash and count
 * stacks. The relay fixture saves a class with id 42 and observes the four reposted names. The
 * launch fixture saves the shared device and restores it afterwards.
 */
#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "account/LoginScreenController.h"
#include "app/SSTextField.h"
#include "app/ZVNotifications.h"
#include "app/ZVRootViewController.h"
#include "account/ZVSettingsViewController.h"
#include "app/api/ClassSequence.h"
#include "app/api/Track.h"
#include "app/api/User.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "app/api/ZVClass.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/app/AppTestSupport.h"
#include "tests/support/app/ApiServerTest.h"

#include <algorithm>
#include <vector>

namespace {

// A download as the engine describes it.
class FakeDownload : public ZVDownloadProgressSource {
public:
    // The finished count starts at 0 and changes only through the setter, which is how the relay
    // records finished photo requests for the tests to read back.
    FakeDownload(int type, int row, int requests) : type_(type), row_(row), requests_(requests) {}
    int downloadType() const override { return type_; }
    int tableRowNumber() const override { return row_; }
    int totalNumberOfDownloadRequests() const override { return requests_; }
    int totalNumberOfDownloadRequestFinished() const override { return finished_; }
    void setTotalNumberOfDownloadRequestFinished(int count) override { finished_ = count; }

private:
    int type_, row_, requests_, finished_ = 0;
};

// Only direct children count, so a stack view nested deeper inside the container reads as off
// screen.
bool contains(const std::shared_ptr<ui::View>& parent, const std::shared_ptr<ui::View>& child)
{
    const auto& views = parent->subviews();
    return std::find(views.begin(), views.end(), child) != views.end();
}

// Texts of every label under a view, depth first.
void collectTexts(const std::shared_ptr<ui::View>& view, std::vector<std::string>& out)
{
    // Labels with empty text are skipped. A label's own text comes before its children's, so the
    // result order follows the pre-order walk.
    if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && !label->text().empty())
        out.push_back(label->text());
    for (const auto& child : view->subviews())
        collectTexts(child, out);
}

// A stack screen that writes its appearance callbacks into a shared log.
class AppearanceLog : public ZVStackScreen {
public:
    // The log is held by reference, so every logger made in one test appends to the same vector in
    // call order. Interleaving between two screens is therefore visible.
    AppearanceLog(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void viewWillAppear(bool) override { log_.push_back(name_ + " will appear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + " did appear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + " will disappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + " did disappear"); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

} // namespace

class RootContainerTest : public ApiServerTest {
protected:
    // The mapper reset and the token erase keep state from earlier tests out. With no stored
    // token, every test starts on the sign-in path unless it stores one itself.
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ZVAppDelegate::getApiMapper()->resetForTesting();
        foundation::Keychain::erase(kTokenKeychainItem);
        // The sign-in stack is read straight after construction so tests can tell when the
        // container builds a replacement.
        root = ui::makeController<ZVRootViewController>();
        // A plain releases root: these tests are about the stacks, not the lists.
        root->setReleasesScreenFactory([] { return ui::makeController<ZVStackScreen>(); });
        // Each entry is the screen given to the set-up hook, so the size of the vector counts
        // set-ups and entries compare against the stack roots by raw pointer.
        root->setScreenSetup([this](ui::ViewController& screen) { setups.push_back(&screen); });
        root->view()->setFrame({0, 0, 320, 548});
        firstLoginStack = root->loginNavController();
    }

    void TearDown() override
    {
        // The container is dropped before the base fixture tears down its server and state.
        root.reset();
        ApiServerTest::TearDown();
    }

    // The container's own splash (the welcome page's launch image, deeper
    // down, has the same tag).
    std::shared_ptr<ui::View> splash()
    {
        // Only direct subviews are searched, so the deeper launch image with the same tag is never
        // returned. The first match wins.
        for (const auto& view : root->view()->subviews())
            if (view->tag() == ZVRootViewController::kSplashTag)
                return view;
        return nullptr;
    }
    bool onScreen(const std::shared_ptr<ALNavigationController>& stack)
    {
        // A null stack counts as off screen.
        return stack && contains(root->view(), stack->view());
    }
    // Stacks whose views are in the container's view.
    std::size_t stacksOnScreen()
    {
        std::size_t n = 0;
        // Every direct subview not tagged as the splash counts, so any extra view in the container
        // would be counted as a stack.
        for (const auto& view : root->view()->subviews())
            n += view->tag() != ZVRootViewController::kSplashTag;
        return n;
    }
    void post(const char* name, foundation::Dictionary info = {})
    {
        // The sender is always null, matching the relay tests' check that reposts carry no object.
        foundation::NotificationCenter::defaultCenter().post(name, nullptr, std::move(info));
    }

    std::shared_ptr<ZVRootViewController> root;
    std::shared_ptr<ALNavigationController> firstLoginStack;
    std::vector<ui::ViewController*> setups;
};

// Without a token, the sign-in stack is added at once but the welcome page waits for the run loop.
// No auth request is sent.
TEST_F(RootContainerTest, WithoutATokenTheWelcomePageComesOnTheNextTurn)
{
    ASSERT_TRUE(splash());
    root->showSplashScreen();
    EXPECT_TRUE(onScreen(firstLoginStack));
    EXPECT_FALSE(root->loginScreenController()->isShowingLoginScreen());
    EXPECT_TRUE(splash()) << "the splash stays until the next run-loop turn";

    runUntilIdle();
    EXPECT_TRUE(root->loginScreenController()->isShowingLoginScreen());
    EXPECT_FALSE(splash());
    EXPECT_FALSE(root->releasesNavigationController());
    EXPECT_TRUE(server().requestsTo("/m/zv/auth.json").empty());
}

// The version override changes the splash height. From 7.0 both splashes take the screen height.
// At 6.1 the launch splash is 460 and the one after showLoginPage is 480.
TEST_F(RootContainerTest, SplashCoversTheScreenFromSystemVersion7)
{
    struct Case {
        double version;
        double first, again;   // the launch splash, the one after a sign-out
    } cases[] = {{7.0, ui::Screen::main().bounds().height, ui::Screen::main().bounds().height},
                 {6.1, 460, 480}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        SSTextField::setSystemVersionOverride(c.version);
        auto container = ui::makeController<ZVRootViewController>();
        container->view()->setFrame({0, 0, 320, 548});
        // showLoginPage adds a second splash while the first may still be present, so the last
        // tagged subview is taken.
        auto splashOf = [&] {   // the newest
            std::shared_ptr<ui::View> found;
            for (const auto& view : container->view()->subviews())
                if (view->tag() == ZVRootViewController::kSplashTag)
                    found = view;
            return found;
        };
        ASSERT_TRUE(splashOf());
        EXPECT_EQ(splashOf()->frame().height, c.first);
        container->showLoginPage();
        ASSERT_TRUE(splashOf());
        EXPECT_EQ(splashOf()->frame().height, c.again);
        // Draining the run loop lets the welcome page step of this container finish before the
        // next case builds another one.
        runUntilIdle();
    }
    SSTextField::setSystemVersionOverride(std::nullopt);
}

// runUntil waits for the releases stack to exist. runUntilIdle then lets the splash removal and
// any remaining queued work finish before the checks.
TEST_F(RootContainerTest, AcceptedTokenShowsTheReleasesStackOnce)
{
    foundation::Keychain::set(kTokenKeychainItem, demoToken());
    root->showSplashScreen();
    ASSERT_TRUE(runUntil([&] { return root->releasesNavigationController() != nullptr; }));
    runUntilIdle();

    EXPECT_EQ(root->currentNavigationController(), root->releasesNavigationController());
    EXPECT_TRUE(onScreen(root->releasesNavigationController()));
    EXPECT_TRUE(root->releasesNavigationController()->isNavigationBarHidden());
    EXPECT_FALSE(onScreen(firstLoginStack));
    EXPECT_FALSE(root->loginScreenController());
    EXPECT_EQ(root->loginNavController(), firstLoginStack) << "the sign-in stack object stays referenced";
    EXPECT_FALSE(splash());
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0], root->releasesViewController().get());
    EXPECT_EQ(root->releasesViewController()->view()->frame(), root->view()->bounds());
    EXPECT_TRUE(foundation::Keychain::get(kTokenKeychainItem));

    // Home again while the releases stack is current: no second set-up, no swap.
    auto view = root->releasesNavigationController()->view();
    // Home while releases is already current must neither run set-up again nor re-add the view.
    // The view stays the last, topmost subview.
    post(kZVShowHomeScreen);
    EXPECT_EQ(setups.size(), 1u);
    EXPECT_EQ(root->view()->subviews().back(), view);
    EXPECT_EQ(stacksOnScreen(), 1u);
}

// With the token refused, the container builds a new sign-in stack, so waiting for a different
// object detects the refusal path.
TEST_F(RootContainerTest, RefusedTokenIsErasedAndANewWelcomePageShown)
{
    server().refuseTokens();
    foundation::Keychain::set(kTokenKeychainItem, demoToken());
    root->showSplashScreen();
    ASSERT_TRUE(runUntil([&] { return root->loginNavController() != firstLoginStack; }));
    runUntilIdle();

    EXPECT_FALSE(foundation::Keychain::get(kTokenKeychainItem));
    EXPECT_TRUE(root->loginScreenController()->isShowingLoginScreen());
    EXPECT_TRUE(onScreen(root->loginNavController()));
    EXPECT_FALSE(onScreen(firstLoginStack)) << "the replaced sign-in stack leaves the screen";
    EXPECT_EQ(stacksOnScreen(), 1u);
    EXPECT_FALSE(splash());
    EXPECT_FALSE(root->releasesNavigationController());
    EXPECT_TRUE(setups.empty());
}

// With the server stopped, revalidation cannot complete. The stored token is kept and the releases
// stack is shown as if it were accepted.
TEST_F(RootContainerTest, OfflineRevalidationKeepsTheUserInTheReleases)
{
    server().stop();
    foundation::Keychain::set(kTokenKeychainItem, std::string("stored"));
    root->showSplashScreen();
    ASSERT_TRUE(runUntil([&] { return root->releasesNavigationController() != nullptr; }));
    runUntilIdle();
    EXPECT_EQ(root->currentNavigationController(), root->releasesNavigationController());
    EXPECT_EQ(setups.size(), 1u);
    EXPECT_EQ(foundation::Keychain::get(kTokenKeychainItem), "stored");
    EXPECT_FALSE(splash());
}

// With no token, home and settings notifications still switch stacks. Each switch removes the
// previous stack's view, so only one stack is ever on screen.
TEST_F(RootContainerTest, MenuSwitchesSwapStacksAndKeepThemThroughASignOut)
{
    root->showSplashScreen();
    runUntilIdle();

    post(kZVShowHomeScreen);
    auto releases = root->releasesNavigationController();
    ASSERT_TRUE(releases);
    EXPECT_FALSE(onScreen(firstLoginStack));

    post(kZVShowSettingsScreen);
    auto settings = root->settingsNavigationController();
    ASSERT_TRUE(settings);
    EXPECT_EQ(root->currentNavigationController(), settings);
    EXPECT_TRUE(onScreen(settings));
    EXPECT_FALSE(onScreen(releases));
    auto settingsScreen = std::dynamic_pointer_cast<ZVSettingsViewController>(root->settingsViewController());
    ASSERT_TRUE(settingsScreen);
    EXPECT_TRUE(settingsScreen->tableView());

    post(kZVShowHomeScreen);
    EXPECT_EQ(root->currentNavigationController(), releases);
    EXPECT_FALSE(onScreen(settings));
    post(kZVShowSettingsScreen);
    EXPECT_EQ(root->settingsNavigationController(), settings);
    EXPECT_EQ(stacksOnScreen(), 1u);
    // Set-up order follows first creation: releases, then settings. Later switches reuse both
    // stacks.
    ASSERT_EQ(setups.size(), 2u) << "one set-up of each stack root";
    EXPECT_EQ(setups[0], root->releasesViewController().get());
    EXPECT_EQ(setups[1], root->settingsViewController().get());

    // Sign-out from the settings stack: a fresh welcome page over a splash.
    foundation::Keychain::set(kTokenKeychainItem, std::string("t"));
    // A value is stored first so that the erase done by the sign-out is observable. The splash
    // appears immediately and leaves after the run loop drains.
    post(kZVGoToLoginScreen);
    EXPECT_FALSE(foundation::Keychain::get(kTokenKeychainItem));
    EXPECT_FALSE(onScreen(settings));
    EXPECT_NE(root->loginNavController(), firstLoginStack);
    EXPECT_TRUE(onScreen(root->loginNavController()));
    EXPECT_TRUE(splash());
    runUntilIdle();
    EXPECT_TRUE(root->loginScreenController()->isShowingLoginScreen());
    EXPECT_FALSE(splash());

    // The next sign-in brings the kept releases stack back without set-up.
    post(kZVShowHomeScreen);
    EXPECT_EQ(root->currentNavigationController(), releases);
    EXPECT_EQ(stacksOnScreen(), 1u);
    EXPECT_EQ(setups.size(), 2u);
}

// Appearance order on a switch is: outgoing will disappear, incoming will appear, outgoing did
// disappear, incoming did appear.
TEST_F(RootContainerTest, SwitchesTellTheTopScreenOfEachStackThatItAppearsOrDisappears)
{
    std::vector<std::string> log;
    root->setReleasesScreenFactory([&] { return ui::makeController<AppearanceLog>("releases", log); });
    root->setSettingsScreenFactory([&] { return ui::makeController<AppearanceLog>("settings", log); });
    root->showSplashScreen();
    runUntilIdle();

    using Log = std::vector<std::string>;
    post(kZVShowHomeScreen);
    EXPECT_EQ(log, (Log{"releases will appear", "releases did appear"})) << "the stack's root is its top";
    log.clear();
    post(kZVShowSettingsScreen);
    EXPECT_EQ(log, (Log{"releases will disappear", "settings will appear", "releases did disappear",
                        "settings did appear"}));
    log.clear();
    post(kZVShowSettingsScreen);
    EXPECT_TRUE(log.empty()) << "already on screen";

    // Only the top screen of a stack is told: a screen pushed on the
    // releases root takes its place.
    post(kZVShowHomeScreen);
    // The push is not animated, and the short advance lets it settle. The log is cleared
    // afterwards, so the push's own callbacks are discarded.
    root->releasesNavigationController()->pushViewController(
        ui::makeController<AppearanceLog>("pushed", log), false);
    advance(0.1);
    log.clear();
    post(kZVShowSettingsScreen);
    post(kZVShowHomeScreen);
    EXPECT_EQ(log, (Log{"pushed will disappear", "settings will appear", "pushed did disappear", "settings did appear",
                        "settings will disappear", "pushed will appear", "settings did disappear",
                        "pushed did appear"}));

    // A sign-out takes the current stack off the screen.
    log.clear();
    // The sign-out logs only the outgoing top screen's disappearance. The welcome page is not an
    // AppearanceLog, so it adds nothing.
    post(kZVGoToLoginScreen);
    EXPECT_EQ(log, (Log{"pushed will disappear", "pushed did disappear"}));
}

class RootContainerRelayTest : public RootContainerTest {
protected:
    // The markers are reset to their idle values, false and -1, so each relay test starts with no
    // download in progress.
    void SetUp() override
    {
        RootContainerTest::SetUp();
        auto appData = ZVAppDelegate::getAppData();
        appData->setProgressbarInSequence(false);
        appData->setProgressbarInPlaylist(false);
        appData->setProgressbarInRow(-1);
        appData->setPresentlyDownloadingClassId(-1);
        // The shared int acts as the observer identity. Each matching notification is copied into
        // reposts in arrival order.
        for (const char* name : {kApplicationWillStartDownload, kApplicationDidReportProgress,
                                 kApplicationDidFinishDownload, kReleasesWillRefreshTable})
            foundation::NotificationCenter::defaultCenter().addObserver(
                token_, name, [this](const foundation::Notification& n) { reposts.push_back(n); });

        // The class id 42 matches the default context in info(). Two sequences and three tracks
        // fix which row is the last one in each list.
        zvClass = ZVClass::create();
        ASSERT_TRUE(zvClass);
        zvClass->setClassId(42);
        zvClass->setDownloading(true);
        zvClass->setSequences({ClassSequence::create(), ClassSequence::create()});
        zvClass->setTracks({Track::create(), Track::create(), Track::create()});
        ASSERT_TRUE(zvClass->save());
    }

    // The context carries the class id as a string and the sender is the fake download that the
    // relay reads and updates.
    foundation::Dictionary info(const std::shared_ptr<FakeDownload>& download, const char* classId = "42")
    {
        return {{"context", classId}, {"sender", download}};
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& n : reposts)
            out.push_back(n.name);
        return out;
    }

    std::shared_ptr<int> token_ = std::make_shared<int>();
    std::vector<foundation::Notification> reposts;
    std::shared_ptr<ZVClass> zvClass;
};

// Trace: row 0 with 3 requests. The start sets class 42, the sequence marker and row 0. Three
// finishes bring the count to 3, but row 0 is not the last of 2 sequences, so the marker stays. On
// row 1, the third finish clears the marker and resets the row to -1.
TEST_F(RootContainerRelayTest, PhotoMarkersSetOnTheFirstPhotoAndClearedAfterTheLastSequence)
{
    auto appData = ZVAppDelegate::getAppData();
    // The first sequence (row 0) of three photos: the marker comes with the
    // first start and stays after its photos, as another sequence follows.
    auto first = std::make_shared<FakeDownload>(ZVDownloadProgressSource::DownloadTypePhoto, 0, 3);
    post("downloadManagerWillStartDownload", info(first));
    EXPECT_EQ(appData->presentlyDownloadingClassId(), 42);
    EXPECT_TRUE(appData->progressbarInSequence());
    EXPECT_EQ(appData->progressbarInRow(), 0);
    for (int i = 0; i < 3; ++i)
        post("downloadManagerDidFinishDownload", info(first));
    EXPECT_EQ(first->totalNumberOfDownloadRequestFinished(), 3);
    EXPECT_TRUE(appData->progressbarInSequence());

    // The last sequence: a later photo's start does not move the row; the
    // third finish clears the marker.
    auto last = std::make_shared<FakeDownload>(ZVDownloadProgressSource::DownloadTypePhoto, 1, 3);
    post("downloadManagerWillStartDownload", info(last));
    EXPECT_EQ(appData->progressbarInRow(), 1);
    post("downloadManagerDidFinishDownload", info(last));
    // The row is overwritten to prove that a start with a nonzero finished count leaves it alone.
    appData->setProgressbarInRow(7);
    post("downloadManagerWillStartDownload", info(last));
    EXPECT_EQ(appData->progressbarInRow(), 7) << "only the first photo of a sequence sets the row";
    post("downloadManagerDidFinishDownload", info(last));
    EXPECT_TRUE(appData->progressbarInSequence());
    post("downloadManagerDidFinishDownload", info(last));
    EXPECT_FALSE(appData->progressbarInSequence());
    EXPECT_EQ(appData->progressbarInRow(), -1);
    EXPECT_FALSE(zvClass->downloaded().value_or(false));
}

// Track downloads set the playlist marker and the row from tableRowNumber. Even the last track,
// row 2 of 3, leaves both the marker and the downloaded flag unchanged.
TEST_F(RootContainerRelayTest, TracksKeepTheirMarkersAndEveryEventIsRepostedWithItsUserInfo)
{
    auto appData = ZVAppDelegate::getAppData();
    auto middle = std::make_shared<FakeDownload>(ZVDownloadProgressSource::DownloadTypeTrack, 1, 1);
    post("downloadManagerWillStartDownload", info(middle));
    EXPECT_TRUE(appData->progressbarInPlaylist());
    EXPECT_EQ(appData->progressbarInRow(), 1);
    // The progress dictionary adds two length keys on top of context and sender, so the repost
    // check covers extra keys too.
    foundation::Dictionary progress = info(middle);
    progress["recievedLength"] = 10;
    progress["totalLength"] = 100;
    post("downloadManagerDidReportProgress", progress);
    post("downloadManagerDidFinishDownload", info(middle));

    // The last track's arrival alone does not make the class downloaded: the
    // end of its sync does, once every file arrived.
    auto last = std::make_shared<FakeDownload>(ZVDownloadProgressSource::DownloadTypeTrack, 2, 1);
    post("downloadManagerWillStartDownload", info(last));
    post("downloadManagerDidFinishDownload", info(last));
    EXPECT_FALSE(zvClass->downloaded().value_or(false));
    EXPECT_TRUE(appData->progressbarInPlaylist()) << "left for the class sync";

    // Five reposts: the two starts, one progress report and the two finishes. Each carries the
    // posted user info unchanged and no sender object.
    EXPECT_EQ(names(), (std::vector<std::string>{kApplicationWillStartDownload, kApplicationDidReportProgress,
                                                 kApplicationDidFinishDownload, kApplicationWillStartDownload,
                                                 kApplicationDidFinishDownload}));
    EXPECT_EQ(reposts[1].userInfo, progress);
    EXPECT_EQ(reposts[4].userInfo, info(last));
    for (const auto& n : reposts)
        EXPECT_FALSE(n.object);
}

// Context 999 matches no saved class. Both finishes are still reposted, but the photo count is not
// advanced and no marker is set.
TEST_F(RootContainerRelayTest, UnknownClassOnlyRepostsTheFinish)
{
    auto appData = ZVAppDelegate::getAppData();
    auto track = std::make_shared<FakeDownload>(ZVDownloadProgressSource::DownloadTypeTrack, 9, 1);
    post("downloadManagerDidFinishDownload", info(track, "999"));
    auto photo = std::make_shared<FakeDownload>(ZVDownloadProgressSource::DownloadTypePhoto, 9, 1);
    post("downloadManagerDidFinishDownload", info(photo, "999"));
    EXPECT_EQ(photo->totalNumberOfDownloadRequestFinished(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{kApplicationDidFinishDownload, kApplicationDidFinishDownload}));
    EXPECT_EQ(appData->presentlyDownloadingClassId(), -1);
    EXPECT_FALSE(zvClass->downloaded().value_or(false));
}

// The device is copied at fixture construction and written back in TearDown, because the test
// changes the shared device's screen flag.
class RootContainerLaunchTest : public AppTest {
protected:
    void TearDown() override
    {
        *ZVAppDelegate::getDevice() = savedDevice;
        AppTest::TearDown();
    }
    Device savedDevice = *ZVAppDelegate::getDevice();
};

// Both screen flags give a root view as tall as the screen. The window covers the screen bounds
// and becomes key around the container.
TEST_F(RootContainerLaunchTest, LaunchMakesTheKeyWindowAroundTheRootContainer)
{
    struct Case {
        bool fourInch;
        double rootHeight;
    } cases[] = {{true, ui::Screen::main().bounds().height}, {false, ui::Screen::main().bounds().height}};   // down to the bottom edge
    for (const auto& c : cases) {
        ZVAppDelegate::getDevice()->setIs_iphone5(c.fourInch);
        auto delegate = ZVAppDelegate::create();
        ASSERT_TRUE(delegate->didFinishLaunching(ui::Application::shared(), {}));
        auto window = delegate->window();
        auto root = delegate->viewController();
        ASSERT_TRUE(window && root);
        EXPECT_EQ(window->frame(), ui::Screen::main().bounds());
        EXPECT_EQ(window->rootViewController(), root);
        EXPECT_TRUE(window->isKeyWindow());
        EXPECT_EQ(root->view()->frame(), (ui::Rect{0, 0, 320, c.rootHeight}));

        // `initializeApp` hands the splash decision to the container: without
        // a token, the welcome page.
        advance(0.1);
        runUntilIdle();
        ASSERT_TRUE(root->loginScreenController());
        EXPECT_TRUE(root->loginScreenController()->isShowingLoginScreen());
    }
}

// Posting the settings notification builds the settings stack without any sign-in. Its header,
// menu button and table frames are fixed values, except the table height, which comes from the
// device screen height minus 50.
TEST_F(RootContainerTest, SettingsShellLaysOutTheHeaderAndTheTableRows)
{
    post(kZVShowSettingsScreen);
    auto screen = std::dynamic_pointer_cast<ZVSettingsViewController>(root->settingsViewController());
    ASSERT_TRUE(screen && screen->tableView());
    EXPECT_EQ(screen->headerView()->frame(), (ui::Rect{0, 0, 320, 65}));
    EXPECT_EQ(screen->titleLabel()->text(), "Settings");
    EXPECT_EQ(screen->menuButton()->frame(), (ui::Rect{0, 17, 70, 58}));
    const double sh = ZVAppDelegate::getDevice()->screen_height();
    EXPECT_EQ(screen->tableView()->frame(), (ui::Rect{0, 70, 320, sh - 50}));

    auto& table = *screen->tableView();
    auto textsAt = [&](int section, int row) {
        std::vector<std::string> texts;
        collectTexts(screen->cellForRowAtIndexPath(table, {section, row}), texts);
        return texts;
    };
    // A user without a first name or e-mail leaves both empty.
    auto user = User::create();
    ZVAppDelegate::getAppData()->setActiveUser(user);
    EXPECT_TRUE(textsAt(0, 0).empty());
    EXPECT_EQ(textsAt(1, 0), (std::vector<std::string>{"Email"}));
    user->setFirstName(std::string("Ada"));
    user->setEmail(std::string("ada@example.com"));

    // Support rows 0 and 3 carry their title plus the same single-letter label. The sign-out row
    // has that label first and is 60 tall.
    struct Row {
        int section, row;
        double height;
        std::vector<std::string> texts;
    } rows[] = {
        {0, 0, 70, {"Ada"}},
        {1, 0, 40, {"Email", "ada@example.com"}},
        {1, 1, 40, {"Location", "Not Available"}},
        {2, 0, 40, {"Get Help & Give Feedback", "w"}},
        {2, 3, 40, {"About", "w"}},
        {2, 4, 60, {"w", "Sign Out"}},
    };
    // Section row counts are 1, 2 and 6. Index 5 of the support section is the build row.
    int expectedRows[] = {1, 2, 6};
    EXPECT_EQ(screen->numberOfSections(table), 3);
    for (int section = 0; section < 3; ++section)
        EXPECT_EQ(screen->numberOfRowsInSection(table, section), expectedRows[section]);
    for (const auto& r : rows) {
        EXPECT_EQ(screen->heightForRowAtIndexPath(table, {r.section, r.row}), r.height) << r.section << "." << r.row;
        EXPECT_EQ(textsAt(r.section, r.row), r.texts) << r.section << "." << r.row;
    }
    auto build = textsAt(2, 5);
    ASSERT_EQ(build.size(), 1u) << "the build row has no chevron";
    // An rfind starting at position 0 is a prefix check. buildText appends the version and the
    // bracketed build number, as in "2.1 (45)".
    EXPECT_EQ(build[0].rfind("Zelvo Pro Build ", 0), 0u);
    EXPECT_EQ(ZVSettingsViewController::buildText("2.1", "45"), "Zelvo Pro Build 2.1 (45)");

    // Section 0 has no header. Sections 1 and 2 each yield one labelled header view.
    EXPECT_EQ(screen->heightForHeaderInSection(table, 0), 0);
    std::vector<std::string> headers;
    collectTexts(screen->viewForHeaderInSection(table, 1), headers);
    collectTexts(screen->viewForHeaderInSection(table, 2), headers);
    EXPECT_EQ(headers, (std::vector<std::string>{"Account", "Support"}));
    // The name row cannot be highlighted, while support rows can.
    EXPECT_FALSE(screen->shouldHighlightRow(table, {0, 0}));
    EXPECT_TRUE(screen->shouldHighlightRow(table, {2, 0}));

    screen->viewWillAppear(false);
    // The active user lives in shared app data, so it is cleared to keep later tests from seeing
    // it.
    ZVAppDelegate::getAppData()->setActiveUser(nullptr);
}
