#pragma once

#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {

class Application;
class Window;

// Dark text (default) or light text over the top of the screen.
enum class StatusBarStyle { Default, LightContent };

// What the application tells its delegate about its life.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching(Application& application, const foundation::Dictionary& options) = 0;
    virtual bool handleOpenURL(Application& application, const std::optional<std::string>& url) { return false; }
    virtual void willResignActive(Application&) {}
    virtual void didEnterBackground(Application&) {}
    virtual void willEnterForeground(Application&) {}
    virtual void didBecomeActive(Application&) {}
    virtual void willTerminate(Application&) {}
};

// The one application object: its delegate and app-wide switches.
class Application {
public:
    static Application& shared();

    std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

    // Whether the screen may dim and lock while the app runs.
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

    // The status bar the host draws over the top of the window.
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false) { statusBarStyle_ = style; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false) { statusBarHidden_ = hidden; }

    std::shared_ptr<Window> keyWindow() const;

    // Hands an http, https or mailto URL to the desktop (`xdg-open URL`,
    // started directly with an argument vector, never through a shell).
    // False for any other scheme, for text that is not a plain URL, or when
    // no handler can be started.
    bool canOpenURL(const std::string& url) const;
    bool openURL(const std::string& url);
    // Replaces the desktop hand-off (tests, the headless driver). The URL has
    // passed the scheme check; the handler answers whether it opened it.
    void setOpenURLHandler(std::function<bool(const std::string& url)> handler) { openURLHandler_ = std::move(handler); }

    // Remote-control events (play, pause from the lock screen or a headset).
    void beginReceivingRemoteControlEvents() { receivingRemoteControlEvents_ = true; }
    void endReceivingRemoteControlEvents() { receivingRemoteControlEvents_ = false; }
    bool isReceivingRemoteControlEvents() const { return receivingRemoteControlEvents_; }

    // The desktop's counterparts of leaving the app and coming back to it.
    // The window was minimised or hidden: the delegate hears willResignActive
    // and didEnterBackground, once until the app comes back.
    void enterBackground();
    // The window was restored or shown: from the background, the delegate
    // hears willEnterForeground and didBecomeActive; otherwise nothing.
    void enterForeground();
    // The system woke from sleep: willEnterForeground and didBecomeActive,
    // wherever the app was (a shown window comes back from the sleep too).
    void resumeFromSleep();
    bool isInBackground() const { return inBackground_; }

    // Makes the delegate, tells it the app launched, then runs the main run
    // loop until it stops. Answers the process's exit status.
    int run(std::shared_ptr<ApplicationDelegate> delegate, const foundation::Dictionary& options = {});

private:
    std::shared_ptr<ApplicationDelegate> delegate_;
    bool idleTimerDisabled_ = false;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    bool statusBarHidden_ = false;
    bool receivingRemoteControlEvents_ = false;
    bool inBackground_ = false;
    std::function<bool(const std::string&)> openURLHandler_;
};

} // namespace ui
