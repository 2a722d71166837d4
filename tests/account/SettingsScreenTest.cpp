/*
 * Tests the settings screen of a signed-in user, on top of the class screen fixture with its
 * sample server and catalog. SetUp wraps the registered sign-out clean-up. Stopping music,
 * cancelling downloads and reaching the welcome page are each appended to `steps` while the real
 * cancellation still runs. TearDown restores the hook and resets the location, geocoding and mail
 * test hooks. showSettings builds the screen in a 320-point window of a given height as the root
 * container would, and the driver works on that window. The cases cover what sign-out empties and
 * in what order, the location row, feedback mail, the build row, the rows' pages and an offline
 * start.
 */
#include "account/ZVSettingsViewController.h"
#include "app/ALNavigationController.h"
#include "app/NotificationCenterMainThread.h"
#include "app/ZVRootViewController.h"
#include "app/ZVSignOutCleanup.h"
#include "app/ZVUtility.h"
#include "app/api/Exercise.h"
#include "app/api/User.h"
#include "content/sync/KDBlobDownloadManager.h"
#include "content/sync/ZVClassSync.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/net/HttpClient.h"
#include "platform/services/Geocoder.h"
#include "platform/services/LocationManager.h"
#include "platform/services/MailComposer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/SystemAlertView.h"
#include "tests/content/ClassScreenTest.h"
#include "tests/support/Files.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Creates any missing parent folders first, and the stream replaces an existing file. Nothing
// checks that the write succeeded.
void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

} // namespace

// The settings screen of a signed-in user in a key window, with the sample
// server's catalog in the store and sign-out's steps recorded in order.
class SettingsScreenTest : public ClassScreenTest {
protected:
    void SetUp() override
    {
        ClassScreenTest::SetUp();
        // Starts with no position, as in the denied case below, and no geocoder service.
        services::LocationManager::setSourceForTesting(std::nullopt);
        services::Geocoder::setServiceForTesting(nullptr);
        // The real content hook (registered with the screens), recorded.
        auto& cleanup = ZVSignOutCleanup::registered();
        // The real hook is kept so it can be called through and put back in TearDown. The
        // assertion fails when content registered none.
        realCancel_ = cleanup.cancelDownloads;
        ASSERT_TRUE(realCancel_) << "content registers the download clean-up";
        // Recording before the call puts "cancel downloads" in `steps` when cancellation starts,
        // ahead of anything it triggers.
        cleanup.cancelDownloads = [this] {
            steps.push_back("cancel downloads");
            realCancel_();
        };
        // The music player is not in this tree: what sign-out asks of it is
        // recorded along with what the downloads looked like at that moment.
        cleanup.stopMusic = [this] { steps.push_back("stop music"); };
        // Reaching the welcome page is seen through the kZVGoToLoginScreen notification. The token
        // is held in observer_ until TearDown resets it.
        observer_ = foundation::NotificationCenter::defaultCenter().observe(kZVGoToLoginScreen,
                                                                             [this](const foundation::Notification&) {
                                                                                 steps.push_back("welcome page");
                                                                             });
        // Asset local paths such as "/Downloads/Release_1/Photos/p" are read against the documents
        // folder, which is where this folder lies.
        downloads = foundation::Files::documentsPath() + "/Downloads";
    }

    void TearDown() override
    {
        // The observer is dropped first, so tear-down's own work adds nothing to `steps`.
        observer_.reset();
        auto& cleanup = ZVSignOutCleanup::registered();
        cleanup.stopMusic = nullptr;
        // Puts the real content hook back, so later fixtures find the clean-up as content
        // registered it.
        cleanup.cancelDownloads = realCancel_;
        services::LocationManager::setSourceForTesting(std::nullopt);
        services::Geocoder::setServiceForTesting(nullptr);
        services::MailComposer::setLauncherForTesting(nullptr);
        services::MailComposer::setCanSendMailOverrideForTesting(std::nullopt);
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismiss(false);
        settings = nullptr;
        ClassScreenTest::TearDown();
    }

    // The screen as the root container sets it up, in a window of that height.
    void showSettings(double height = 568)
    {
        *ZVAppDelegate::getDevice() = Device(height, 2.0);
        settings = ui::makeController<ZVSettingsViewController>();
        window = ui::Window::create({0, 0, 320, height});
        navigation = ALNavigationController::create(settings);
        navigation->toggleNavigationBarVisibilityAnimated(false);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        settings->view()->setFrame({0, 0, 320, height});
        settings->setup();
        settings->viewWillAppear(false);
        runUntilIdle();
        // Built after the window exists, so the driver works on this test's window.
        driver = ui::UIDriver(window);
    }

    std::string locationRowValue()
    {
        // Section 1, row 1 is the location row. Its cell is asked of the data source afresh, not
        // read from the table on screen.
        auto cell = settings->cellForRowAtIndexPath(*settings->tableView(), {1, 1});
        std::vector<std::string> texts;
        for (const auto& view : cell->contentView()->subviews())
            if (auto label = std::dynamic_pointer_cast<ui::Label>(view))
                texts.push_back(label->text());
        // A title and a value label are expected. Any other count answers an empty string, which
        // fails the comparison.
        return texts.size() == 2 ? texts[1] : "";
    }

    void loadDetails(const std::shared_ptr<ZVClass>& cls)
    {
        bool done = false;
        // Either answer, success or failure, ends the wait. The assertion after it checks whether
        // tracks were actually loaded.
        ZVAppDelegate::getApiMapper()->loadClassDetails(
            cls, [&](const foundation::Dictionary&) { done = true; }, [&](const auto&) { done = true; });
        ASSERT_TRUE(runUntil([&] { return done; }));
        ASSERT_FALSE(cls->tracks().empty());
    }

    std::vector<std::shared_ptr<Asset>> assetsOf(const std::shared_ptr<ZVClass>& cls) { return classFiles(*cls); }

    std::shared_ptr<ZVSettingsViewController> settings;
    ui::UIDriver driver;
    std::vector<std::string> steps;
    std::string downloads;

private:
    std::function<void()> realCancel_;
    std::shared_ptr<void> observer_;
};

TEST_F(SettingsScreenTest, SignOutStopsTheMusicEmptiesDownloadsAndResetsEveryFlagBeforeTheWelcomePage)
{
    fetchCatalog();
    auto cls = storedClass();
    ASSERT_TRUE(cls);
    loadDetails(cls);
    // The class, an asset and the app data are set mid-download so the test can see that sign-out
    // resets each one.
    cls->setDownloaded(true);
    auto asset = assetsOf(cls).front();
    asset->setDownloaded(true);
    // Relative to the documents folder: it names the photo file written below.
    asset->setAssetLocalPath(std::string("/Downloads/Release_1/Photos/p"));
    cls->save();
    auto appData = ZVAppDelegate::getAppData();
    // Class id 7 and the progress values are just non-default. Sign-out must return them to empty,
    // -1, -1 and false.
    appData->downloadingClasses().push_back("7");
    appData->setPresentlyDownloadingClassId(7);
    appData->setProgressbarInRow(2);
    appData->setProgressbarInPlaylist(true);

    // Files and folders, and links that lead outside: the links go, what
    // they point at stays.
    const std::string outside = scratchFolder("outside");
    writeFile(outside + "/keep.txt", "mine");
    writeFile(downloads + "/Release_1/Photos/p", "photo");
    writeFile(downloads + "/Release_1/Tracks/1_t", "track");
    writeFile(downloads + "/stray.txt", "stray");
    fs::create_directory_symlink(outside, downloads + "/link-to-folder");
    fs::create_symlink(outside + "/keep.txt", downloads + "/Release_1/link-to-file");

    showSettings();
    // No run loop turn follows the tap, so sign-out must finish all of its steps within it.
    ASSERT_TRUE(driver.tapText("Sign Out"));

    // The music stops before downloads are cancelled, and both happen before the welcome page.
    EXPECT_EQ(steps, (std::vector<std::string>{"stop music", "cancel downloads", "welcome page"}));
    EXPECT_TRUE(fs::is_directory(downloads)) << "the Downloads folder stays";
    EXPECT_TRUE(fs::is_empty(downloads));
    EXPECT_EQ(testsupport::readFile(outside + "/keep.txt"), "mine");
    // The class's downloaded flag is cleared to no value at all, not set to false.
    EXPECT_FALSE(cls->downloaded().has_value());
    EXPECT_FALSE(cls->downloading().value_or(false));
    EXPECT_FALSE(asset->downloaded().value_or(false));
    EXPECT_FALSE(asset->assetLocalPath());
    EXPECT_TRUE(appData->downloadingClasses().empty());
    EXPECT_EQ(appData->presentlyDownloadingClassId(), -1);
    EXPECT_EQ(appData->progressbarInRow(), -1);
    EXPECT_FALSE(appData->progressbarInPlaylist());
    // Saved through to the store file.
    auto stored = ZVClass::whereFormat("classId == %d", *cls->classId());
    ASSERT_TRUE(stored && !stored->empty());
    EXPECT_FALSE(stored->front()->downloaded().has_value());
}

TEST_F(SettingsScreenTest, SignOutAlwaysReachesTheWelcomePageWhateverDownloadsIs)
{
    const std::string outside = scratchFolder("elsewhere");
    writeFile(outside + "/keep.txt", "mine");
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"no Downloads folder", [] {}},
        {"Downloads is a file", [this] { writeFile(downloads, "not a folder"); }},
        // A link in its place is not followed: nothing out there goes.
        {"Downloads is a link", [this, outside] { fs::create_directory_symlink(outside, downloads); }},
    };
    // The screen is shown once and signed out of three times.
    showSettings();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no Downloads at all. remove_all removes a link itself and does not
        // follow it.
        fs::remove_all(downloads);
        steps.clear();
        c.arrange();
        ASSERT_TRUE(driver.tapText("Sign Out"));
        // Whatever Downloads is, the welcome page must still be the last step.
        EXPECT_EQ(steps.back(), "welcome page");
        // The file behind the link case must survive every case.
        EXPECT_EQ(testsupport::readFile(outside + "/keep.txt"), "mine");
    }
}

TEST_F(SettingsScreenTest, SignOutDuringASyncLeavesNoFileAndNoAssetMarkedDownloaded)
{
    fetchCatalog();
    auto cls = storedClass();
    ASSERT_TRUE(cls);
    loadDetails(cls);
    const auto assets = assetsOf(cls);
    // Every file held back until the user has signed out.
    for (const auto& asset : assets)
        server().hookHold(asset->assetUrl()->substr(asset->assetUrl()->find("/media/")));
    auto sync = ZVClassSync::start(cls);
    ASSERT_TRUE(sync);
    // Waits until a transfer is actually on the wire, so sign-out meets a live download.
    ASSERT_TRUE(runUntil([] { return net::transfersInFlight() > 0; }));
    // More than one download is queued, so cancelling has to reach every one of them, not just the
    // first.
    ASSERT_GT(KDBlobDownloadManager::sharedDownloadManager()->downloadCount(), 1u);

    showSettings();
    ASSERT_TRUE(driver.tapText("Sign Out"));
    // Both are checked straight after the tap: cancellation empties the count and the operations
    // within it.
    EXPECT_EQ(KDBlobDownloadManager::sharedDownloadManager()->downloadCount(), 0u);
    EXPECT_TRUE(KDBlobDownloadManager::sharedDownloadManager()->operations().empty());
    // Whatever the server still sends, and the sync's end, come after.
    server().releaseHeld();
    // Waits for the sync to stop and for every transfer to end before anything is checked.
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(int(*cls->classId())) && net::transfersInFlight() == 0; }));
    // One more second and a drain, so work scheduled after the sync's end also runs before the
    // checks.
    advance(1);
    runUntilIdle();

    EXPECT_TRUE(sync->cancelled());
    for (const auto& asset : assets) {
        EXPECT_FALSE(asset->downloaded().value_or(false)) << *asset->assetUrl();
        EXPECT_FALSE(asset->assetLocalPath()) << *asset->assetUrl();
    }
    EXPECT_FALSE(cls->downloaded().value_or(false));
    EXPECT_FALSE(cls->downloading().value_or(false));
    EXPECT_TRUE(ZVAppDelegate::getAppData()->downloadingClasses().empty());
    // Downloads may never have been created, because no file ever completed.
    EXPECT_TRUE(!fs::exists(downloads) || fs::is_empty(downloads));
    EXPECT_EQ(steps, (std::vector<std::string>{"stop music", "cancel downloads", "welcome page"}));
}

TEST_F(SettingsScreenTest, TheLocationRowShowsTheCountryOrNotAvailable)
{
    struct Case {
        const char* name;
        std::optional<std::pair<double, double>> position;
        services::Geocoder::Service geocoder;
        const char* shown;
    } cases[] = {
        {"denied", std::nullopt, [](double, double) { return services::Geocoder::Answer{{{"Spain"}}, {}}; },
         "Not Available"},
        {"geocoder error", std::make_pair(52.5, 13.4), nullptr, "Not Available"},
        {"no placemark", std::make_pair(52.5, 13.4),
         [](double, double) { return services::Geocoder::Answer{}; }, "Not Available"},
        {"a country", std::make_pair(52.5, 13.4),
         [](double latitude, double) {
             // Latitude 52.5 picks Germany. Of the two placemarks, the row shows the first one,
             // not France.
             return services::Geocoder::Answer{{{latitude > 50 ? "Germany" : "Spain"}, {"France"}}, {}};
         },
         "Germany"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services::LocationManager::setSourceForTesting(c.position);
        services::Geocoder::setServiceForTesting(c.geocoder);
        // The hooks are set before the screen is built, so each new screen sees this case's
        // position and geocoder.
        showSettings();
        runUntilIdle();
        EXPECT_EQ(settings->locationName(), c.shown);
        // The screen's value, the cell's value label and the drawn text are all compared, the last
        // after every window is laid out.
        EXPECT_EQ(locationRowValue(), c.shown);
        ui::Window::layoutAllWindows();
        EXPECT_TRUE(driver.expectText(c.shown)) << "the table was reloaded";
    }
}

TEST_F(SettingsScreenTest, FeedbackMailReportsOnlyWhatIsKnown)
{
    showSettings();
    // No mail program: the screen says so and starts nothing.
    services::MailComposer::setCanSendMailOverrideForTesting(false);
    std::vector<std::vector<std::string>> launched;
    // Records each argument list handed to the mail program and reports that it started.
    services::MailComposer::setLauncherForTesting([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    });
    ASSERT_TRUE(driver.tapText("Get Help & Give Feedback"));
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), ZVSettingsViewController::kCannotMailMessage);
    // This alert's button reads "Ok", not the "OK" of the account alerts.
    EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "Ok");
    alerts[0]->dismiss(false);
    EXPECT_TRUE(launched.empty());

    // Handed to the mail program: no alert, for nobody knows whether it went.
    services::MailComposer::setCanSendMailOverrideForTesting(true);
    ASSERT_TRUE(driver.tapText("Get Help & Give Feedback"));
    ASSERT_EQ(launched.size(), 1u);
    const auto& argv = launched[0];
    // Only checks that the subject is among the arguments, wherever it falls.
    EXPECT_NE(std::find(argv.begin(), argv.end(), ZVSettingsViewController::kFeedbackSubject), argv.end());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    // The program could not be started: "failed".
    services::MailComposer::setLauncherForTesting([](const std::vector<std::string>&) { return false; });
    ASSERT_TRUE(driver.tapText("Get Help & Give Feedback"));
    alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Email");
    EXPECT_EQ(alerts[0]->message(), "Email Sending failed");
    alerts[0]->dismiss(false);

    using Result = services::MailComposer::Result;
    // Each result the mail program reports maps to its text. Other maps to no message at all.
    const std::pair<Result, std::optional<std::string>> messages[] = {
        {Result::Cancelled, "Email cancelled"},
        {Result::Saved, "Email saved"},
        {Result::Sent, "Email sent successfully"},
        {Result::Failed, "Email Sending failed"},
        {Result::Other, std::nullopt},
    };
    for (const auto& [result, message] : messages)
        EXPECT_EQ(ZVSettingsViewController::mailResultMessage(result), message);
}

TEST_F(SettingsScreenTest, TheBuildRowReadsTheBundlesVersions)
{
    // buildText is checked on its own before any bundle is involved.
    EXPECT_EQ(ZVSettingsViewController::buildText("2.1", "45"), "Zelvo Pro Build 2.1 (45)");
    const std::string bundle = scratchFolder("bundle");
    // The test resources are copied whole, so the bundle has everything besides the Info.json
    // written next.
    fs::copy(ZELVO_TEST_RESOURCES, bundle, fs::copy_options::recursive);
    writeFile(bundle + "/Info.json", R"({"CFBundleShortVersionString": "2.1", "CFBundleVersion": "45"})");
    foundation::Bundle::setRootForTesting(bundle);
    showSettings();
    EXPECT_TRUE(driver.scrollToText("Zelvo Pro Build 2.1 (45)"));
    // Without the values the row still reads.
    writeFile(bundle + "/Info.json", "{}");
    // The root is set again after the rewrite, for the bundle to read the new Info.json.
    foundation::Bundle::setRootForTesting(bundle);
    // Missing values leave the spaces and brackets in place: two spaces and "()".
    EXPECT_EQ(ZVSettingsViewController::bundleBuildText(), "Zelvo Pro Build  ()");
    foundation::Bundle::resetRootForTesting();
}

TEST_F(SettingsScreenTest, TheRowsOpenTheirPagesAndSignOutIsReachableOnTheShortScreen)
{
    // 480 points high: on this shorter screen, Sign Out lies beyond the table's first view.
    showSettings(480);
    const std::pair<const char*, const char*> rows[] = {
        {"Terms", "Terms"}, {"Privacy", "Privacy"}, {"About", "About"}};
    for (const auto& [row, page] : rows) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(driver.tapText(row));
        // Just over 0.3 seconds and a drain, so the push is done before the stack is counted. The
        // same is done after the pop.
        advance(0.31);
        runUntilIdle();
        ASSERT_EQ(navigation->viewControllers().size(), 2u);
        EXPECT_NE(navigation->viewControllers().back(), settings);
        navigation->popViewControllerAnimated(false);
        advance(0.31);
        runUntilIdle();
    }

    // The whole button comes into the window when the table is scrolled to its end.
    auto table = settings->tableView();
    EXPECT_LE(table->frame().maxY(), 480);
    // Scrolls to the content's end. The offset is clamped at 0 when the content is shorter than
    // the table.
    table->setContentOffset({0, std::max(0.0, table->contentSize().height - table->bounds().height)});
    runUntilIdle();
    auto buttons = driver.viewsShowingText("Sign Out");
    ASSERT_FALSE(buttons.empty());
    auto button = buttons.front();
    // A null view converts to window coordinates.
    const ui::Rect inWindow = button->convertRectToView(button->bounds(), nullptr);
    EXPECT_LE(inWindow.maxY(), 480);
    // The driver's visible part must be the whole button, so nothing clips it.
    EXPECT_EQ(driver.visibleRect(*button), inWindow);
    ASSERT_TRUE(driver.tapText("Sign Out"));
    EXPECT_EQ(steps.back(), "welcome page");
}

TEST_F(SettingsScreenTest, AnOfflineStartWithAStoredTokenShowsTheStoredUsersCard)
{
    // Signed in on an earlier run; this run starts with no active user.
    bool signedIn = false;
    // Signing in stores the token and sets the active user. Either callback ends the wait.
    ZVAppDelegate::getApiMapper()->authenticateUserWithEmail(
        server().settings().demoEmail, server().settings().demoPassword,
        [&](const foundation::Dictionary&) { signedIn = true; }, [&](const auto&...) { signedIn = true; });
    ASSERT_TRUE(runUntil([&] { return signedIn; }));
    auto appData = ZVAppDelegate::getAppData();
    ASSERT_TRUE(appData->activeUser());
    const auto email = appData->activeUser()->email();
    // Clearing the active user leaves the stored token in place.
    appData->setActiveUser(nullptr);

    // Requests to the auth endpoint are dropped, so the start cannot reach the server.
    server().hookDrop("/m/zv/auth.json");
    auto root = ui::makeController<ZVRootViewController>();
    root->setReleasesScreenFactory([] { return ui::makeController<ZVStackScreen>(); });
    root->view()->setFrame({0, 0, 320, 568});
    root->showSplashScreen();
    // Start-up is done once the releases controller exists. By then, the user must have come back
    // from the stored token.
    ASSERT_TRUE(runUntil([&] { return root->releasesViewController() != nullptr; }));
    ASSERT_TRUE(appData->activeUser());
    EXPECT_EQ(appData->activeUser()->email(), email);

    // After this post, the root must already hold a settings screen.
    NotificationCenterMainThread::postNotificationOnMainThreadName(kZVShowSettingsScreen, nullptr);
    auto screen = std::dynamic_pointer_cast<ZVSettingsViewController>(root->settingsViewController());
    ASSERT_TRUE(screen);
    // The name label is found by its tag and must show the stored user's name.
    auto name = std::dynamic_pointer_cast<ui::Label>(screen->view()->viewWithTag(ZVSettingsViewController::kNameLabelTag));
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->text().empty());

    // Signing out forgets whose the token was.
    root->showLoginPage();
    EXPECT_FALSE(appData->activeUser());
    // restoreActiveUser also answers nothing once sign-out has forgotten the token's owner.
    EXPECT_FALSE(appData->restoreActiveUser());
}
