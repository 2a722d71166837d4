#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class Device;
class ZVAPIMapper;
class ZVRootViewController;
class ZVAppData;
class ZVMusicPlayer;
namespace foundation {
class DispatchQueue;
}
namespace net {
class ReachabilityMonitor;
}
namespace services {
class LocationManager;
}
namespace ui {
class AlertView;
class Window;
} // namespace ui
namespace store {
class Context;
class ObjectModel;
} // namespace store

// The application's delegate: runs the start-up sequence, re-validates a
// stored sign-in with the API on each return to the foreground, records a
// URL that opens the app, and hands out the process-wide objects.
class ZVAppDelegate : public ui::ApplicationDelegate, public std::enable_shared_from_this<ZVAppDelegate> {
public:
    // Makes the delegate and its serial queue "com.pranvel.zelvo.network".
    static std::shared_ptr<ZVAppDelegate> create();
    // The application's delegate, as screens reach it (none before launch).
    static std::shared_ptr<ZVAppDelegate> current();

    ~ZVAppDelegate() override;

    // Names the configuration resource: always "release".
    std::string buildType() const { return "release"; }

    bool didFinishLaunching(ui::Application& application, const foundation::Dictionary& options) override;
    bool handleOpenURL(ui::Application& application, const std::optional<std::string>& url) override;
    void willEnterForeground(ui::Application& application) override;
    // Leaving the app and quitting write out the analytics events still
    // queued: a process that ends takes its memory with it.
    void didEnterBackground(ui::Application& application) override;
    void willTerminate(ui::Application& application) override;

    // 0.1 s after launch: reachability registration, then the splash.
    void initializeApp();
    void registerForNetworkStateChanges();
    void alertUserOfNetworkStateChange(const foundation::Notification& notification);
    void setLocationUpdates();
    // The app's alert with the title, the message and one "OK" button that
    // only dismisses it, shown from the main queue (a later turn, whichever
    // thread asks). An earlier one still up goes first, without animation.
    void showNetworkAlert(const std::string& title, const std::string& message);
    // The alert last shown by `showNetworkAlert`.
    std::shared_ptr<ui::AlertView> networkAlertView() const { return networkAlertView_; }

    // Process-wide objects, made once on first use from any thread.
    static std::shared_ptr<Device> getDevice();
    static std::shared_ptr<ZVAppData> getAppData();
    // The API client; making it builds the object store and its mappings.
    static std::shared_ptr<ZVAPIMapper> getApiMapper();
    // The music player, made on first use with the registered factory and
    // sent `setup` once; the same player for the rest of the run. Nothing
    // while no factory is registered.
    static std::shared_ptr<ZVMusicPlayer> getAudioPlayer();

    // The object store's main-thread context. Nothing until the API client
    // has built the store (the next call asks again); then the same context
    // for the rest of the run.
    std::shared_ptr<store::Context> managedObjectContext();
    // The object model "Zelvo" from the bundle, loaded once.
    std::shared_ptr<const store::ObjectModel> managedObjectModel();
    // Saves the main context when it has changes; a failure is logged and the
    // changes stay pending.
    void saveContext();

    std::shared_ptr<foundation::DispatchQueue> networkQueue() const { return networkQueue_; }
    std::shared_ptr<net::ReachabilityMonitor> internetReachable() const { return internetReachable_; }
    std::shared_ptr<services::LocationManager> locationManager() const { return locationManager_; }
    bool hasInitializedApp() const { return initializedApp_; }
    // The app's one window and its root container, made at launch.
    std::shared_ptr<ui::Window> window() const { return window_; }
    std::shared_ptr<ZVRootViewController> viewController() const { return viewController_; }

    // --- Wiring for what the root container and the API client provide ---

    // Stands in for the root container's splash decision (welcome page or
    // re-validation); unset, `initializeApp` asks the root container.
    void setSplashPresenter(std::function<void()> presenter) { splashPresenter_ = std::move(presenter); }

    // Points the API at another host ("http://127.0.0.1:8080"), applied right
    // after the configuration is read.
    void setApiOverride(std::optional<std::string> url) { apiOverride_ = std::move(url); }

protected:
    ZVAppDelegate() = default;

private:
    void applyApiOverride();
    void showSplashScreen();

    std::shared_ptr<foundation::DispatchQueue> networkQueue_;
    std::shared_ptr<net::ReachabilityMonitor> internetReachable_;
    std::shared_ptr<services::LocationManager> locationManager_;
    std::shared_ptr<store::Context> managedObjectContext_;
    std::shared_ptr<const store::ObjectModel> managedObjectModel_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ZVRootViewController> viewController_;
    std::shared_ptr<ui::AlertView> networkAlertView_;
    std::function<void()> splashPresenter_;
    std::optional<std::string> apiOverride_;
    bool initializedApp_ = false;
};
