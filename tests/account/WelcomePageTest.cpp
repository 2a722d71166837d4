/*
 * Tests the welcome page, which first shows only a launch image over a running spinner. Once
 * showLoginScreen runs, it adds the sign-in button, the legal line with its Terms and Privacy
 * Policy links and, when a sign-up factory is set, a Register button. Views are found through the
 * controller's tag constants; showLoginScreen's work is checked only after runUntilIdle, and
 * pushes only after advance(kSlide). The sign-in and sign-up screens come from factories set
 * before their buttons are tapped; with no sign-in factory the tap only logs.
 */
#include "account/LoginScreenController.h"
#include "account/ZVStaticViewController.h"

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebView.h"
#include "tests/support/app/PageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class WelcomePageTest : public PageTest {
protected:
    // A fresh controller for each test; the tests that vary the screen height build their own
    // after calling useScreenHeight instead.
    std::shared_ptr<LoginScreenController> page = ui::makeController<LoginScreenController>();
};

// Looks a view up by tag anywhere under the page's root view, loading that view if needed.
std::shared_ptr<ui::View> tagged(ui::ViewController& page, int tag) { return page.view()->viewWithTag(tag); }

} // namespace

// Before showLoginScreen only the full-screen launch image is seen; the spinner runs underneath it
// and no sign-in button exists yet.
TEST_F(WelcomePageTest, SplashShowsOnlyTheLaunchImageUntilReady)
{
    showStack(page);
    EXPECT_EQ(page->view()->accessibilityLabel(), "Welcome Page");
    auto image = std::dynamic_pointer_cast<ui::ImageView>(tagged(*page, LoginScreenController::kLaunchImageTag));
    ASSERT_TRUE(image && image->image());
    EXPECT_EQ(image->frame(), (ui::Rect{0, 0, 320, 568}));
    auto spinner =
        std::dynamic_pointer_cast<ui::ActivityIndicatorView>(tagged(*page, LoginScreenController::kSpinnerTag));
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    // The spinner lies beneath the launch image.
    const auto& views = page->view()->subviews();
    // A smaller index in subviews is drawn earlier, so a spinner that comes before the image lies
    // below it.
    EXPECT_LT(std::find(views.begin(), views.end(), spinner), std::find(views.begin(), views.end(), image));
    EXPECT_TRUE(driver.isVisible(*image));
    EXPECT_TRUE(driver.expectNoText("Sign In"));
    EXPECT_TRUE(tagged(*page, LoginScreenController::kSignInButtonTag) == nullptr);

    // Revealing the login controls stops and hides the spinner but keeps the launch image as the
    // backdrop.
    page->showLoginScreen();
    runUntilIdle();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_FALSE(driver.isVisible(*spinner));
    EXPECT_TRUE(driver.isVisible(*image));
    EXPECT_TRUE(driver.expectText("Sign In"));
    EXPECT_TRUE(driver.expectText(LoginScreenController::kLegalText));
    // Without a sign-up screen there is no entry to it.
    EXPECT_TRUE(driver.expectNoText("Register"));

    // Once only: a second call adds nothing.
    const auto count = page->view()->subviews().size();
    page->showLoginScreen();
    EXPECT_EQ(page->view()->subviews().size(), count);
}

// Each screen height picks its own launch image and shifts the controls by the same amount. From
// 480 to 568, the sign-in button and the legal line both move down 88 points, which is 568 minus
// 480.
TEST_F(WelcomePageTest, LayoutFollowsTheScreenHeight)
{
    struct Case {
        double screen;
        double signInY, legalY;
        const char* launchImage;
    } cases[] = {{480, 340, 410, "Default@2x.png"}, {568, 428, 498, "Default-568h@2x.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        useScreenHeight(c.screen);
        auto welcome = ui::makeController<LoginScreenController>();
        showStack(welcome);
        welcome->showLoginScreen();
        runUntilIdle();

        auto image = std::dynamic_pointer_cast<ui::ImageView>(tagged(*welcome, LoginScreenController::kLaunchImageTag));
        EXPECT_EQ(image->frame(), (ui::Rect{0, 0, 320, c.screen}));
        // Only checks that the chosen image's path contains the case's file name.
        EXPECT_NE(image->image()->path().find(c.launchImage), std::string::npos) << image->image()->path();
        EXPECT_EQ(tagged(*welcome, LoginScreenController::kSignInButtonTag)->frame(),
                  (ui::Rect{10, c.signInY, 300, 50}));
        EXPECT_EQ(welcome->legalLabel()->frame(), (ui::Rect{35, c.legalY, 250, 40}));
        // Both link areas cover the legal line's full 40-point height at its y, so a tap anywhere
        // on the words lands on a link.
        for (int tag : {LoginScreenController::kTermsLinkTag, LoginScreenController::kPrivacyLinkTag}) {
            const ui::Rect link = tagged(*welcome, tag)->frame();
            EXPECT_EQ(link.y, c.legalY);
            EXPECT_EQ(link.height, 40);
        }
    }
}

// Builds a mask of the legal text that keeps each underlined character and turns every other one
// into '_'. The expected mask is 32 plain characters, then "Terms", five plain ones, then "Privacy
// Policy" to the end.
TEST_F(WelcomePageTest, LinksLieOverTheirUnderlinedWords)
{
    showStack(page);
    page->showLoginScreen();
    runUntilIdle();
    const ui::AttributedString text = page->legalLabel()->attributedText();
    const ui::Rect terms = tagged(*page, LoginScreenController::kTermsLinkTag)->frame();
    const ui::Rect privacy = tagged(*page, LoginScreenController::kPrivacyLinkTag)->frame();
    // Only the two words are underlined.
    std::string underlined;
    for (std::size_t i = 0; i < text.length(); ++i)
        underlined += text.attributesAt(i).underline ? text.text[i] : '_';
    EXPECT_EQ(underlined, "________________________________Terms_____Privacy Policy");
    // The first character's font stands for the line's font.
    EXPECT_EQ(text.attributesAt(0).font, ui::Font::named("Roboto-Light", 9));
    // Side by side inside the line, "Terms" first, not overlapping.
    const ui::Rect line = page->legalLabel()->frame();
    EXPECT_GE(terms.x, line.x);
    EXPECT_LE(terms.x + terms.width, privacy.x);
    EXPECT_LE(privacy.x + privacy.width, line.x + line.width);
    // "Privacy Policy" is the longer phrase, so its tap area must be the wider one.
    EXPECT_GT(privacy.width, terms.width);
}

// Tapping each link pushes a static page with the matching resource file and title and no
// navigation string, whose text begins with the heading. Back must return to the welcome page with
// Sign In still there, so the second case starts from the same state.
TEST_F(WelcomePageTest, LegalLinksOpenTheirPagesAndBackReturns)
{
    struct Case {
        const char* link;
        const char* file;
        const char* title;
        const char* heading;
    } cases[] = {{"Terms", "terms", "Terms", "Terms of Use"},
                 {"Privacy Policy", "privacy", "Privacy", "Privacy Policy"}};
    auto stack = showStack(page);
    page->showLoginScreen();
    runUntilIdle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_TRUE(driver.tapLabel(c.link));
        advance(kSlide);
        auto shown = std::dynamic_pointer_cast<ZVStaticViewController>(stack->visibleViewController());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->contentFilename(), c.file);
        EXPECT_EQ(shown->title(), c.title);
        EXPECT_FALSE(shown->stringFromNavigation());
        EXPECT_EQ(shown->web()->displayedText()->rfind(c.heading, 0), 0u);

        ASSERT_TRUE(driver.tapLabel("Back"));
        advance(kSlide);
        EXPECT_EQ(stack->visibleViewController(), page);
        EXPECT_TRUE(driver.expectText("Sign In"));
    }
}

// Calls the link action directly with a stray button tagged 10002. After the slide the stack still
// holds its one controller, showing that this tag opened no page.
TEST_F(WelcomePageTest, OtherTagsOpenNothing)
{
    auto stack = showStack(page);
    page->showLoginScreen();
    auto stray = ui::Button::create();
    stray->setTag(10002);
    page->functionNavigateTermsPrivacy(*stray);
    advance(kSlide);
    EXPECT_EQ(stack->viewControllers().size(), 1u);
}

// The factory must be called exactly once for the tap, and its controller is the one that gets
// pushed.
TEST_F(WelcomePageTest, SignInPushesTheSignInScreen)
{
    auto signIn = ui::makeController<ui::ViewController>();
    int made = 0;
    page->setSignInScreenFactory([&] {
        ++made;
        return signIn;
    });
    auto stack = showStack(page);
    page->showLoginScreen();
    runUntilIdle();

    ASSERT_TRUE(driver.tapText("Sign In"));
    advance(kSlide);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(stack->visibleViewController(), signIn);
}

// With no sign-in factory set, the tap pushes nothing and leaves a log line instead.
TEST_F(WelcomePageTest, SignInWithoutAScreenOnlyLogs)
{
    auto stack = showStack(page);
    page->showLoginScreen();
    runUntilIdle();
    ASSERT_TRUE(driver.tapText("Sign In"));
    advance(kSlide);
    EXPECT_EQ(stack->viewControllers().size(), 1u);
    EXPECT_TRUE(logged("No sign-in screen to open"));
}

// A sign-up factory makes the Register button appear at y 368 (548 minus 180), 300 wide at x 10.
TEST_F(WelcomePageTest, RegisterShowsWithASignUpScreenAndPushesIt)
{
    auto signUp = ui::makeController<ui::ViewController>();
    page->setSignUpScreenFactory([&] { return signUp; });
    auto stack = showStack(page);
    page->showLoginScreen();
    runUntilIdle();

    auto button = tagged(*page, LoginScreenController::kRegisterButtonTag);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame(), (ui::Rect{10, 548 - 180, 300, 50}));
    ASSERT_TRUE(driver.tapText("Register"));
    advance(kSlide);
    EXPECT_EQ(stack->visibleViewController(), signUp);
    // Its action puts the blue back that touch-down dimmed.
    EXPECT_EQ(button->backgroundColor(), ui::Color::rgb255(76, 134, 181));
}
