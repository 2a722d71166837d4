/*
 * Tests the coach-mark overlay controller. Each test builds a 320×568 key window covered by a
 * full-size button that counts its taps, so any touch the overlay lets through shows up as a
 * nonzero tapsBeneath. The tests step the releases and choreography sequences through "Got It"
 * taps made by a UIDriver on that window. They check the overlay's frames and colours, the copies
 * it draws of live controls handed in through setTargets, and the once-only presenters that
 * registerContentScreens installs. Every test starts from a fresh tutorial controller that has not
 * been shown.
 */
#include "content/PVTutorialViewController.h"
#include "content/ZVClassViewController.h"
#include "content/ZVContentScreens.h"
#include "content/ZVReleasesViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/UIDriver.h"
#include "tests/support/app/PageTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A key window with a button beneath, where the coach marks go.
class TutorialTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // Matches the window's height of 568, so the tutorial's own layout and the window's frame
        // agree.
        useScreenHeight(568);
        window = ui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        // The button spans the whole window, so a tap that passes through the overlay at any point
        // lands on it and bumps tapsBeneath.
        beneath = ui::Button::create(ui::ButtonType::Custom, {0, 0, 320, 568});
        beneath->setTitle("Beneath");
        beneath->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control&) { ++tapsBeneath; });
        window->addSubview(beneath);
        // The driver taps through this window's hit testing, which is what lets a leaked touch
        // reach the button beneath.
        driver = ui::UIDriver(window);
        // Only created here: nothing is in the window until a test calls one of the show methods.
        tutorial = ui::makeController<PVTutorialViewController>();
    }

    void TearDown() override
    {
        // Released before the base teardown, so the overlay controller does not outlive the
        // fixture that owns its window.
        tutorial = nullptr;
        PageTest::TearDown();
    }

    // The overlay counts as up only while its view is a direct child of the window; after the last
    // step it is taken out (see StepsFollowGotItAndTheLastOneLeaves).
    bool overlayUp() const { return tutorial->view()->superview() == window; }

    // Taps at many points off "Got It" (which lies at y 508-558): none may
    // reach the button beneath, nor move the steps on.
    void expectEveryTouchTaken()
    {
        // Copied before any tap, so a step change shows up as a mismatch and every failure message
        // names the step under test.
        const std::string step = tutorial->step();
        // A grid of 7 columns (x 5 to 305) by 11 rows (y 5 to 455) gives 77 taps, all above y 500,
        // so none can hit "Got It".
        for (double x = 5; x < 320; x += 50)
            for (double y = 5; y < 500; y += 45)
                (void)driver.tapPoint({x, y});
        EXPECT_EQ(tapsBeneath, 0) << step;
        EXPECT_EQ(tutorial->step(), step);
        EXPECT_TRUE(overlayUp());
    }

    std::shared_ptr<ui::Button> beneath;
    std::shared_ptr<PVTutorialViewController> tutorial;
    int tapsBeneath = 0;
};

} // namespace

TEST_F(TutorialTest, TheReleasesTutorialHasTwoStepsAndTakesEveryTouch)
{
    tutorial->showReleasesTutorial();
    ASSERT_TRUE(overlayUp());
    // The overlay fills the window's bounds exactly, so no strip of the window is left uncovered.
    EXPECT_EQ(tutorial->view()->frame(), window->bounds());
    EXPECT_EQ(tutorial->view()->backgroundColor(), PVTutorialViewController::overlayColor());
    EXPECT_TRUE(driver.expectText("Tap to access \nthe main menu"));
    // Taps elsewhere, and the inert copies, change nothing.
    expectEveryTouchTaken();
    // Only "Got It" moves the sequence on; after it, the second step must take every touch just as
    // the first did.
    ASSERT_TRUE(driver.tapText(PVTutorialViewController::kGotIt));
    expectEveryTouchTaken();
}

TEST_F(TutorialTest, StepsFollowGotItAndTheLastOneLeaves)
{
    // Each road pairs a start call with its step names and one text expected at each step; steps
    // and texts must stay the same length, since both are indexed by i.
    struct Road {
        std::function<void()> start;
        std::vector<std::string> steps;
        std::vector<std::string> texts;
    } roads[] = {
        {[this] { tutorial->showReleasesTutorial(); },
         {"releases 1", "releases 2"},
         {"Tap to access \nthe main menu", "Personal Training"}},
        {[this] { tutorial->showChoreographyTutorial(); },
         {"choreography 1", "choreography 2", "choreography 3"},
         {"Tap any Sequence to see the \nchoreography notes.", "Sync Class", "Watch Video"}},
    };
    for (const auto& road : roads) {
        // A fresh controller for each road, since the previous road's last "Got It" took its
        // overlay down and cleared its step.
        tutorial = ui::makeController<PVTutorialViewController>();
        road.start();
        for (std::size_t i = 0; i < road.steps.size(); ++i) {
            EXPECT_EQ(tutorial->step(), road.steps[i]);
            EXPECT_TRUE(driver.expectText(road.texts[i])) << road.steps[i];
            // On the last index this tap ends the tutorial, which the two checks after the loop
            // confirm.
            ASSERT_TRUE(driver.tapText(PVTutorialViewController::kGotIt)) << road.steps[i];
        }
        EXPECT_FALSE(overlayUp());
        EXPECT_TRUE(tutorial->step().empty());
    }
    // Across both roads, every "Got It" tap was taken by the overlay and none fell through to the
    // button.
    EXPECT_EQ(tapsBeneath, 0);
}

TEST_F(TutorialTest, TheChoreographyStepLeavesTheFirstSequenceRowInSight)
{
    tutorial->showChoreographyTutorial();
    // The overlay view itself is clear here; the dimming comes from the two panels, so the band
    // between them shows what lies beneath.
    EXPECT_EQ(tutorial->view()->backgroundColor(), ui::Color::clear());
    // The band between the panels shows what lies beneath, and still takes
    // no touch there.
    auto hit = window->hitTest({160, 380});
    EXPECT_EQ(hit, tutorial->view());
    std::vector<ui::Rect> panels;
    // Panels are picked out by their overlay colour among the overlay's direct subviews.
    for (const auto& view : tutorial->view()->subviews())
        if (view->backgroundColor() == PVTutorialViewController::overlayColor())
            panels.push_back(view->frame());
    ASSERT_EQ(panels.size(), 2u);
    // With no targets set, the band runs from y 363 to y 412, 49 points high.
    EXPECT_EQ(panels[0].maxY(), 363);
    EXPECT_EQ(panels[1].y, 412);
    expectEveryTouchTaken();
}

TEST_F(TutorialTest, TheRegisteredPresentersShowEachTutorialOncePerInstallation)
{
    // Installs the tutorial presenters on both screen classes; the shown flag is cleared next, so
    // the first showFirstTimeHelp call must present.
    registerContentScreens();
    auto& defaults = foundation::UserDefaults::standard();
    defaults.removeObject(ZVReleasesViewController::kTutorialShownKey);
    auto releases = ui::makeController<ZVReleasesViewController>();
    releases->showFirstTimeHelp();
    auto shown = std::dynamic_pointer_cast<PVTutorialViewController>(releases->tutorialViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->step(), "releases 1");
    EXPECT_EQ(shown->view()->superview(), window);
    // The flag is already set while the first step is up, so a tutorial that is left unfinished is
    // still not shown again.
    EXPECT_TRUE(defaults.boolForKey(ZVReleasesViewController::kTutorialShownKey)) << "set as it starts";
    // Detached by hand, since no "Got It" taps end this tutorial.
    shown->view()->removeFromSuperview();

    // The next time: no overlay, no controller.
    auto again = ui::makeController<ZVReleasesViewController>();
    // With the flag set, no tutorial controller is made at all.
    again->showFirstTimeHelp();
    EXPECT_FALSE(again->tutorialViewController());
    // The presenters are static settings, so they are cleared here to keep them from carrying into
    // later tests.
    ZVReleasesViewController::setTutorialPresenter(nullptr);
    ZVClassViewController::setTutorialPresenter(nullptr);
}

TEST_F(TutorialTest, CopiesLieExactlyOverTheLiveControlsAndAbsentOnesAreLeftOut)
{
    // Live controls in a screen that does not start at the window's origin.
    auto screen = ui::create<ui::View>({0, 12, 320, 556});
    window->addSubview(screen);
    auto menu = ui::Button::create(ui::ButtonType::Custom, {0, 5, 60, 58});
    menu->setTitle("x");
    menu->titleLabel()->setFont(ui::Font::named("Zelvo", 25));
    auto tab = ui::create<ui::Label>({174, 22, 135, 20});
    tab->setText("Personal Training");
    tab->setFont(ui::Font::named("HelveticaNeue-Light", 16));
    tab->setTextAlignment(ui::TextAlignment::Right);
    auto indicator = ui::create<ui::View>({65, 46, 95, 2});
    auto row = ui::create<ui::View>({0, 250, 320, 50});
    // A width of 300 stands for a sync button with no video button beside it.
    auto sync = ui::Button::create(ui::ButtonType::Custom, {10, 158, 300, 35});   // the whole width: no video
    sync->setTitleEdgeInsets({0, 20, 0, 0});
    auto syncGlyph = ui::create<ui::Label>({105, 165, 25, 20});
    syncGlyph->setTextAlignment(ui::TextAlignment::Center);
    auto video = ui::Button::create(ui::ButtonType::Custom, {10, 158, 145, 35});
    // The hidden video button and its glyph count as absent and must get no copies.
    video->setHidden(true);
    auto videoGlyph = ui::create<ui::Label>({22, 166, 25, 20});
    videoGlyph->setHidden(true);
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>{menu, tab, indicator, row, sync, syncGlyph, video,
                                                                   videoGlyph})
        screen->addSubview(view);
    // Lays out the button, so its title label has a real frame before the tutorial copies it.
    menu->layoutIfNeeded();
    // Converts a view's bounds through a null target view; the results are compared with the
    // overlay's subview frames, and the overlay fills the window from its origin.
    auto inWindow = [](const ui::View& view) { return view.convertRectToView(view.bounds(), nullptr); };

    PVTutorialViewController::Targets targets;
    targets.menuButton = menu;
    targets.otherTab = tab;
    targets.tabIndicator = indicator;
    targets.firstSequenceRow = row;
    targets.syncButton = sync;
    targets.syncGlyph = syncGlyph;
    targets.videoButton = video;
    targets.videoGlyph = videoGlyph;
    // Targets are set before any show call, so each step is built from them.
    tutorial->setTargets(targets);

    // Collects every direct-subview label with the text, so the size checks also catch a copy
    // drawn twice.
    auto labelsShowing = [&](const std::string& text) {
        std::vector<std::shared_ptr<ui::Label>> found;
        for (const auto& view : tutorial->view()->subviews())
            if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && label->text() == text)
                found.push_back(label);
        return found;
    };
    // Returns the first direct-subview button with that normal-state title, or null when there is
    // none.
    auto buttonTitled = [&](const std::string& title) -> std::shared_ptr<ui::Button> {
        for (const auto& view : tutorial->view()->subviews())
            if (auto button = std::dynamic_pointer_cast<ui::Button>(view);
                button && button->titleForState(ui::ControlState::Normal) == title)
                return button;
        return nullptr;
    };

    // Releases 1: the glyph over the button's own title.
    tutorial->showReleasesTutorial();
    auto glyph = labelsShowing("x");
    ASSERT_EQ(glyph.size(), 1u);
    // The copy sits where the live title does in the window: the button's y of 5 plus the screen's
    // 12 shifts it down by 17 from the title label's own frame.
    EXPECT_EQ(glyph[0]->frame(), inWindow(*menu->titleLabel()));
    EXPECT_EQ(glyph[0]->font(), menu->titleLabel()->font());
    EXPECT_EQ(glyph[0]->textAlignment(), menu->titleLabel()->textAlignment());
    ASSERT_TRUE(driver.tapText(PVTutorialViewController::kGotIt));

    // Releases 2: the tab's frame and alignment, the underline under its text.
    auto copy = labelsShowing("Personal Training");
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0]->frame(), inWindow(*tab));
    EXPECT_EQ(copy[0]->textAlignment(), ui::TextAlignment::Right);
    // The right-aligned text is narrower than the label's 135 points; the underline must span only
    // the text, at the indicator's y.
    const ui::Rect text = tab->convertRectToView(tab->textRect(), nullptr);
    bool underlined = false;
    for (const auto& view : tutorial->view()->subviews())
        if (view->frame().height == 2) {
            underlined = true;
            EXPECT_EQ(view->frame(), (ui::Rect{text.x, inWindow(*indicator).y, text.width, 2}));
        }
    EXPECT_TRUE(underlined);
    ASSERT_TRUE(driver.tapText(PVTutorialViewController::kGotIt));

    // Choreography 1: the band is the live first row; the arrow's head stays
    // above it.
    tutorial->showChoreographyTutorial();
    // The row at y 250 in the screen is at y 262 in the window, with maxY 312, so the panels must
    // be {0, 0, 320, 262} and {0, 312, 320, 256}.
    const ui::Rect band = inWindow(*row);
    std::vector<ui::Rect> panels;
    for (const auto& view : tutorial->view()->subviews())
        if (view->backgroundColor() == PVTutorialViewController::overlayColor())
            panels.push_back(view->frame());
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0], (ui::Rect{0, 0, 320, band.y}));
    EXPECT_EQ(panels[1], (ui::Rect{0, band.maxY(), 320, 568 - band.maxY()}));
    // The top panel is taken as the overlay's first subview, and the arrow as that panel's first
    // subview.
    auto top = tutorial->view()->subviews().front();
    ASSERT_FALSE(top->subviews().empty());
    const ui::Rect arrow = top->subviews().front()->frame();
    EXPECT_GT(arrow.height, 0);
    EXPECT_LE(arrow.maxY(), band.y) << "the head outside the band";
    for (const auto& view : top->subviews())
        EXPECT_GE(view->frame().y, 0) << "inside the panel";

    // Choreography 2: the full-width button and its glyph, as they are.
    ASSERT_TRUE(driver.tapText(PVTutorialViewController::kGotIt));
    auto syncCopy = buttonTitled("Sync Class");
    ASSERT_TRUE(syncCopy);
    // The copy must sit at the sync button's place in the window, {10, 170, 300, 35}, with the
    // same title insets.
    EXPECT_EQ(syncCopy->frame(), inWindow(*sync));
    EXPECT_EQ(syncCopy->titleEdgeInsets(), sync->titleEdgeInsets());
    // The sync glyph's copy is found by its text and must sit over the live glyph, centre-aligned
    // as it is.
    ASSERT_EQ(labelsShowing("A").size(), 1u);
    EXPECT_EQ(labelsShowing("A")[0]->frame(), inWindow(*syncGlyph));
    EXPECT_EQ(labelsShowing("A")[0]->textAlignment(), ui::TextAlignment::Center);

    // Choreography 3: the screen shows no video button, so no copy of it.
    ASSERT_TRUE(driver.tapText(PVTutorialViewController::kGotIt));
    // The third step still comes even with no video button: only the copies are left out, while
    // its text is shown.
    EXPECT_EQ(tutorial->step(), "choreography 3");
    EXPECT_FALSE(buttonTitled("Watch Video"));
    EXPECT_TRUE(labelsShowing("p").empty());
    EXPECT_TRUE(driver.expectText("Tap here to watch the\nstreamed class video."));
}
