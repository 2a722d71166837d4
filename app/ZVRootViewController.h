#pragma once

#include "app/ZVScreens.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>

class ALNavigationController;
namespace ui {
class ImageView;
}

// What the download engine hands over as a notification's "sender": the
// download under way and where its progress bar lives.
class ZVDownloadProgressSource : public foundation::Object {
public:
    enum DownloadType { DownloadTypePhoto = 0, DownloadTypeTrack = 1 };

    virtual int downloadType() const = 0;
    virtual int tableRowNumber() const = 0;
    virtual int totalNumberOfDownloadRequests() const = 0;
    virtual int totalNumberOfDownloadRequestFinished() const = 0;
    virtual void setTotalNumberOfDownloadRequestFinished(int count) = 0;
};

// The window's root for the whole run: shows the launch image while the app
// decides where to go, owns the sign-in, releases and settings stacks and
// swaps their views on the app's screen-switch notifications, and relays the
// download engine's notifications to the class screen.
class ZVRootViewController : public ui::ViewController {
public:
    using ScreenFactory = ZVScreens::StackFactory;

    static constexpr int kSplashTag = 1005;
    static constexpr int kStackBarHeight = 45;

    // Made with `ui::makeController`: `init` builds the first sign-in stack
    // and registers the observers.
    void init() override;
    void viewDidLoad() override;

    // Puts the sign-in stack over the splash and decides between the welcome
    // page and re-validating the stored token.
    void showSplashScreen();
    void showLoginScreen();
    void showReleasesScreen();
    void showSettingsScreen();
    // Erases the token and starts over with a new sign-in stack.
    void showLoginPage();

    // --- download relay ---
    void downloadStarted(const foundation::Notification& notification);
    void downloadProgress(const foundation::Notification& notification);
    void downloadFinished(const foundation::Notification& notification);

    // Roots of the releases and settings stacks, made on first use; unset,
    // the factories registered in `ZVScreens` (a plain screen when none).
    void setReleasesScreenFactory(ScreenFactory factory) { releasesFactory_ = std::move(factory); }
    void setSettingsScreenFactory(ScreenFactory factory) { settingsFactory_ = std::move(factory); }
    // Told of each new stack root after the container sent it `setup`.
    void setScreenSetup(std::function<void(ui::ViewController&)> setup) { screenSetup_ = std::move(setup); }

    std::shared_ptr<ZVWelcomeScreen> loginScreenController() const { return loginScreenController_; }
    std::shared_ptr<ALNavigationController> loginNavController() const { return loginNavController_; }
    std::shared_ptr<ALNavigationController> currentNavigationController() const { return currentNavigationController_; }
    std::shared_ptr<ZVStackScreen> releasesViewController() const { return releasesViewController_; }
    std::shared_ptr<ZVStackScreen> settingsViewController() const { return settingsViewController_; }
    std::shared_ptr<ALNavigationController> releasesNavigationController() const
    {
        return releasesNavigationController_;
    }
    std::shared_ptr<ALNavigationController> settingsNavigationController() const
    {
        return settingsNavigationController_;
    }

protected:
    ZVRootViewController() = default;

private:
    void makeLoginStack();
    std::shared_ptr<ui::ImageView> makeSplash(double shortHeight) const;
    std::shared_ptr<ALNavigationController> makeStack(std::shared_ptr<ui::ViewController> root) const;
    // Steps shared by the releases and settings switches.
    void putStackOnScreen(std::shared_ptr<ALNavigationController>& stack, std::shared_ptr<ZVStackScreen>& root,
                          const ScreenFactory& factory);
    // Puts `arriving`'s view on screen and takes `leaving`'s off (either may
    // be null), telling the top screen of each, as a container tells its
    // children: will-disappear, will-appear, the swap, did-disappear,
    // did-appear.
    void swapStacks(const std::shared_ptr<ALNavigationController>& leaving,
                    const std::shared_ptr<ALNavigationController>& arriving);
    void removeSplash();

    std::shared_ptr<ZVWelcomeScreen> loginScreenController_;
    std::shared_ptr<ALNavigationController> loginNavController_;
    std::shared_ptr<ALNavigationController> currentNavigationController_;
    std::shared_ptr<ZVStackScreen> releasesViewController_;
    std::shared_ptr<ZVStackScreen> settingsViewController_;
    std::shared_ptr<ALNavigationController> releasesNavigationController_;
    std::shared_ptr<ALNavigationController> settingsNavigationController_;

    ScreenFactory releasesFactory_;
    ScreenFactory settingsFactory_;
    std::function<void(ui::ViewController&)> screenSetup_;
};
