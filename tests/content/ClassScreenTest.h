#pragma once

#include "app/ALNavigationController.h"
#include "app/ZVAppData.h"
#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/Exercise.h"
#include "app/api/Track.h"
#include "content/ZVClassViewController.h"
#include "content/ZVExerciseViewController.h"
#include "content/playback/ZVAudioPlayerViewController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/UIDriver.h"
#include "tests/content/ReleasesTestSupport.h"

#include <string>
#include <vector>

// The class screen against the sample content platform: the catalog fetched
// into the store as the releases screen does it, then a class screen pushed
// on a navigation container in a key window, with its coach marks counted.
class ClassScreenTest : public ReleasesTest {
protected:
    void SetUp() override
    {
        ReleasesTest::SetUp();
        foundation::UserDefaults::standard().removeObject(ZVClassViewController::kTutorialShownKey);
        ZVClassViewController::setTutorialPresenter([this](ZVClassViewController&) { ++classTutorials; });
        auto appData = ZVAppDelegate::getAppData();
        appData->downloadingClasses().clear();
        appData->setPresentlyDownloadingClassId(-1);
        appData->setProgressbarInRow(-1);
        appData->setProgressbarInSequence(false);
        appData->setProgressbarInPlaylist(false);
    }

    void TearDown() override
    {
        // The app's one music player outlives the test: it forgets the class.
        if (auto player = ZVAudioPlayerViewController::shared())
            player->dropPlaylist();
        navigation = nullptr;
        ZVClassViewController::setTutorialPresenter(nullptr);
        ReleasesTest::TearDown();
    }

    // Fetches the catalog into the store.
    void fetchCatalog()
    {
        bool done = false;
        ZVAppDelegate::getApiMapper()->loadClassesForType(
            foundation::Value(std::string()), [&](const foundation::Dictionary&) { done = true; },
            [&](const auto&...) { done = true; });
        ASSERT_TRUE(runUntil([&] { return done; }));
    }

    std::shared_ptr<ZVClass> storedClass(std::size_t index = 0)
    {
        auto all = ZVClass::where("gfClass == 1").value_or(std::vector<std::shared_ptr<ZVClass>>{});
        EXPECT_GT(all.size(), index);
        return all.size() > index ? all[index] : nullptr;
    }

    // Every file of the class, photos first (sequence by sequence, exercise
    // by exercise), then the tracks' audio: the order a sync queues them.
    static std::vector<std::shared_ptr<Asset>> classFiles(const ZVClass& cls)
    {
        std::vector<std::shared_ptr<Asset>> all;
        for (const auto& sequence : cls.sequences())
            for (const auto& exercise : sequence->exercises())
                for (const auto& photo : exercise->photos())
                    all.push_back(photo);
        for (const auto& track : cls.tracks())
            all.push_back(track->audio());
        return all;
    }

    // A class screen set up the way the class lists open it, on top of a
    // plain root screen.
    std::shared_ptr<ZVClassViewController> open(const std::shared_ptr<ZVClass>& cls)
    {
        auto screen = ui::makeController<ZVClassViewController>();
        screen->setSelectedClass(cls);
        screen->setup();
        if (!window) {
            window = ui::Window::create({0, 0, 320, 568});
            navigation = ALNavigationController::create(ui::makeController<ui::ViewController>());
            window->setRootViewController(navigation);
            window->makeKeyAndVisible();
        }
        navigation->pushViewController(screen, false);
        settle();
        return screen;
    }

    // Lets a push or pop without animation finish (it still takes a moment).
    void settle()
    {
        advance(0.05);
        runUntilIdle();
    }

    // Taps a sequence row; whether the sequence's exercise screen came up
    // (it is popped again).
    bool opensExercises(const std::shared_ptr<ZVClassViewController>& screen, int row)
    {
        screen->didSelectRow(*screen->sequenceTableView(), {0, row});
        advance(0.5);
        runUntilIdle();
        auto exercises = std::dynamic_pointer_cast<ZVExerciseViewController>(navigation->viewControllers().back());
        if (!exercises)
            return false;
        EXPECT_EQ(exercises->sequencePosition(), row + 1);
        EXPECT_EQ(exercises->selectedSequence(), screen->selectedClass()->sequences()[static_cast<std::size_t>(row)]);
        EXPECT_EQ(exercises->sequenceIndex(), row);
        navigation->popViewControllerAnimated(false);
        settle();
        return true;
    }

    // Whether a row's content carries the half-transparent white veil.
    static bool dimmed(const std::shared_ptr<ui::TableViewCell>& cell)
    {
        for (const auto& view : cell->contentView()->subviews())
            if (view->alpha() == 0.5 && view->frame() == ui::Rect{0, 0, 320, 50})
                return true;
        return false;
    }
    static bool carriesBar(const std::shared_ptr<ui::TableViewCell>& cell)
    {
        for (const auto& view : cell->contentView()->subviews())
            if (std::dynamic_pointer_cast<ui::ProgressView>(view))
                return true;
        return false;
    }

    std::shared_ptr<ALNavigationController> navigation;
    int classTutorials = 0;
};
