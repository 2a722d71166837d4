/*
 * Tests the registration screen opened from the welcome page's "Register". The static rules
 * (validationMessage, orvelOptions and failureMessage) are first called directly with case tables.
 * The same rules are then driven through the form with fill, which types three fields with Return;
 * the third Return opens the option picker in place of the keyboard. Tests cover the order of the
 * checks, picker choice and field movement, the request body and sign-in after success, failure
 * texts, where the picker and its bar sit on two screen heights, and Tab with a physical keyboard.
 */
#include "account/ZVSignupViewController.h"
#include "app/SSTextField.h"
#include "app/ZVNotifications.h"
#include "app/api/User.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardView.h"
#include "platform/ui/PickerView.h"
#include "tests/account/AccountFormTest.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Screen = ZVSignupViewController;

class SignUpScreenTest : public AccountFormTest {
protected:
    // Taps "Register" on the welcome page, lets the push finish and returns the form on top of the
    // stack, or null after a failed expectation.
    std::shared_ptr<Screen> openSignUp()
    {
        openWelcome();
        EXPECT_TRUE(driver.tapText("Register"));
        slide();
        auto form = top<Screen>();
        EXPECT_TRUE(form);
        return form;
    }

    // Types the three texts, moving on with Return, which opens the picker.
    void fill(const std::string& name, const std::string& email, const std::string& password)
    {
        ASSERT_TRUE(driver.tapLabel("Name"));
        for (const auto& text : {name, email, password}) {
            if (!text.empty()) {
                ASSERT_TRUE(driver.typeText(text));
            }
            ASSERT_TRUE(driver.pressReturn());
        }
        // Moves the clock past the picker's slide-in that the last Return starts.
        advance(0.31);
        runUntilIdle();
    }

    std::size_t registrations() const { return server->requestsTo("/m/zv/registration").size(); }
};

} // namespace

// Option numbers count from the blank row as 1, so 0 and 1 both mean no choice. The order is
// e-mail, then format, then name, then password length, then option. Passwords need six
// characters: "12345" fails and "123456" passes, while five "é" (ten bytes) still fail and six
// pass.
TEST_F(SignUpScreenTest, TheLocalChecksComeInOrderAndCountCharacters)
{
    const std::string required = Screen::kRequiredMessage;
    struct Case {
        const char* name;
        const char* email;
        const char* password;
        int option;
        std::optional<std::string> message;
    } cases[] = {
        {"Ann", "", "secret", 2, required},
        {"", "", "", 0, required},   // the e-mail is checked first
        {"Ann", "ann@zelvo", "secret", 2, std::string(Screen::kInvalidEmailMessage)},
        {"", "ann@zelvo.test", "secret", 2, required},
        {"Ann", "ann@zelvo.test", "1234", 2, std::string(Screen::kShortPasswordMessage)},
        {"Ann", "ann@zelvo.test", "12345", 2, std::string(Screen::kShortPasswordMessage)},
        {"Ann", "ann@zelvo.test", "123456", 2, std::nullopt},
        // Five characters of two bytes each are still five characters.
        {"Ann", "ann@zelvo.test", "\u00e9\u00e9\u00e9\u00e9\u00e9", 2, std::string(Screen::kShortPasswordMessage)},
        {"Ann", "ann@zelvo.test", "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 2, std::nullopt},
        {"Ann", "ann@zelvo.test", "secret", 0, std::string(Screen::kNoOptionMessage)},
        {"Ann", "ann@zelvo.test", "secret", 1, std::string(Screen::kNoOptionMessage)},   // the blank row
        {"Ann", "ann@zelvo.test", "secret", 4, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Screen::validationMessage(c.name, c.email, c.password, c.option), c.message)
            << c.name << " / " << c.email << " / " << c.password << " / " << c.option;

    // Through the form: the alert, the fields kept, nothing sent.
    auto form = openSignUp();
    fill("Ann", "ann@zelvo.test", "1234");
    ASSERT_TRUE(driver.tapText("Done"));
    ASSERT_TRUE(driver.tapLabel("Register"));
    // A short password is reported under the required title together with the short-password
    // message.
    expectAlert(Screen::kRequiredTitle, std::string(Screen::kShortPasswordMessage));
    EXPECT_EQ(form->txtEmailAddress->text(), "ann@zelvo.test");
    EXPECT_EQ(registrations(), 0u);
}

// Each listed option's number is its index in orvelOptions plus one; for example "Healthcare
// professional" at index 2 is option 3.
TEST_F(SignUpScreenTest, ThePickerOffersTheUsesAndTheChoiceCountsFromTheBlankRow)
{
    auto form = openSignUp();
    EXPECT_EQ(Screen::orvelOptions(),
              (std::vector<std::string>{" ", "Fitness professional", "Healthcare professional", "Home Fitness"}));
    fill("Ann", "ann@zelvo.test", "secret");
    EXPECT_TRUE(form->orvelPickerShowing()) << "Return walked on to the usage option";
    EXPECT_EQ(form->currentEditingTextField(), Screen::kOptionTag);
    EXPECT_FALSE(ui::Keyboard::shared().isVisible()) << "the picker stands in for the keyboard";
    ASSERT_TRUE(form->accessoryView->superview());
    // The accessory bar sits directly on top of the picker, its bottom edge on the picker's top.
    EXPECT_EQ(form->accessoryView->frame().maxY(), form->orvelPicker->frame().y);

    struct Row {
        const char* text;
        int option;
    } rows[] = {{"Healthcare professional", 3}, {"Fitness professional", 2}, {"Home Fitness", 4}};
    for (const auto& row : rows) {
        ASSERT_TRUE(driver.tapText(row.text)) << row.text;
        advance(0.5);
        runUntilIdle();
        EXPECT_EQ(form->orvelSelectedOption(), row.option) << row.text;
        EXPECT_EQ(form->txtOrvel->text(), row.text);
    }

    // Next on the last field and previous on the first change nothing.
    ASSERT_TRUE(driver.tapLabel("Next"));
    EXPECT_EQ(form->currentEditingTextField(), Screen::kOptionTag);
    ASSERT_TRUE(driver.tapLabel("Previous"));
    EXPECT_EQ(form->currentEditingTextField(), Screen::kPasswordTag);
    EXPECT_TRUE(form->txtPassword->isFirstResponder());
    advance(0.31);
    runUntilIdle();
    EXPECT_FALSE(form->orvelPickerShowing());
    EXPECT_FALSE(form->orvelPicker->superview()) << "gone once it slid out";
    // Three Previous taps go password to e-mail to name, and the last one stays on name because
    // nothing comes before it.
    ASSERT_TRUE(driver.tapLabel("Previous"));
    ASSERT_TRUE(driver.tapLabel("Previous"));
    ASSERT_TRUE(driver.tapLabel("Previous"));
    EXPECT_EQ(form->currentEditingTextField(), Screen::kNameTag);
    EXPECT_EQ(form->orvelSelectedOption(), 4) << "the choice survives moving between fields";
    // Done removes the accessory bar and leaves no keyboard showing.
    ASSERT_TRUE(driver.tapText("Done"));
    EXPECT_FALSE(form->accessoryView->superview());
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
}

TEST_F(SignUpScreenTest, ANewAccountIsSignedInWithItsUsageProfile)
{
    int homeScreens = 0;
    auto observer = foundation::NotificationCenter::defaultCenter().observe(
        kZVShowHomeScreen, [&](const foundation::Notification&) { ++homeScreens; });
    openSignUp();
    // Both taps land, so the last one, "Home Fitness", is the choice sent.
    fill("Ann", "ann@zelvo.test", "secret");
    ASSERT_TRUE(driver.tapText("Healthcare professional"));
    advance(0.5);
    ASSERT_TRUE(driver.tapText("Home Fitness"));
    advance(0.5);
    // Holds the registration request so the "Signing up.." overlay can be seen before the answer.
    server->hookHold("/m/zv/registration", 1);
    ASSERT_TRUE(driver.tapLabel("Register"));
    EXPECT_TRUE(driver.expectText("Signing up.."));
    server->releaseHeld();
    ASSERT_TRUE(runUntil([&] { return homeScreens > 0; }));
    runUntilIdle();
    EXPECT_EQ(homeScreens, 1);
    EXPECT_TRUE(driver.expectNoText("Signing up.."));

    auto body = foundation::parseJson(server->requestsTo("/m/zv/registration").at(0).body).value_or(foundation::Value());
    ASSERT_TRUE(body.find("user") && body.find("user")->find("name"));
    EXPECT_EQ(body.find("user")->find("name")->stringValue(), "Ann");
    const auto* profile = body.find("usage_profile");
    ASSERT_TRUE(profile && profile->find("Home Fitness") && profile->find("Fitness professional"));
    // The usage profile sends each option as a "true" or "false" string keyed by its text, with
    // only the chosen one set to "true".
    EXPECT_EQ(profile->find("Home Fitness")->stringValue(), "true");
    EXPECT_EQ(profile->find("Fitness professional")->stringValue(), "false");
    auto user = ZVAppDelegate::getAppData()->activeUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email(), "ann@zelvo.test");
}

TEST_F(SignUpScreenTest, ARefusalShowsTheServersTextOnlyWhenItIsText)
{
    using foundation::Dictionary;
    using foundation::Value;
    // failureMessage returns user_msg only when it is a string. A number, a dictionary, a missing
    // key or no record at all give nullopt.
    EXPECT_EQ(Screen::failureMessage(Dictionary{{"user_msg", Value("Taken.")}}), "Taken.");
    EXPECT_EQ(Screen::failureMessage(Dictionary{{"user_msg", Value(42)}}), std::nullopt);
    EXPECT_EQ(Screen::failureMessage(Dictionary{{"user_msg", Value(Dictionary{{"a", Value("b")}})}}), std::nullopt);
    EXPECT_EQ(Screen::failureMessage(Dictionary{{"other", Value("x")}}), std::nullopt);
    EXPECT_EQ(Screen::failureMessage(std::nullopt), std::nullopt);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<std::string> message;
    } cases[] = {
        {"taken", [] {}, std::string("This e-mail is already registered.")},
        {"a number", [this] { server->hookStatus("/m/zv/registration", 422, R"({"user_msg": 7})", 1); }, std::nullopt},
        {"no body", [this] { server->hookStatus("/m/zv/registration", 500, "", 1); }, std::nullopt},
        // Every try of the transport dropped: its reason, as sign-in shows it.
        {"dropped", [this] { server->hookDrop("/m/zv/registration"); }, std::string("The network connection was lost.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openSignUp();
        fill("Demo", "demo@zelvo.test", "secret");
        ASSERT_TRUE(driver.tapText("Fitness professional"));
        advance(0.5);
        c.arrange();
        ASSERT_TRUE(driver.tapLabel("Register"));
        ASSERT_TRUE(runUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
        expectAlert("Error", c.message);
        EXPECT_TRUE(driver.expectNoText("Signing up.."));
        // Clears this case's hook so the next case meets the server's normal answer.
        server->resetHooks();
    }
}

// The usable height is the screen height less 20. At 568 the picker ends at 548, so its y is 328.
// At 480 the picker would sit at 240 and cut through the usage field, which ends at 256, so it is
// lowered to 256.
TEST_F(SignUpScreenTest, ThePickerAndItsBarLeaveTheFieldsInSightOnBothScreens)
{
    struct Case {
        double height;
        double pickerY;
    } cases[] = {
        {568, 548 - 220},   // above the usable height's end
        {480, 216 + 40},    // lowered to the usage field's bottom, which it would cut through
    };
    for (const auto& [height, pickerY] : cases) {
        SCOPED_TRACE(height);
        useScreenHeight(height);
        auto form = openSignUp();
        // Done shows its blue before it is touched.
        auto done = std::dynamic_pointer_cast<ui::Button>(form->accessoryView->viewWithTag(Screen::kDoneTag));
        ASSERT_TRUE(done);
        auto normal = done->backgroundImageForState(ui::ControlState::Normal);
        ASSERT_TRUE(normal);
        const ui::Color blue = normal->pixelAt(0, 0);
        // The Done button's normal background image, read at its corner and scaled to 0–255, must
        // be the blue 76, 134, 181 at full opacity.
        EXPECT_EQ((std::vector<long>{std::lround(blue.r * 255), std::lround(blue.g * 255), std::lround(blue.b * 255),
                                     std::lround(blue.a * 255)}),
                  (std::vector<long>{76, 134, 181, 255}));

        fill("Ann", "ann@zelvo.test", "secret");
        ASSERT_TRUE(form->orvelPickerShowing());
        const double sh = height - 20;
        const ui::Rect picker = form->orvelPicker->frame();
        EXPECT_EQ(picker, (ui::Rect{0, pickerY, 320, 220}));
        EXPECT_FALSE(picker.intersects(form->txtOrvel->frame())) << "the chosen use stays in sight";
        EXPECT_LE(picker.maxY(), form->view()->bounds().height) << "all of it on the screen";
        const ui::Rect bar = form->accessoryView->frame();
        // The bar must overlap neither the password field nor the usage field, and it must end
        // within the usable height.
        for (const auto& field : {form->txtPassword, form->txtOrvel})
            EXPECT_FALSE(bar.intersects(field->frame())) << field->placeholder();
        EXPECT_LE(bar.maxY(), sh);
        EXPECT_TRUE(driver.isVisible(*done));

        // The keyboard's bar keeps clear of the field typed into, too.
        ASSERT_TRUE(driver.tapLabel("Previous"));
        advance(0.31);
        runUntilIdle();
        EXPECT_FALSE(form->accessoryView->frame().intersects(form->txtPassword->frame()));
    }
}

namespace {

// A physical keyboard in the window for people: no keys on the screen.
struct KeysOffTheScreen {
    // Turns on-screen keys off for one test and back on in the destructor, which also runs when an
    // assertion leaves the test early.
    KeysOffTheScreen() { ui::Keyboard::shared().setOnScreen(false); }
    ~KeysOffTheScreen() { ui::Keyboard::shared().setOnScreen(true); }
};

TEST_F(SignUpScreenTest, WithAPhysicalKeyboardTabWalksTheFieldsAndTheBarSitsAtTheBottom)
{
    KeysOffTheScreen physical;
    auto form = openSignUp();
    ASSERT_TRUE(driver.tapLabel("Name"));
    advance(0.31);
    runUntilIdle();
    auto& keyboard = ui::Keyboard::shared();
    ASSERT_TRUE(keyboard.isVisible());
    ASSERT_TRUE(keyboard.view());
    // The keyboard counts as visible but has no height and sits at the view's bottom, so the bar
    // rests on the bottom edge.
    EXPECT_TRUE(keyboard.view()->isHidden()) << "no keys on the screen";
    const double bottom = form->view()->bounds().height;
    EXPECT_EQ(keyboard.frame().y, bottom);
    EXPECT_EQ(keyboard.frame().height, 0);
    ASSERT_TRUE(form->accessoryView->superview());
    EXPECT_EQ(form->accessoryView->frame().maxY(), bottom);

    // Tab moves on as Return does, Shift+Tab back; nothing before the first field.
    struct Step {
        bool backward;
        std::shared_ptr<SSTextField> then;
    };
    // Tab goes name to e-mail to password. Shift+Tab goes back to e-mail and then to name, and a
    // further Shift+Tab stays on name.
    const std::vector<Step> steps = {
        {false, form->txtEmailAddress}, {false, form->txtPassword}, {true, form->txtEmailAddress},
        {true, form->txtFirstName},     {true, form->txtFirstName},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        ui::Keyboard::tab(window->firstResponder(), steps[i].backward);
        runUntilIdle();
        EXPECT_TRUE(steps[i].then->isFirstResponder());
        // The bar stays at the bottom after every move.
        EXPECT_EQ(form->accessoryView->frame().maxY(), bottom);
    }
    EXPECT_EQ(form->txtFirstName->text(), "") << "Tab types nothing";
}

} // namespace
