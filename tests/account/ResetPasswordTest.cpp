/*
 * Drives the password reset form through the UI driver against the sample server. It covers
 * addresses the form refuses before sending and Return that only hides the keyboard. It also
 * covers a held request that shows "Sending..." until it is released and then the success page, a
 * server refusal shown as an alert, and the success notification acting only for the form that
 * sent. openReset reaches the form from the welcome page through sign-in, so a pushed success page
 * makes the stack four deep.
 */
#include "account/LoginByEmailViewController.h"
#include "account/ZVResetPasswordSuccessViewController.h"
#include "account/ZVResetPasswordViewController.h"
#include "app/NotificationCenterMainThread.h"
#include "app/ZVNotifications.h"
#include "platform/foundation/Json.h"
#include "platform/ui/TextField.h"
#include "tests/account/AccountFormTest.h"

#include <gtest/gtest.h>

namespace {

class ResetPasswordTest : public AccountFormTest {
protected:
    // Welcome page, "Sign In", "Forgot your password?".
    std::shared_ptr<ZVResetPasswordViewController> openReset()
    {
        openWelcome();
        EXPECT_TRUE(driver.tapText("Sign In"));
        slide();
        EXPECT_TRUE(driver.tapText("Forgot your password?"));
        slide();
        auto form = top<ZVResetPasswordViewController>();
        EXPECT_TRUE(form);
        EXPECT_TRUE(driver.expectText("Reset Password"));
        return form;
    }

    void send(const std::string& email)
    {
        ASSERT_TRUE(driver.tapLabel("Email"));
        // An empty address is sent without typing anything, so the field keeps its empty text.
        if (!email.empty()) {
            ASSERT_TRUE(driver.typeText(email));
        }
        ASSERT_TRUE(driver.tapText("Send"));
    }

    // Counts every request the server logged to the reset endpoint since it started, across all
    // cases of a test.
    std::size_t resetRequests() const { return server->requestsTo("/m/zv/user/password_reset").size(); }
};

} // namespace

TEST_F(ResetPasswordTest, BadAddressesAreRefusedHereAndNeverSent)
{
    // Blank, spaces only, no @ at all, a domain without a dot, and nothing before the @: each must
    // be refused on the device.
    const char* addresses[] = {"", "   ", "not-an-address", "demo@zelvo", "@zelvo.test"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        // Each case reopens the welcome page and a new form, so no text or alert from the previous
        // case remains.
        auto form = openReset();
        send(address);
        expectAlert(ZVResetPasswordViewController::kInvalidEmailTitle,
                    std::string(ZVResetPasswordViewController::kInvalidEmailMessage));
        EXPECT_EQ(form->txtEmailAddress->text(), address);
        EXPECT_TRUE(driver.expectNoText("Sending..."));
    }
    // Checked once after all five cases: none of them may have reached the server.
    EXPECT_EQ(resetRequests(), 0u);
}

TEST_F(ResetPasswordTest, ReturnOnlyHidesTheKeyboard)
{
    auto form = openReset();
    ASSERT_TRUE(driver.tapLabel("Email"));
    ASSERT_TRUE(driver.typeText("demo@zelvo.test"));
    ASSERT_TRUE(driver.pressReturn());
    EXPECT_FALSE(form->txtEmailAddress->isFirstResponder());
    runUntilIdle();
    EXPECT_EQ(resetRequests(), 0u);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(ResetPasswordTest, AnAcceptedRequestShowsTheSuccessPageWhichLeadsToANewSignIn)
{
    auto form = openReset();
    // Holding the reset request keeps the form in its sending state long enough to see
    // "Sending...".
    server->hookHold("/m/zv/user/password_reset", 1);
    send("demo@zelvo.test");
    EXPECT_TRUE(driver.expectText("Sending..."));
    server->releaseHeld();
    // Waits on the stack depth rather than on time: the success page is pushed when the answer
    // arrives.
    ASSERT_TRUE(runUntil([&] { return stack->viewControllers().size() == 4; }));
    slide();
    EXPECT_TRUE(driver.expectNoText("Sending..."));
    ASSERT_TRUE(top<ZVResetPasswordSuccessViewController>());
    EXPECT_TRUE(driver.expectText(ZVResetPasswordSuccessViewController::kMessage));
    const auto requests = server->requestsTo("/m/zv/user/password_reset");
    ASSERT_EQ(requests.size(), 1u);
    // Only the address's name part is looked for, whatever encoding the body uses.
    EXPECT_NE(requests[0].body.find("demo"), std::string::npos) << requests[0].body;

    // The button spans the bottom of the usable height.
    auto buttons = driver.viewsShowingText("Go back to sign in");
    ASSERT_EQ(buttons.size(), 2u);   // the button and its title label
    ASSERT_TRUE(driver.tapText("Go back to sign in"));
    slide();
    // Welcome, sign-in, reset, success and the new sign-in make five.
    EXPECT_EQ(stack->viewControllers().size(), 5u) << "the earlier screens stay below";
    ASSERT_TRUE(top<LoginByEmailViewController>());
    // The new sign-in screen leads to a reset form again.
    ASSERT_TRUE(driver.tapText("Forgot your password?"));
    slide();
    EXPECT_TRUE(top<ZVResetPasswordViewController>());
}

TEST_F(ResetPasswordTest, ARefusedRequestShowsTheServersMessageAndKeepsTheForm)
{
    auto form = openReset();
    send("nobody@zelvo.test");
    ASSERT_TRUE(runUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
    EXPECT_TRUE(driver.expectNoText("Sending..."));
    expectAlert("Error", std::string("No account with that e-mail."));
    // Comparing pointers shows that the same form stayed on top, not a new one.
    EXPECT_EQ(top<ZVResetPasswordViewController>(), form);
    EXPECT_EQ(form->txtEmailAddress->text(), "nobody@zelvo.test");
}

TEST_F(ResetPasswordTest, OnlyTheFormThatSentTheRequestPushesTheSuccessPage)
{
    auto form = openReset();
    // Another form's success (posted by nobody here) pushes nothing.
    NotificationCenterMainThread::postNotificationOnMainThreadName(kZVShowResetPwdSuccessPage, nullptr);
    slide();
    EXPECT_EQ(top<ZVResetPasswordViewController>(), form);

    // An idle form beneath the sending one stays quiet as well.
    auto idle = ui::makeController<ZVResetPasswordViewController>();
    (void)idle->view();
    send("demo@zelvo.test");
    ASSERT_TRUE(runUntil([&] { return stack->viewControllers().size() == 4; }));
    slide();
    // Exactly four: one success page, and none pushed on the idle form's account.
    EXPECT_EQ(stack->viewControllers().size(), 4u);
    EXPECT_TRUE(top<ZVResetPasswordSuccessViewController>());
}
