/*
 * Tests the slide-down menu controller inside a 320x568 window whose root controller stands in for
 * the owning screen. The fixture creates the menu on demand as an owning screen does, toggles it
 * as that screen's menu button would, and records the home and settings notifications the menu
 * posts. The open and closed states are read from the container height (162 or 0), the overlay's
 * visibility and 0.4 alpha, and whether the menu view sits in the owner's view. SetUp fixes the
 * system version override at 7.0 because the layout depends on it, and TearDown clears it.
 */
#include "app/ZVMenuViewController.h"

#include "app/Device.h"
#include "app/SSTextField.h"
#include "app/ZVAppDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Holds the window, the owner controller, the menu made on demand, and the notification names the
// menu has posted.
class ZVMenuViewControllerTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Layout depends on the system version; 7.0 is the default here, and single cases override
        // it.
        SSTextField::setSystemVersionOverride(7.0);
        // The overlay and the menu frame heights are derived from the device's screen height.
        screenHeight = ZVAppDelegate::getDevice()->screen_height();
        window = ui::Window::create({0, 0, 320, 568});
        owner = ui::makeController<ui::ViewController>();
        window->setRootViewController(owner);
        window->makeKeyAndVisible();
        // Appends each posted name to posted; tokens keeps both observations alive until TearDown
        // clears them.
        for (const char* name : {"ZVShowHomeScreen", "ZVShowSettingsScreen"})
            tokens.push_back(foundation::NotificationCenter::defaultCenter().observe(
                name, [this](const foundation::Notification& n) { posted.push_back(n.name); }));
    }

    void TearDown() override
    {
        // Observations go first, then the menu, the owner and the window, before the version
        // override is cleared and the base fixture is torn down.
        tokens.clear();
        menu.reset();
        owner.reset();
        window.reset();
        SSTextField::setSystemVersionOverride(std::nullopt);
        AppTest::TearDown();
    }

    // As the owning screens make their menu on the first tap of their menu button.
    void makeMenu(bool releasesScreen = true)
    {
        // The view is given the full screen height and added to the owner. The releases flag is
        // set before setup, which builds the rows.
        menu = ui::makeController<ZVMenuViewController>();
        menu->view()->setFrame({0, 0, 320, double(screenHeight)});
        owner->view()->addSubview(menu->view());
        menu->setReleasesEnabled(releasesScreen);
        menu->setup();
    }

    // The owning screen's menu button.
    void tapMenuButton()
    {
        // Makes the menu on the first tap. After that, each tap dismisses it while it is showing
        // and otherwise shows it again.
        if (!menu)
            makeMenu();
        if (menu->menuShowing()) {
            menu->dismiss();
        } else {
            // A finished close leaves the view without a superview, as isClosed checks, so it is
            // re-added before each show.
            owner->view()->addSubview(menu->view());
            menu->showMenu();
        }
    }

    void openFully()
    {
        tapMenuButton();
        // One second is past both the opening and the backdrop fade-in, so the menu must be fully
        // open.
        advance(1);
        ASSERT_TRUE(isOpen());
    }

    bool isOpen() const
    {
        // Open needs all four: in the owner, container 162 high, overlay shown, overlay alpha 0.4.
        return menu->view()->superview() == owner->view() && menu->vwContainer()->frame().height == 162
               && !menu->vwOverlay()->isHidden() && menu->vwOverlay()->alpha() == 0.4;
    }

    bool isClosed() const
    {
        // Closed needs all four: view removed, container 0 high, overlay hidden, menuShowing
        // false.
        return !menu->view()->superview() && menu->vwContainer()->frame().height == 0
               && menu->vwOverlay()->isHidden() && !menu->menuShowing();
    }

    // Collects the labels inside the container row that carries tag, for example the Settings row
    // for 1000.
    std::vector<std::shared_ptr<ui::Label>> labelsOf(int tag) const
    {
        std::vector<std::shared_ptr<ui::Label>> labels;
        for (const auto& subview : menu->vwContainer()->viewWithTag(tag)->subviews())
            if (auto label = std::dynamic_pointer_cast<ui::Label>(subview))
                labels.push_back(label);
        return labels;
    }

    // Set from the device in SetUp; the menu view and the overlay are sized from it.
    int screenHeight = 0;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> owner;
    std::shared_ptr<ZVMenuViewController> menu;
    // Dropping these tokens in TearDown ends the observations before the next test.
    std::vector<std::shared_ptr<foundation::ObserverToken>> tokens;
    // Names in posting order, compared whole, so a duplicate post fails the test.
    std::vector<std::string> posted;
};

// Each case gives the version, the releases flag, the first row's y and the number of 1-point
// separator lines. At 7.0 the rows start at y 20 with an extra line at y 20; at 6.1 they start at
// 0 with two lines.
TEST_F(ZVMenuViewControllerTest, SetupLaysOutRowsByOwnerAndSystemVersion)
{
    struct Case {
        double version;
        bool releasesScreen;
        double firstRowY;
        std::size_t lines;
    };
    const Case cases[] = {{7.0, true, 20, 3}, {7.0, false, 20, 3}, {6.1, true, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", releases screen " << c.releasesScreen);
        SSTextField::setSystemVersionOverride(c.version);
        makeMenu(c.releasesScreen);
        EXPECT_TRUE(menu->releasesEnabled() == c.releasesScreen);
        EXPECT_FALSE(menu->menuShowing());

        const auto& layers = menu->view()->subviews();
        ASSERT_EQ(layers.size(), 2u);
        EXPECT_EQ(layers[0], menu->vwOverlay());
        EXPECT_EQ(layers[1], menu->vwContainer());
        // The overlay is 20 taller than the screen.
        EXPECT_EQ(menu->vwOverlay()->frame(), (ui::Rect{0, 0, 320, double(screenHeight + 20)}));
        EXPECT_TRUE(menu->vwOverlay()->isHidden());
        // The container starts 1 high and clips its content, so the rows stay hidden until it
        // grows.
        EXPECT_EQ(menu->vwContainer()->frame(), (ui::Rect{0, 0, 320, 1}));
        EXPECT_TRUE(menu->vwContainer()->clipsToBounds());

        const auto& parts = menu->vwContainer()->subviews();
        ASSERT_EQ(parts.size(), 3 + c.lines);
        // Rows from top to bottom: tag 1001 "Releases", tag 1000 "Settings", then the close row
        // with tag 0, whose label shows "U" in a font of its own.
        const int tags[] = {1001, 1000, 0};
        const char* names[] = {"Releases", "Settings", nullptr};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // Rows are 50 high: at 7.0 they sit at y 20, 70 and 120.
            EXPECT_EQ(parts[i]->frame(), (ui::Rect{0, c.firstRowY + 50 * i, 320, 50}));
            EXPECT_EQ(parts[i]->tag(), tags[i]);
            auto label = std::dynamic_pointer_cast<ui::Label>(parts[i]->subviews().front());
            ASSERT_TRUE(label);
            EXPECT_EQ(label->text(), names[i] ? names[i] : "U");
            EXPECT_EQ(label->font().name, names[i] ? "HelveticaNeue-Light" : "Zelvo");
            auto button = std::dynamic_pointer_cast<ui::Button>(parts[i]->subviews().back());
            ASSERT_TRUE(button);
            EXPECT_EQ(button->tag(), tags[i]);
        }
        // Separators lie under the first and second rows, at firstRowY + 50 and + 100.
        EXPECT_EQ(parts[3]->frame(), (ui::Rect{0, c.firstRowY + 50, 320, 1}));
        EXPECT_EQ(parts[4]->frame(), (ui::Rect{0, c.firstRowY + 100, 320, 1}));
        if (c.lines == 3) {
            EXPECT_EQ(parts[5]->frame(), (ui::Rect{0, 20, 320, 1}));
        }
        // Removes this case's menu view from the owner, so the next case's menu is the only one
        // there.
        owner->view()->subviews().back()->removeFromSuperview();
    }
}

// The model height jumps to 162 at once while the presentation animates. The backdrop appears only
// after the panel and fades in from 0.3 s; closing takes 0.3 s.
TEST_F(ZVMenuViewControllerTest, OpensThenDimsAndClosesOnTheClock)
{
    tapMenuButton();
    EXPECT_TRUE(menu->menuShowing());
    EXPECT_EQ(menu->vwContainer()->frame().height, 162);
    advance(0.1);
    // The panel grows from 1 to 162, so it is about halfway, at 81.5, after 0.1 s.
    EXPECT_NEAR(menu->vwContainer()->presentationFrame().height, 81.5, 1);
    EXPECT_TRUE(menu->vwOverlay()->isHidden()) << "the backdrop waits for the panel";

    advance(0.15);   // the panel is down; the backdrop fades in from 0.3
    EXPECT_FALSE(menu->vwOverlay()->isHidden());
    // The model alpha is already the target 0.4 while the on-screen alpha is still lower.
    EXPECT_EQ(menu->vwOverlay()->alpha(), 0.4);
    EXPECT_LT(menu->vwOverlay()->presentationAlpha(), 0.4);
    advance(0.2);
    EXPECT_TRUE(isOpen());

    tapMenuButton();
    // menuShowing turns false at once, so a tap during the close reads the menu as closed.
    EXPECT_FALSE(menu->menuShowing()) << "turns false at the start of the close";
    advance(0.15);
    // Halfway through the 0.3 s close from 162 to 0 gives about 81.
    EXPECT_NEAR(menu->vwContainer()->presentationFrame().height, 81, 1);
    EXPECT_EQ(menu->view()->superview(), owner->view()) << "still there while it closes";
    advance(0.2);
    EXPECT_TRUE(isClosed());

    openFully();   // opens again from the closed state
}

// Taps go through the window. Row taps post one name each, while the close row and the backdrop
// point (160, 400), below the 162-high panel, post nothing. All four taps close the menu, and the
// whole set is repeated for both releases flags.
TEST_F(ZVMenuViewControllerTest, RowsAndBackdropTappedThroughTheWindow)
{
    struct Case {
        const char* what;
        std::function<ui::DriverResult(ui::UIDriver&)> tap;
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        {"Releases", [](ui::UIDriver& d) { return d.tapLabel("Releases"); }, {"ZVShowHomeScreen"}},
        {"Settings", [](ui::UIDriver& d) { return d.tapLabel("Settings"); }, {"ZVShowSettingsScreen"}},
        {"close row", [](ui::UIDriver& d) { return d.tapLabel("Close"); }, {}},
        {"backdrop", [](ui::UIDriver& d) { return d.tapPoint({160, 400}); }, {}},
    };
    ui::UIDriver driver(window);
    for (bool releasesScreen : {true, false}) {
        // A fresh menu for each flag, so one flag's state cannot carry into the other's cases.
        menu.reset();
        makeMenu(releasesScreen);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " on the " << (releasesScreen ? "releases" : "settings")
                                            << " screen");
            posted.clear();
            openFully();
            EXPECT_TRUE(driver.expectText("Releases"));
            ASSERT_TRUE(c.tap(driver));
            runUntilIdle();
            EXPECT_EQ(posted, c.posted);
            EXPECT_FALSE(menu->menuShowing());
            advance(1);
            EXPECT_TRUE(isClosed());
            // Even after the close animation ends, nothing is posted a second time.
            EXPECT_EQ(posted, c.posted) << "posted once only";
            EXPECT_TRUE(driver.expectNoText("Releases"));
        }
    }
}

TEST_F(ZVMenuViewControllerTest, ReopeningWhileClosingKeepsTheMenu)
{
    openFully();
    tapMenuButton();
    advance(0.1);
    tapMenuButton();   // opened again before the 0.3 s close ended
    // Showing again during the close sets menuShowing back to true at once.
    EXPECT_TRUE(menu->menuShowing());
    advance(1);
    // The reopened menu is fully open and its rows still answer taps through the window.
    EXPECT_TRUE(isOpen());
    EXPECT_TRUE(ui::UIDriver(window).tapLabel("Settings"));
    runUntilIdle();
    EXPECT_EQ(posted, std::vector<std::string>{"ZVShowSettingsScreen"});
}

// Closing at 0.1 s, before the panel is down: the overlay stays hidden at every 0.05 s step over
// 0.5 s.
TEST_F(ZVMenuViewControllerTest, ClosingWhileOpeningNeverShowsTheBackdrop)
{
    tapMenuButton();
    advance(0.1);
    tapMenuButton();
    EXPECT_FALSE(menu->menuShowing());
    for (int step = 0; step < 10; ++step) {
        advance(0.05);
        EXPECT_TRUE(menu->vwOverlay()->isHidden()) << "at step " << step;
    }
    EXPECT_TRUE(isClosed());
}

// Touching a row turns its labels grey and leaves them grey until the menu opens again.
TEST_F(ZVMenuViewControllerTest, TouchingARowGreysItUntilTheNextOpening)
{
    openFully();
    const ui::Color white = ui::Color::white();
    const ui::Color grey = ui::Color::rgb255(146, 149, 149);
    const ui::Color closeGrey = ui::Color::rgb255(130, 134, 136);

    // Container subview 1 is the Settings row (tag 1000); its last subview is its button.
    auto settingsButton = std::dynamic_pointer_cast<ui::Button>(menu->vwContainer()->subviews()[1]->subviews().back());
    // Converts the button centre to window coordinates, which sendTouchBegan expects.
    ui::Point centre = settingsButton->convertPointToView(settingsButton->bounds().center(), nullptr);
    window->sendTouchBegan(centre);
    // Only the touched row's labels turn grey (146, 149, 149); the Releases row stays white.
    for (const auto& label : labelsOf(1000))
        EXPECT_EQ(label->textColor(), grey);
    for (const auto& label : labelsOf(1001))
        EXPECT_EQ(label->textColor(), white);
    window->sendTouchCancelled();
    // A cancelled touch posts nothing.
    EXPECT_TRUE(posted.empty());

    // The close row has no tag: touching it greys nothing.
    auto closeRow = menu->vwContainer()->subviews()[2];
    auto closeButton = std::dynamic_pointer_cast<ui::Button>(closeRow->subviews().back());
    // Called directly on the close button: that label takes its own grey (130, 134, 136).
    menu->setPressSate(*closeButton);
    EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(closeRow->subviews().front())->textColor(), closeGrey);

    // Close and reopen; afterwards every tagged row is white again.
    tapMenuButton();
    advance(1);
    tapMenuButton();
    for (int tag : {1000, 1001})
        for (const auto& label : labelsOf(tag))
            EXPECT_EQ(label->textColor(), white);
}

// viewWillAppear sets light content at version 7.0 and above and leaves the default below it.
// viewWillDisappear restores the default in both cases.
TEST_F(ZVMenuViewControllerTest, StatusBarTurnsLightFromSystemVersion7)
{
    makeMenu();
    for (double version : {7.0, 6.1}) {
        SSTextField::setSystemVersionOverride(version);
        // Resetting the style first proves that each pass's result comes from viewWillAppear
        // itself.
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
        menu->viewWillAppear(false);
        EXPECT_EQ(ui::Application::shared().statusBarStyle(),
                  version >= 7 ? ui::StatusBarStyle::LightContent : ui::StatusBarStyle::Default);
        menu->viewWillDisappear(false);
        EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::Default);
    }
}

} // namespace
