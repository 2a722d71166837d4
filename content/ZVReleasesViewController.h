#pragma once

#include "platform/ui/Color.h"
#include "app/ZVScreens.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ZVMenuViewController;
class ZVReleasesGFViewController;
class ZVReleasesPTViewController;
namespace ui {
class Button;
class Label;
class TapGestureRecognizer;
class View;
} // namespace ui

// The home screen of a signed-in user: a header with the menu button and the
// "Group Fitness" / "Personal Training" tabs over one of the two class lists.
// It fetches the class list once when set up, retrying a failed fetch up to
// three times before it tells the user the server is down.
class ZVReleasesViewController : public ZVStackScreen {
public:
    static constexpr const char* kTutorialShownKey = "com.pranvel.zelvo.releasesTutorialShown";
    static constexpr const char* kWillRefreshTableNotification = "releasesWillRefreshTable";
    static constexpr const char* kPopViewControllerNotification = "ZVSPopViewController";

    // Starts the releases coach marks: content's registration installs the
    // coach-mark overlay; without a presenter starting them is only logged.
    using TutorialPresenter = std::function<void(ZVReleasesViewController&)>;
    static void setTutorialPresenter(TutorialPresenter presenter);
    // The coach marks the presenter started over this screen, kept by it.
    const std::shared_ptr<ui::ViewController>& tutorialViewController() const { return tutorialViewController_; }
    void setTutorialViewController(std::shared_ptr<ui::ViewController> tutorial)
    {
        tutorialViewController_ = std::move(tutorial);
    }

    void init() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    void setup() override;
    void loadClassDetails();
    void recallClassDetails();
    void resetApiCallCount() { calledApiCount_ = 0; }
    void refreshClassData();
    void refreshTables();
    void showFirstTimeHelp();
    void tapped(int tag);
    void openMenu();

    std::int32_t selectedTabIndex() const { return selectedTabIndex_; }
    std::int32_t calledApiCount() const { return calledApiCount_; }
    std::shared_ptr<ui::View> tabSelectionIndicatorView() const { return tabSelectionIndicatorView_; }
    std::shared_ptr<ZVReleasesGFViewController> releasesGFViewController() const { return gf_; }
    std::shared_ptr<ZVReleasesPTViewController> releasesPTViewController() const { return pt_; }
    std::shared_ptr<ZVMenuViewController> menuViewController() const { return menuViewController_; }
    std::shared_ptr<ui::Label> lblFirstTab() const { return lblFirstTab_; }
    std::shared_ptr<ui::Label> lblSecondTab() const { return lblSecondTab_; }
    std::shared_ptr<ui::Button> menuButton() const { return menuButton_; }
    std::shared_ptr<ui::View> headerView() const { return headerView_; }

protected:
    ZVReleasesViewController() = default;

private:
    std::shared_ptr<ui::Label> makeTab(const std::string& text, int tag, const ui::Color& color);
    void reloadBothLists();
    void hideBothOverlays();

    std::int32_t selectedTabIndex_ = 1;
    std::int32_t calledApiCount_ = 0;
    std::shared_ptr<ui::View> headerView_;
    std::shared_ptr<ui::Button> menuButton_;
    std::shared_ptr<ui::View> tabSelectionIndicatorView_;
    std::shared_ptr<ZVReleasesGFViewController> gf_;
    std::shared_ptr<ZVReleasesPTViewController> pt_;
    std::shared_ptr<ZVMenuViewController> menuViewController_;
    std::shared_ptr<ui::Label> lblFirstTab_;
    std::shared_ptr<ui::Label> lblSecondTab_;
    std::shared_ptr<ui::ViewController> tutorialViewController_;
};
