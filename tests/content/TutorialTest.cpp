#include "content/PVTutorialViewController.h"
#include "content/ZVClassViewController.h"
#include "content/ZVContentScreens.h"
#include "content/ZVReleasesViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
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
        useScreenHeight(568);
        window = ui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        beneath = ui::Button::create(ui::ButtonType::Custom, {0, 0, 320, 568});
        beneath->setTitle("Beneath");
        beneath->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control&) { ++tapsBeneath; });
        window->addSubview(beneath);
        driver = ui::UIDriver(window);
        tutorial = ui::makeController<PVTutorialViewController>();
    }

    void TearDown() override
    {
        tutorial = nullptr;
        PageTest::TearDown();
    }

    bool overlayUp() const { return tutorial->view()->superview() == window; }

    // Taps at many points off "Got It" (which lies at y 508-558): none may
    // reach the button beneath, nor move the steps on.
    void expectEveryTouchTaken()
    {
        const std::string step = tutorial->step();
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
    EXPECT_EQ(tutorial->view()->frame(), window->bounds());
    EXPECT_EQ(tutorial->view()->backgroundColor(), PVTutorialViewController::overlayColor());
    EXPECT_TRUE(driver.expectText("Tap to access \nthe main menu"));
    // Taps elsewhere, and the inert copies, change nothing.
    expectEveryTouchTaken();
    ASSERT_TRUE(driver.tapText(PVTutorialViewController::kGotIt));
    expectEveryTouchTaken();
}

TEST_F(TutorialTest, StepsFollowGotItAndTheLastOneLeaves)
{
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
         {"Tap any Sequence to see the \n choreography notes.", "Sync Class", "Watch Video"}},
    };
    for (const auto& road : roads) {
        tutorial = ui::makeController<PVTutorialViewController>();
        road.start();
        for (std::size_t i = 0; i < road.steps.size(); ++i) {
            EXPECT_EQ(tutorial->step(), road.steps[i]);
            EXPECT_TRUE(driver.expectText(road.texts[i])) << road.steps[i];
            ASSERT_TRUE(driver.tapText(PVTutorialViewController::kGotIt)) << road.steps[i];
        }
        EXPECT_FALSE(overlayUp());
        EXPECT_TRUE(tutorial->step().empty());
    }
    EXPECT_EQ(tapsBeneath, 0);
}

TEST_F(TutorialTest, TheChoreographyStepLeavesTheFirstSequenceRowInSight)
{
    tutorial->showChoreographyTutorial();
    EXPECT_EQ(tutorial->view()->backgroundColor(), ui::Color::clear());
    // The band between the panels shows what lies beneath, and still takes
    // no touch there.
    auto hit = window->hitTest({160, 380});
    EXPECT_EQ(hit, tutorial->view());
    std::vector<ui::Rect> panels;
    for (const auto& view : tutorial->view()->subviews())
        if (view->backgroundColor() == PVTutorialViewController::overlayColor())
            panels.push_back(view->frame());
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[0].maxY(), 363);
    EXPECT_EQ(panels[1].y, 412);
    expectEveryTouchTaken();
}

TEST_F(TutorialTest, TheRegisteredPresentersShowEachTutorialOncePerInstallation)
{
    registerContentScreens();
    auto& defaults = foundation::UserDefaults::standard();
    defaults.removeObject(ZVReleasesViewController::kTutorialShownKey);
    auto releases = ui::makeController<ZVReleasesViewController>();
    releases->showFirstTimeHelp();
    auto shown = std::dynamic_pointer_cast<PVTutorialViewController>(releases->tutorialViewController());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->step(), "releases 1");
    EXPECT_EQ(shown->view()->superview(), window);
    EXPECT_TRUE(defaults.boolForKey(ZVReleasesViewController::kTutorialShownKey)) << "set as it starts";
    shown->view()->removeFromSuperview();

    // The next time: no overlay, no controller.
    auto again = ui::makeController<ZVReleasesViewController>();
    again->showFirstTimeHelp();
    EXPECT_FALSE(again->tutorialViewController());
    ZVReleasesViewController::setTutorialPresenter(nullptr);
    ZVClassViewController::setTutorialPresenter(nullptr);
}
