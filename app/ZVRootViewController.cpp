/*
 * Runs the window's root container for the whole app. At init it builds a sign-in stack; on launch
 * it shows the splash, then either readies the welcome page or re-checks a stored token before
 * switching to the releases stack. The releases and settings stacks are made lazily through
 * factories. swapStacks moves stack views in and out of the container's view and sends each top
 * screen its appearance callbacks by hand. currentNavigationController_ records the stack last
 * switched to, and a non-null loginScreenController_ marks the sign-in stack as still on screen.
 * Download-engine notifications are observed through weak references, update the app data's
 * progress-bar state, and are re-posted on the main thread under the application names.
 */
#include "app/ZVRootViewController.h"

#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "app/NotificationCenterMainThread.h"
#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVNotifications.h"
#include "app/ZVPageSupport.h"
#include "app/api/Error.h"
#include "app/api/ZVAPIMapper.h"
#include "app/api/ZVClass.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

namespace {

std::shared_ptr<ZVDownloadProgressSource> senderOf(const foundation::Notification& notification)
{
    // A missing sender key and an object that is not a ZVDownloadProgressSource both give nullptr.
    // Callers then skip the progress-bar bookkeeping but still relay the notification.
    auto it = notification.userInfo.find(kDownloadSenderKey);
    if (it == notification.userInfo.end())
        return nullptr;
    return std::dynamic_pointer_cast<ZVDownloadProgressSource>(it->second.object());
}

std::string contextOf(const foundation::Notification& notification)
{
    auto it = notification.userInfo.find(kDownloadContextKey);
    // An absent context reads as empty text, which downloadFinished treats as meaning no class.
    return it == notification.userInfo.end() ? std::string() : it->second.stringValue();
}
// The sign-in stack's root when no welcome page is registered.
class BlankWelcomeScreen : public ZVWelcomeScreen {
public:
    // The blank page has no buttons to show. It only records that the ready state was asked for,
    // so isShowingLoginScreen becomes true after the first call.
    void showLoginScreen() override { ready_ = true; }
    bool isShowingLoginScreen() const override { return ready_; }

protected:
    BlankWelcomeScreen() = default;

private:
    bool ready_ = false;
};
// The screen a stack shows: the one its appearance callbacks are for.
std::shared_ptr<ui::ViewController> topOf(const std::shared_ptr<ALNavigationController>& stack)
{
    // A null stack has no top screen, so swapStacks skips the callbacks for a missing side.
    return stack ? stack->visibleViewController() : nullptr;
}
} // namespace

ZVScreens& ZVScreens::registered()
{
    // This is a function-local static, created on first use and shared by every caller.
    // Registrations made at start-up are therefore seen by each stack made later.
    static ZVScreens screens;
    return screens;
}

void ZVRootViewController::init()
{
    // The sign-in stack must exist before any handler runs, because showSplashScreen dereferences
    // loginNavController_.
    makeLoginStack();

    auto weakSelf = this->weakSelf<ZVRootViewController>();
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Each observer captures only a weak pointer and the member to call. The center's copies do
    // not keep the container alive, and a post after it is gone is ignored.
    auto observe = [&](const char* name, void (ZVRootViewController::*handler)(const foundation::Notification&)) {
        center.addObserver(weakSelf, name, [weakSelf, handler](const foundation::Notification& n) {
            if (auto self = weakSelf.lock())
                ((*self).*handler)(n);
        });
    };
    // This variant drops the notification, for handlers that take no argument.
    auto observePlain = [&](const char* name, void (ZVRootViewController::*handler)()) {
        center.addObserver(weakSelf, name, [weakSelf, handler](const foundation::Notification&) {
            if (auto self = weakSelf.lock())
                ((*self).*handler)();
        });
    };
    observePlain(kZVShowHomeScreen, &ZVRootViewController::showReleasesScreen);
    observePlain(kZVShowSettingsScreen, &ZVRootViewController::showSettingsScreen);
    observePlain(kZVGoToLoginScreen, &ZVRootViewController::showLoginPage);
    observe(kDownloadManagerWillStartDownload, &ZVRootViewController::downloadStarted);
    observe(kDownloadManagerDidReportProgress, &ZVRootViewController::downloadProgress);
    observe(kDownloadManagerDidFinishDownload, &ZVRootViewController::downloadFinished);
}

void ZVRootViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // Below system version 7 the launch image stops under the status bar.
    view()->addSubview(makeSplash(zvpage::systemVersion() >= 7.0 ? ui::Screen::main().bounds().height : 460));
}

std::shared_ptr<ui::ImageView> ZVRootViewController::makeSplash(double height) const
{
    auto splash = ui::create<ui::ImageView>({0, 0, 320, height});
    // The tag is what lets removeSplash find this view again among the container's children.
    splash->setImage(
        ui::Image::imageNamed(ZVAppDelegate::getDevice()->is_iphone5() ? "Default-568h.png" : "Default.png"));
    splash->setTag(kSplashTag);
    return splash;
}

std::shared_ptr<ALNavigationController> ZVRootViewController::makeStack(std::shared_ptr<ui::ViewController> root) const
{
    auto stack = ALNavigationController::create(std::move(root));
    // Every stack gets the same bar height and has its bar visibility toggled once, without
    // animation.
    stack->setNavigationBarHeight(kStackBarHeight);
    stack->toggleNavigationBarVisibilityAnimated(false);
    return stack;
}

void ZVRootViewController::makeLoginStack()
{
    const auto& factory = ZVScreens::registered().welcome;
    // If no factory is set, or the factory returns nullptr, BlankWelcomeScreen is used instead. So
    // loginScreenController_ is never null after this, and the previous sign-in stack is dropped.
    loginScreenController_ = factory ? factory() : nullptr;
    if (!loginScreenController_)
        loginScreenController_ = ui::makeController<BlankWelcomeScreen>();
    loginNavController_ = makeStack(loginScreenController_);
}

void ZVRootViewController::removeSplash()
{
    // Only the container's own splash: the welcome page's launch image
    // carries the same tag deeper down and stays.
    const auto views = view()->subviews();
    // The loop runs over a copy of the subview list, so removing entries does not disturb it.
    // Every direct child with the tag is removed, including any splash added by showLoginPage.
    for (const auto& subview : views) {
        if (subview->tag() == kSplashTag)
            subview->removeFromSuperview();
    }
}

void ZVRootViewController::showSplashScreen()
{
    // The stack first: resizing it afterwards would resize the page with it.
    const ui::Rect bounds = view()->bounds();
    loginNavController_->view()->setFrame(bounds);
    if (loginScreenController_)
        loginScreenController_->view()->setFrame(bounds);
    // With no leaving stack, only the sign-in stack's top screen gets will-appear and did-appear.
    // The stack is added above the splash, which stays until removeSplash.
    swapStacks(nullptr, loginNavController_);

    auto weakSelf = this->weakSelf<ZVRootViewController>();
    auto token = foundation::Keychain::get(kTokenKeychainItem);
    // With no stored token, the welcome page is readied after a zero delay rather than
    // immediately, once the sign-in stack is already in the view.
    if (!token) {
        foundation::performAfterDelay(0, [weakSelf] {
            if (auto self = weakSelf.lock())
                self->showLoginScreen();
        });
        return;
    }
    // The stored user is the active one from the start: offline, or while the
    // server is still asked, the screens show whose sign-in this is.
    auto mapper = ZVAppDelegate::getApiMapper();
    ZVAppDelegate::getAppData()->restoreActiveUser();
    // Success switches to releases. Only an error numbered 401 posts the go-to-login notification,
    // which leads to showLoginPage. Every other outcome, including a null error, also goes to
    // releases.
    mapper->checkAutoLoginStatusWith(
        *token,
        [weakSelf](const foundation::Dictionary&) {
            if (auto self = weakSelf.lock())
                self->showReleasesScreen();
        },
        [weakSelf](std::shared_ptr<Error> error, std::optional<foundation::Dictionary>) {
            if (error && error->errorNumber() == 401) {
                NotificationCenterMainThread::postNotificationOnMainThreadName(kZVGoToLoginScreen, nullptr);
                return;
            }
            // Offline or a server fault: the stored classes stay usable.
            if (auto self = weakSelf.lock())
                self->showReleasesScreen();
        });
}

void ZVRootViewController::showLoginScreen()
{
    // A switch may have replaced the page before this turn came.
    if (loginScreenController_)
        loginScreenController_->showLoginScreen();
    // The splash is removed after the page is told to show its ready state.
    removeSplash();
}

void ZVRootViewController::showReleasesScreen()
{
    // While loginScreenController_ is set, the sign-in stack is taken off and the page pointer
    // cleared, so a repeated call does not swap it out again.
    removeSplash();
    if (loginScreenController_) {
        swapStacks(loginNavController_, nullptr);
        loginScreenController_ = nullptr;
    }
    // A factory set on the container wins over the registry's. Either one is consulted only when
    // the stack is first built.
    putStackOnScreen(releasesNavigationController_, releasesViewController_,
                     releasesFactory_ ? releasesFactory_ : ZVScreens::registered().releases);
}

void ZVRootViewController::showSettingsScreen()
{
    putStackOnScreen(settingsNavigationController_, settingsViewController_,
                     settingsFactory_ ? settingsFactory_ : ZVScreens::registered().settings);
}

void ZVRootViewController::putStackOnScreen(std::shared_ptr<ALNavigationController>& stack,
                                            std::shared_ptr<ZVStackScreen>& root, const ScreenFactory& factory)
{
    // This runs on first use only. The root comes from the factory, or is a plain ZVStackScreen if
    // there is none. Both the stack view and the root view are sized to the container. Then setup
    // and screenSetup_ run, in that order, once per stack.
    if (!stack) {
        root = factory ? factory() : nullptr;
        if (!root)
            root = ui::makeController<ZVStackScreen>();
        stack = makeStack(root);
        const ui::Rect bounds = view()->bounds();
        stack->view()->setFrame(bounds);
        root->view()->setFrame(bounds);
        root->setup();
        if (screenSetup_)
            screenSetup_(*root);
    }
    // If the stack is already current, the method returns early, so appearance callbacks are never
    // sent twice.
    if (currentNavigationController_ == stack)
        return;
    swapStacks(currentNavigationController_, stack);
    currentNavigationController_ = stack;
}

void ZVRootViewController::swapStacks(const std::shared_ptr<ALNavigationController>& leaving,
                                      const std::shared_ptr<ALNavigationController>& arriving)
{
    // Only a stack whose view is in this container's view leaves the screen.
    auto leavingTop = leaving && leaving->view()->superview() == view() ? topOf(leaving) : nullptr;
    auto arrivingTop = topOf(arriving);
    // For example, when settings replaces releases the order is: releases' top gets
    // will-disappear, settings' top gets will-appear, the settings view is added, the releases
    // view is removed, then did-disappear and did-appear follow.
    if (leavingTop)
        leavingTop->viewWillDisappear(false);
    if (arrivingTop)
        arrivingTop->viewWillAppear(false);
    // The arriving view is added before the leaving one is removed, so the container is never
    // without a stack view in between.
    if (arriving)
        view()->addSubview(arriving->view());
    if (leaving)
        leaving->view()->removeFromSuperview();
    if (leavingTop)
        leavingTop->viewDidDisappear(false);
    if (arrivingTop)
        arrivingTop->viewDidAppear(false);
}

void ZVRootViewController::showLoginPage()
{
    // The token and the signed-in user are cleared first. The showSplashScreen call at the end
    // then finds no token and readies the welcome page.
    foundation::Keychain::erase(kTokenKeychainItem);
    ZVAppDelegate::getAppData()->signedOut();
    // This takes whichever releases or settings stack is showing off the screen, with its
    // disappear callbacks.
    if (currentNavigationController_ != loginNavController_) {
        swapStacks(currentNavigationController_, nullptr);
        currentNavigationController_ = loginNavController_;
    }
    // The sign-in stack about to be replaced leaves the screen with it, so
    // the new one is the only sign-in stack in the view.
    swapStacks(loginNavController_, nullptr);
    // A fresh splash covers the gap while makeLoginStack replaces the page and stack and
    // showSplashScreen reruns the launch path.
    view()->addSubview(makeSplash(zvpage::systemVersion() >= 7.0 ? ui::Screen::main().bounds().height : 480));
    makeLoginStack();
    showSplashScreen();
}

void ZVRootViewController::downloadStarted(const foundation::Notification& notification)
{
    auto appData = ZVAppDelegate::getAppData();
    // The context text is recorded as the class being downloaded before the sender is examined, so
    // it is set even when there is no sender.
    appData->setPresentlyDownloadingClassId(static_cast<int>(foundation::Value(contextOf(notification)).intValue()));
    if (auto sender = senderOf(notification)) {
        // A track download always puts its bar in the playlist at the sender's row. Any other type
        // puts it in the sequence row only on its first request, while the finished count is still
        // 0.
        if (sender->downloadType() == ZVDownloadProgressSource::DownloadTypeTrack) {
            appData->setProgressbarInPlaylist(true);
            appData->setProgressbarInRow(sender->tableRowNumber());
        } else if (sender->totalNumberOfDownloadRequestFinished() == 0) {
            appData->setProgressbarInSequence(true);
            appData->setProgressbarInRow(sender->tableRowNumber());
        }
    }
    // The engine's user info, sender included, is passed on unchanged under the application name.
    NotificationCenterMainThread::postNotificationOnMainThreadName(kApplicationWillStartDownload, nullptr,
                                                                   notification.userInfo);
}

void ZVRootViewController::downloadProgress(const foundation::Notification& notification)
{
    NotificationCenterMainThread::postNotificationOnMainThreadName(kApplicationDidReportProgress, nullptr,
                                                                   notification.userInfo);
}

void ZVRootViewController::downloadFinished(const foundation::Notification& notification)
{
    auto sender = senderOf(notification);
    const std::string classId = contextOf(notification);
    // An empty context skips the class lookup. Otherwise classes with a matching classId are
    // fetched, and the bookkeeping below needs both a sender and at least one match.
    auto found = classId.empty() ? std::nullopt : ZVClass::whereFormat("classId == %@", classId);
    if (sender && found && !found->empty()) {
        auto zvClass = found->front();
        auto appData = ZVAppDelegate::getAppData();
        // For example, a sender at row 2 gives row 3. For a class with 3 sequences and every
        // request finished, 3 >= 3 clears the sequence bar and sets the row to -1.
        const auto row = static_cast<std::size_t>(sender->tableRowNumber() + 1);
        if (sender->downloadType() != ZVDownloadProgressSource::DownloadTypeTrack) {
            // Non-track downloads count each finished request on the sender itself, while track
            // downloads leave the bar state untouched here.
            sender->setTotalNumberOfDownloadRequestFinished(sender->totalNumberOfDownloadRequestFinished() + 1);
            if (sender->totalNumberOfDownloadRequestFinished() >= sender->totalNumberOfDownloadRequests()
                && row >= zvClass->sequences().size()) {
                appData->setProgressbarInSequence(false);
                appData->setProgressbarInRow(-1);
            }
        }
        // A class is marked downloaded by the end of its sync, once every
        // file of it has arrived, not by the arrival of its last track.
    }
    // The finish notification is relayed in every case, even when the sender or the class lookup
    // failed.
    NotificationCenterMainThread::postNotificationOnMainThreadName(kApplicationDidFinishDownload, nullptr,
                                                                   notification.userInfo);
}
