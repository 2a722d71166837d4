/*
 * Tests the e-mail sign-in screen end to end. SetUp starts a local content server that has a demo
 * account and points the shared configuration and API client at it. Each test then opens the
 * screen from the welcome page inside a navigation stack and drives it by tapping and typing. The
 * server records every request and can hold or override answers to the auth endpoint, so tests
 * check both what the screen shows and what reached the server. TearDown dismisses leftover alerts
 * and clears the shared singletons before the server is destroyed. A second fixture runs the mail
 * composer against a script placed on PATH.
 */
#include "account/LoginByEmailViewController.h"
#include "account/LoginScreenController.h"
#include "app/ZVAppData.h"
#include "app/ZVNotifications.h"
#include "app/api/User.h"
#include "app/api/ZVAPIMapper.h"
#include "app/services/OXConfigService.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/rest/RestObjectManager.h"
#include "platform/services/MailComposer.h"
#include "platform/store/ObjectManager.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "tests/support/app/PageTestSupport.h"
#include "tests/support/ContentServerFixture.h"
#include "tools/content-server/ContentServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>

namespace {

// The screen takes top-level domains of 2 to 4 letters only, so the
// server's account gets an address it accepts.
const std::string kDemoEmail = "demo@zelvo.test";
const std::string kDemoPassword = "zelvo-demo";
// The support address carried in the config model's settings; the help-mail test expects it as the
// last argument of the launched command.
constexpr const char* kSupport = "help@zelvo.test";

// The sign-in screen pushed from the welcome page, as a person reaches it,
// with the process-wide API client pointed at a sample server of its own.
class SignInScreenTest : public PageTest {
protected:
    // The server must be started before the config model is built, because the model's host is
    // taken from the server's base URL. The active user is cleared and the stored token erased so
    // a sign-in left by an earlier test cannot satisfy this one. Mail is forced available so the
    // help button shows unless a test turns it off.
    void SetUp() override
    {
        PageTest::SetUp();
        contentserver::ServerSettings settings;
        settings.catalog.classes = 1;
        settings.mediaDir = testsupport::sharedMediaDirectory();
        settings.demoEmail = kDemoEmail;
        settings.demoPassword = kDemoPassword;
        server = std::make_unique<contentserver::ContentServer>(settings);
        ASSERT_TRUE(server->start());

        auto model = std::make_shared<OXConfigModel>();
        model->shouldUseSSL = false;
        model->apiHost = server->baseURL().substr(std::string("http://").size());
        model->settings["support_email"] = foundation::Value(std::string(kSupport));
        OXConfigService::shared().setModel(model);
        ZVAppDelegate::getApiMapper()->resetForTesting();
        ZVAppDelegate::getAppData()->setActiveUser(nullptr);
        foundation::Keychain::erase(kTokenKeychainItem);
        services::MailComposer::setCanSendMailOverrideForTesting(true);
    }

    // Alerts are dismissed and the run loop drained before the shared managers and config are
    // cleared. The server is destroyed last, after the page harness has torn down.
    void TearDown() override
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismiss(false);
        runUntilIdle();
        ZVAppDelegate::getAppData()->setActiveUser(nullptr);
        rest::RestObjectManager::setShared(nullptr);
        store::ObjectManager::setShared(nullptr);
        OXConfigService::shared().setModel(nullptr);
        services::MailComposer::setCanSendMailOverrideForTesting(std::nullopt);
        services::MailComposer::setLauncherForTesting(nullptr);
        PageTest::TearDown();
        server.reset();
    }

    // Welcome page, "Sign In", and the slide over.
    void openSignIn()
    {
        // The factory runs when "Sign In" is tapped and keeps the created controller in screen, so
        // tests can reach its fields. Every call builds a fresh stack, so loop cases each start on
        // a new screen.
        auto welcome = ui::makeController<LoginScreenController>();
        welcome->setSignInScreenFactory([this] {
            screen = ui::makeController<LoginByEmailViewController>();
            return screen;
        });
        stack = showStack(welcome);
        welcome->showLoginScreen();
        runUntilIdle();
        ASSERT_TRUE(driver.tapText("Sign In"));
        // Moves the clock past the push animation, so the new screen is in place before it is
        // checked.
        advance(kSlide);
        runUntilIdle();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(driver.expectText("E-mail address"));
    }

    // Types into both fields, moving on with Return, and taps "Sign In".
    void signInWith(const std::string& email, const std::string& password)
    {
        // An empty string skips the typing but still presses Return, so focus moves the same way
        // in every case. The second Return only hides the keyboard, so the explicit tap on "Sign
        // In" is what submits.
        ASSERT_TRUE(driver.tapLabel("Email"));
        if (!email.empty()) {
            ASSERT_TRUE(driver.typeText(email));
        }
        ASSERT_TRUE(driver.pressReturn());
        if (!password.empty()) {
            ASSERT_TRUE(driver.typeText(password));
        }
        ASSERT_TRUE(driver.pressReturn());
        ASSERT_TRUE(driver.tapText("Sign In"));
    }

    // Counts every auth request the server has recorded since it started, so the count covers the
    // whole test.
    std::size_t authRequests() const { return server->requestsTo("/m/zv/auth.json").size(); }

    // Expects exactly one visible alert and returns the newest one, or null when none is showing.
    static std::shared_ptr<ui::AlertView> onlyAlert()
    {
        auto alerts = ui::AlertView::visibleAlerts();
        EXPECT_EQ(alerts.size(), 1u);
        return alerts.empty() ? nullptr : alerts.back();
    }

    // Besides title and message, checks that the alert is labelled by its title and has a single
    // "OK" button. It then taps OK and waits until no alert is left, so the next loop case starts
    // clean.
    void expectAlert(const std::string& title, const std::string& message)
    {
        auto alert = onlyAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), title);
        EXPECT_EQ(alert->message(), message);
        EXPECT_EQ(alert->accessibilityLabel(), title);
        ASSERT_EQ(alert->numberOfButtons(), 1u);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
        EXPECT_TRUE(driver.tapLabel("OK"));   // labelled by its title
        runUntil([] { return ui::AlertView::visibleAlerts().empty(); });
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }

    std::unique_ptr<contentserver::ContentServer> server;
    std::shared_ptr<ALNavigationController> stack;
    std::shared_ptr<LoginByEmailViewController> screen;
};

} // namespace

// The table fixes the order of the checks: an empty e-mail gives the required alert, a present but
// malformed one gives the invalid alert even with no password, and only then is the password
// checked. "demo@zelvo" fails for lacking a top-level domain.
TEST_F(SignInScreenTest, LocalChecksShowTheirAlertAndNeverReachTheServer)
{
    using V = LoginByEmailViewController;
    struct Case {
        const char* email;
        const char* password;
        const char* title;
        const char* message;
    } cases[] = {
        {"", "", V::kRequiredTitle, V::kRequiredMessage},
        {"", "secret", V::kRequiredTitle, V::kRequiredMessage},
        // The e-mail checks come before the password check.
        {"not-an-address", "", V::kInvalidEmailTitle, V::kInvalidEmailMessage},
        {"   ", "secret", V::kInvalidEmailTitle, V::kInvalidEmailMessage},   // spaces are not empty
        {"demo@zelvo", "secret", V::kInvalidEmailTitle, V::kInvalidEmailMessage},
        {"demo@zelvo.test", "", V::kRequiredTitle, V::kRequiredMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.email) + " / " + c.password);
        openSignIn();
        signInWith(c.email, c.password);
        expectAlert(c.title, c.message);
        // No overlay appears, because the local checks stop before any request.
        EXPECT_TRUE(driver.expectNoText("Authenticating.."));
        // The fields keep what was typed.
        EXPECT_EQ(screen->txtEmailAddress->text(), c.email);
        EXPECT_EQ(screen->txtPassword->text(), c.password);
    }
    // Checked once after the loop, so it proves that none of the six cases reached the server.
    EXPECT_EQ(authRequests(), 0u);
}

// The first Return moves focus to the password field. The second one only resigns focus; no
// request is sent and no alert shows.
TEST_F(SignInScreenTest, ReturnMovesToThePasswordAndThenOnlyHidesTheKeyboard)
{
    openSignIn();
    ASSERT_TRUE(driver.tapLabel("Email"));
    ASSERT_TRUE(driver.typeText(kDemoEmail));
    ASSERT_TRUE(driver.pressReturn());
    EXPECT_TRUE(screen->txtPassword->isFirstResponder());
    ASSERT_TRUE(driver.typeText(kDemoPassword));
    ASSERT_TRUE(driver.pressReturn());
    EXPECT_FALSE(screen->txtPassword->isFirstResponder());
    runUntilIdle();
    EXPECT_EQ(authRequests(), 0u);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // The password field masks its text.
    EXPECT_TRUE(screen->txtPassword->isSecureTextEntry());
    // Beyond the secure-entry flag, the typed password must not appear anywhere in the text dump
    // of the view tree.
    EXPECT_EQ(driver.dump().find(kDemoPassword), std::string::npos);
}

// The observer counts home-screen notifications, which must stay at zero on failure.
TEST_F(SignInScreenTest, AWrongPasswordShowsTheServersMessageOnceTheOverlayIsGone)
{
    int homeScreens = 0;
    auto observer = foundation::NotificationCenter::defaultCenter().observe(
        kZVShowHomeScreen, [&](const foundation::Notification&) { ++homeScreens; });
    openSignIn();
    // A held answer, so the overlay is surely still up when looked at.
    server->hookHold("/m/zv/auth.json", 1);
    signInWith(kDemoEmail, "wrong");
    EXPECT_TRUE(driver.expectText("Authenticating.."));
    server->releaseHeld();
    // Waits for the alert, then confirms the overlay was removed before the alert is read.
    ASSERT_TRUE(runUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
    EXPECT_TRUE(driver.expectNoText("Authenticating.."));
    expectAlert("Error", "Invalid e-mail or password.");

    // Sent as typed, once.
    auto requests = server->requestsTo("/m/zv/auth.json");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find(kDemoEmail), std::string::npos);
    EXPECT_EQ(screen->txtEmailAddress->text(), kDemoEmail);
    EXPECT_EQ(screen->txtPassword->text(), "wrong");
    EXPECT_EQ(homeScreens, 0);
    // A failed sign-in stores neither a token nor a user. value_or treats an absent user list as
    // empty.
    EXPECT_FALSE(foundation::Keychain::get(kTokenKeychainItem));
    EXPECT_EQ(User::all().value_or(User::Objects{}).size(), 0u);
}

// The observer samples the overlay at the moment the notification posts. This proves the overlay
// is still up while the home screen is requested and is removed only afterwards.
TEST_F(SignInScreenTest, TheRightPasswordStoresTheUserAndAsksOnceForTheHomeScreen)
{
    int homeScreens = 0;
    bool overlayUpWhilePosting = false;
    auto observer = foundation::NotificationCenter::defaultCenter().observe(
        kZVShowHomeScreen, [&](const foundation::Notification&) {
            ++homeScreens;
            overlayUpWhilePosting = bool(driver.expectText("Authenticating.."));
        });
    openSignIn();
    signInWith(kDemoEmail, kDemoPassword);
    ASSERT_TRUE(runUntil([&] { return homeScreens > 0; }));
    runUntilIdle();

    EXPECT_EQ(homeScreens, 1);
    EXPECT_TRUE(overlayUpWhilePosting);   // the new screen is in place before it goes
    EXPECT_TRUE(driver.expectNoText("Authenticating.."));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    auto token = foundation::Keychain::get(kTokenKeychainItem);
    ASSERT_TRUE(token);
    EXPECT_FALSE(token->empty());
    EXPECT_EQ(User::all().value_or(User::Objects{}).size(), 1u);
    // Exactly one auth request, so success does not trigger a retry or a second sign-in.
    EXPECT_EQ(authRequests(), 1u);
}

TEST_F(SignInScreenTest, AFailureWithoutAnErrorRecordStillExplainsItself)
{
    struct Case {
        int status;
        const char* body;
        const char* message;
    } cases[] = {
        {200, "not json", "Unknown error"},                 // no record at all
        {500, "<html>oops</html>", "Unknown error"},        // a record without a title
        {422, "{\"code\": 7}", "Unknown error"},            // a record without a message
        {422, "{\"user_msg\": \"Try later.\"}", "Try later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Clears the previous case's override before installing this case's status and body for
        // the auth endpoint.
        server->resetHooks();
        server->hookStatus("/m/zv/auth.json", c.status, c.body);
        openSignIn();
        signInWith(kDemoEmail, kDemoPassword);
        ASSERT_TRUE(runUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
        EXPECT_TRUE(driver.expectNoText("Authenticating.."));
        // The message must be visible in the alert's text as well as returned by its accessors.
        EXPECT_TRUE(driver.expectText(c.message));
        expectAlert("Error", c.message);
        EXPECT_FALSE(foundation::Keychain::get(kTokenKeychainItem));
    }
}

// The launcher is replaced so that it records the argument list and reports success without
// starting any process.
TEST_F(SignInScreenTest, HelpMailGoesToSupportAndIsOfferedOnlyWithAMailHandler)
{
    std::vector<std::vector<std::string>> launched;
    services::MailComposer::setLauncherForTesting([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    });
    openSignIn();
    ASSERT_TRUE(driver.tapText("Need help?"));
    runUntilIdle();
    ASSERT_EQ(launched.size(), 1u);
    const auto& argv = launched[0];
    // The command starts with the handler's name and ends with the support address, with the
    // subject and body each passed as a whole argument.
    EXPECT_EQ(argv.front(), "xdg-email");
    EXPECT_EQ(argv.back(), kSupport);
    EXPECT_NE(std::find(argv.begin(), argv.end(), "Need Help Signing In"), argv.end());
    EXPECT_NE(std::find(argv.begin(), argv.end(), "I need help signing in."), argv.end());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());   // no alert follows
    EXPECT_TRUE(driver.expectText("Sign In"));

    // Without a handler there is no button to tap.
    services::MailComposer::setCanSendMailOverrideForTesting(false);
    // Drops the current stack so that openSignIn builds a fresh screen under the new "cannot send
    // mail" override.
    window->setRootViewController(nullptr);
    openSignIn();
    EXPECT_TRUE(driver.expectNoText("Need help?"));
    // Without a handler the button is both hidden and not interactive, so it cannot be reached by
    // label either.
    EXPECT_TRUE(screen->needHelp->isHidden());
    EXPECT_FALSE(screen->needHelp->isUserInteractionEnabled());
}

// The composer against a stand-in `xdg-email` on PATH: found there, started
// without a shell (arguments with quotes and spaces arrive intact), and
// reported as "other" since the mail's fate is unknown.
class SignInScreenMailComposerTest : public testsupport::SandboxTest {};

// The script writes each argument it receives on its own line into a temporary file, then renames
// that file into place. Because of the rename, the wait below never reads a half-written file.
TEST_F(SignInScreenMailComposerTest, FindsTheHandlerOnPathAndPassesArgumentsWithoutAShell)
{
    namespace fs = std::filesystem;
    // The process id in the name keeps runs in parallel processes from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("zv-mail-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "args.txt";
    {
        std::ofstream script(dir / "xdg-email");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << out.string() << ".tmp\"\n"
               << "mv \"" << out.string() << ".tmp\" \"" << out.string() << "\"\n";
    }
    // Makes the script executable for its owner so it can be found and started through PATH.
    fs::permissions(dir / "xdg-email", fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    // An unset PATH is saved as empty and restored as an empty string.
    const std::string savedPath = oldPath ? oldPath : "";

    ::setenv("PATH", "/nonexistent", 1);
    // canSendMail looks the handler up on PATH, so it is false when PATH points nowhere and true
    // once the script's directory is first on PATH.
    EXPECT_FALSE(services::MailComposer::canSendMail());
    ::setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_TRUE(services::MailComposer::canSendMail());

    services::MailComposer composer;
    composer.setToRecipients({"help@example.test"});
    // Quotes, a semicolon and a command substitution would be changed by a shell; the check below
    // finds them verbatim.
    composer.setSubject("It's \"odd\"; $(true)");
    composer.setMessageBody("line one\nline two", false);
    std::optional<services::MailComposer::Result> result;
    composer.present([&](services::MailComposer::Result r, std::optional<std::string>) { result = r; });
    // The callback has already run by the time present returns, reporting Other rather than Sent.
    EXPECT_EQ(result, services::MailComposer::Result::Other);

    // The stand-in runs detached; wait for its file to appear.
    EXPECT_TRUE(runUntil([&] { return fs::exists(out); }));
    std::ostringstream read;
    read << std::ifstream(out).rdbuf();
    const std::string text = read.str();
    EXPECT_NE(text.find("--subject\nIt's \"odd\"; $(true)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("--body\nline one\nline two\n"), std::string::npos) << text;
    EXPECT_NE(text.find("help@example.test\n"), std::string::npos) << text;

    // A handler that cannot be started is a failure, not a silent success.
    ::setenv("PATH", "/nonexistent", 1);
    composer.present([&](services::MailComposer::Result r, std::optional<std::string>) { result = r; });
    // With the handler gone from PATH, the same composer reports Failed.
    EXPECT_EQ(result, services::MailComposer::Result::Failed);

    ::setenv("PATH", savedPath.c_str(), 1);
    fs::remove_all(dir);
}

// Back pops to the welcome page alone, with the navigation bar hidden again and nothing labelled
// "Sign In Page" left.
TEST_F(SignInScreenTest, BackPopsToTheWelcomePageAndForgotPasswordPushesTheResetForm)
{
    openSignIn();
    ASSERT_TRUE(driver.tapLabel("Back"));
    advance(kSlide);
    runUntilIdle();
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_TRUE(driver.viewsWithLabel("Sign In Page").empty());
    EXPECT_TRUE(stack->isNavigationBarHidden());

    window->setRootViewController(nullptr);
    openSignIn();
    auto reset = ui::makeController<ui::ViewController>();
    // The reset-form factory is installed after the screen exists and before the link is tapped,
    // and the controller it returns must end up on top of the stack.
    screen->setForgotPasswordScreenFactory([&] { return reset; });
    ASSERT_TRUE(driver.tapText("Forgot your password?"));
    advance(kSlide);
    runUntilIdle();
    EXPECT_EQ(stack->viewControllers().back(), reset);
}
