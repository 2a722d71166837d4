#include "app/ZVAppDelegate.h"

#include "app/Device.h"
#include "app/NotificationCenterMainThread.h"
#include "app/ZVAppData.h"
#include "app/ZVMusicPlayer.h"
#include "app/ZVNotifications.h"
#include "app/ZVRootViewController.h"
#include "app/ZVStartUpRepair.h"
#include "app/api/CoreDataManager.h"
#include "app/api/Error.h"
#include "app/api/ZVAPIMapper.h"
#include "app/services/OXConfigService.h"
#include "app/services/OXReachability.h"
#include "platform/foundation/Constructed.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/services/AnalyticsRouter.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/LocationManager.h"
#include "platform/services/PerformanceAgent.h"
#include "platform/services/RemoteLogClient.h"
#include "platform/store/Context.h"
#include "platform/store/ObjectManager.h"
#include "platform/store/ObjectModel.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"


namespace {
constexpr const char* kNetworkQueueLabel = "com.pranvel.zelvo.network";
constexpr double kInitializeAppDelay = 0.1;
} // namespace

std::shared_ptr<ZVAppDelegate> ZVAppDelegate::create()
{
    auto delegate = foundation::construct<ZVAppDelegate>();
    delegate->networkQueue_ = foundation::DispatchQueue::serial(kNetworkQueueLabel);
    // The app-wide state first: making it is what routes a user the API
    // client signs in to the active user, and the first sign-in may come
    // before any screen asked for the state.
    (void)getAppData();
    // The active-record access reaches the object store through the
    // application's delegate.
    CoreDataManager::setDelegateAccess({
        [] {
            auto self = current();
            return self ? self->managedObjectContext() : nullptr;
        },
        [] {
            auto self = current();
            return self ? self->managedObjectModel() : nullptr;
        },
        [] {
            auto self = current();
            if (self)
                self->saveContext();
            return self != nullptr;
        },
    });
    return delegate;
}

ZVAppDelegate::~ZVAppDelegate()
{
    if (internetReachable_)
        internetReachable_->stopNotifier();
}

std::shared_ptr<ZVAppDelegate> ZVAppDelegate::current()
{
    return std::dynamic_pointer_cast<ZVAppDelegate>(ui::Application::shared().delegate());
}

std::shared_ptr<Device> ZVAppDelegate::getDevice()
{
    static const std::shared_ptr<Device> device = std::make_shared<Device>();
    return device;
}

std::shared_ptr<ZVAppData> ZVAppDelegate::getAppData()
{
    static const std::shared_ptr<ZVAppData> appData = [] {
        auto data = std::make_shared<ZVAppData>();
        // A user the API client signs in becomes the active user.
        ZVAPIMapper::setSignedInUserHandler([weak = std::weak_ptr<ZVAppData>(data)](std::shared_ptr<User> user) {
            if (auto data = weak.lock())
                data->signedIn(std::move(user));
        });
        return data;
    }();
    return appData;
}

std::shared_ptr<ZVAPIMapper> ZVAppDelegate::getApiMapper()
{
    static const std::shared_ptr<ZVAPIMapper> mapper = ZVAPIMapper::create();
    return mapper;
}

std::shared_ptr<ZVMusicPlayer> ZVAppDelegate::getAudioPlayer()
{
    // Made and set up on the main thread, as every screen is: no lock held
    // while its setup builds views (text layout takes the toolkit's own).
    static std::shared_ptr<ZVMusicPlayer> player;
    if (!player && ZVMusicPlayer::factory()) {
        player = ZVMusicPlayer::factory()();
        if (player)
            player->setup();
    }
    return player;
}

std::shared_ptr<store::Context> ZVAppDelegate::managedObjectContext()
{
    if (!managedObjectContext_) {
        auto manager = store::ObjectManager::shared();
        auto objectStore = manager ? manager->managedObjectStore() : nullptr;
        managedObjectContext_ = objectStore ? objectStore->mainQueueContext() : nullptr;
    }
    return managedObjectContext_;
}

std::shared_ptr<const store::ObjectModel> ZVAppDelegate::managedObjectModel()
{
    if (!managedObjectModel_)
        managedObjectModel_ = CoreDataManager::bundleModel();
    return managedObjectModel_;
}

void ZVAppDelegate::saveContext()
{
    auto context = managedObjectContext();
    if (!context || !context->hasChanges())
        return;
    std::string error;
    if (!context->save(&error))
        DIAG("Saving the main context failed: %@", error);
}

bool ZVAppDelegate::didFinishLaunching(ui::Application& application, const foundation::Dictionary&)
{
    // 1. Configuration.
    auto& config = OXConfigService::shared();
    config.loadConfigForBuild(buildType());
    applyApiOverride();

    // 2. Reachability of the platform the app talks to: its API host (the
    // override included), and no other.
    (void)OXReachability::shared().reachability();

    // 3-5. Outside services, with the keys the configuration gives.
    services::CrashReporter::shared().start(config.keyTextForService("crashlytics"));
    services::RemoteLogClient::shared().takeOff(config.keyTextForService("testflight"));
    services::AnalyticsConfiguration analytics;
    analytics.writeKey = config.keyTextForService("segmentio");
    if (auto flushAt = config.settingForKey("segmentio_flush_at")) {
        if (std::uint64_t n = flushAt->uintValue(); n != 0)
            analytics.flushAt = static_cast<std::size_t>(n);
    }
    services::AnalyticsRouter::shared().setup(analytics);

    // 6. The screen stays awake while the app runs.
    application.setIdleTimerDisabled(true);

    // 7. The window covers the screen.
    window_ = ui::Window::create(ui::Screen::main().bounds());

    // 8. Coarse location.
    setLocationUpdates();

    // 9. Network-change notices are wanted; set off the main thread.
    services::PerformanceAgent::shared().dispatchAsync(
        foundation::DispatchQueue::global(), "shouldNotifyUserOfNetworkChanges",
        [] { foundation::UserDefaults::standard().setBool(kShouldNotifyUserOfNetworkChanges, true); });

    // Before any screen reads the store: what a sync that never ended left
    // (a crash, a kill, a power cut) is put right.
    if (const auto& repair = ZVStartUpRepair::registered().repairDownloads)
        repair();

    // 10-11. The root container becomes the window's root; the screens of
    // its stacks were registered by the executable.
    viewController_ = ui::makeController<ZVRootViewController>();
    window_->setRootViewController(viewController_);

    // 12. Performance monitoring. Its application token is a deployment key.
    services::PerformanceAgent::shared().start(config.keyTextForService("performance_agent"));

    // 13. The first launch after installation forgets a token left behind by
    // an earlier installation.
    auto& defaults = foundation::UserDefaults::standard();
    if (!defaults.boolForKey(kHasLaunchedOnce)) {
        defaults.setBool(kHasLaunchedOnce, true);
        defaults.synchronize();
        foundation::Keychain::erase(kTokenKeychainItem);
    }

    // 14-15. The root view down to the window's bottom edge (there is no
    // status bar to leave room for: the lists reach the edge); then a
    // visible window.
    viewController_->view()->setFrame({0, 0, 320, ui::Screen::main().bounds().height});
    window_->makeKeyAndVisible();

    // 16. The splash decision 0.1 s later.
    std::weak_ptr<ZVAppDelegate> weakSelf = weak_from_this();
    foundation::performAfterDelay(kInitializeAppDelay, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->initializeApp();
    });
    DIAG_NOTE("Started build %@ against %@", buildType(), config.apiEndpoint());
    return true;
}

void ZVAppDelegate::applyApiOverride()
{
    if (!apiOverride_)
        return;
    auto& config = OXConfigService::shared();
    auto model = config.model() ? std::make_shared<OXConfigModel>(*config.model()) : std::make_shared<OXConfigModel>();
    const std::string& url = *apiOverride_;
    if (url.rfind("https://", 0) == 0) {
        model->shouldUseSSL = true;
        model->apiHost = url.substr(8);
    } else if (url.rfind("http://", 0) == 0) {
        model->shouldUseSSL = false;
        model->apiHost = url.substr(7);
    } else {
        DIAG("Ignoring an API address that is neither http nor https: %@", url);
        return;
    }
    while (model->apiHost && !model->apiHost->empty() && model->apiHost->back() == '/')
        model->apiHost->pop_back();
    config.setModel(model);
}

bool ZVAppDelegate::handleOpenURL(ui::Application&, const std::optional<std::string>& url)
{
    if (!url)
        return false;
    auto& defaults = foundation::UserDefaults::standard();
    defaults.setString(kOpenURLKey, *url);
    defaults.synchronize();
    return true;
}

void ZVAppDelegate::initializeApp()
{
    initializedApp_ = true;
    registerForNetworkStateChanges();
    showSplashScreen();
}

void ZVAppDelegate::showSplashScreen()
{
    if (splashPresenter_)
        splashPresenter_();
    else if (viewController_)
        viewController_->showSplashScreen();
    else
        DIAG("No root container to show the splash");
}

void ZVAppDelegate::registerForNetworkStateChanges()
{
    std::weak_ptr<ZVAppDelegate> weakSelf = weak_from_this();
    foundation::NotificationCenter::defaultCenter().addObserver(
        weak_from_this(), net::kReachabilityChangedNotification, [weakSelf](const foundation::Notification& n) {
            if (auto self = weakSelf.lock())
                self->alertUserOfNetworkStateChange(n);
        });
    internetReachable_ = net::ReachabilityMonitor::forInternetConnection();
    internetReachable_->startNotifier();
}

void ZVAppDelegate::alertUserOfNetworkStateChange(const foundation::Notification&)
{
    if (!foundation::UserDefaults::standard().boolForKey(kShouldNotifyUserOfNetworkChanges))
        return;
    auto monitor = internetReachable_;
    networkQueue_->async([monitor] {
        if (monitor)
            (void)monitor->currentStatus();
    });
}

void ZVAppDelegate::showNetworkAlert(const std::string& title, const std::string& message)
{
    std::weak_ptr<ZVAppDelegate> weakSelf = weak_from_this();
    foundation::DispatchQueue::main()->async([weakSelf, title, message] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (self->networkAlertView_)
            self->networkAlertView_->dismiss(false);
        auto alert = ui::AlertView::make(title, message);
        alert->addButton("OK", ui::AlertView::ButtonKind::Default);
        self->networkAlertView_ = alert;
        alert->show();
    });
}

void ZVAppDelegate::setLocationUpdates()
{
    locationManager_ = std::make_shared<services::LocationManager>();
    locationManager_->setDistanceFilterNone();
    locationManager_->setDesiredAccuracy(3000.0);
    std::weak_ptr<services::LocationManager> weakManager = locationManager_;
    locationManager_->onUpdate([weakManager](double, double) {
        // The manager's own last location, as the platform's callback reads it.
        auto manager = weakManager.lock();
        auto location = manager ? manager->location() : std::nullopt;
        if (!location)
            return;
        getAppData()->setLatitude(static_cast<float>(location->first));
        getAppData()->setLongitude(static_cast<float>(location->second));
    });
    locationManager_->onFailure([](const std::string&) {});
    locationManager_->startUpdatingLocation();
}

void ZVAppDelegate::didEnterBackground(ui::Application&) { services::AnalyticsRouter::shared().flush(); }

void ZVAppDelegate::willTerminate(ui::Application&) { services::AnalyticsRouter::shared().flush(); }

void ZVAppDelegate::willEnterForeground(ui::Application&)
{
    auto token = foundation::Keychain::get(kTokenKeychainItem);
    if (!token)
        return;
    // Only a refused token sends the user back to the welcome page; being
    // offline or any other failure leaves the sign-in as it is.
    getApiMapper()->checkAutoLoginStatusWith(*token, {}, [](std::shared_ptr<Error> error,
                                                            std::optional<foundation::Dictionary>) {
        if (error && error->errorNumber() == 401)
            NotificationCenterMainThread::postNotificationOnMainThreadName(kZVGoToLoginScreen, nullptr);
    });
}
