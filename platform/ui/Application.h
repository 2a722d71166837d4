#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {

class Application;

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

    // Makes the delegate, tells it the app launched, then runs the main run
    // loop until it stops. Answers the process's exit status.
    int run(std::shared_ptr<ApplicationDelegate> delegate, const foundation::Dictionary& options = {});

private:
    std::shared_ptr<ApplicationDelegate> delegate_;
    bool idleTimerDisabled_ = false;
};

} // namespace ui
