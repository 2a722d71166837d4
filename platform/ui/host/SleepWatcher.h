#pragma once

#include <functional>
#include <memory>

namespace ui {

// Hears the system wake from sleep: logind's PrepareForSleep(false) signal
// (org.freedesktop.login1.Manager at /org/freedesktop/login1) on the system
// bus ($DBUS_SYSTEM_BUS_ADDRESS, else the standard one). `onResume` runs on
// the main run loop for each wake-up. Going to sleep (PrepareForSleep(true))
// is not passed on.
class SleepWatcher {
public:
    // Nothing when there is no system bus to listen on.
    static std::unique_ptr<SleepWatcher> start(std::function<void()> onResume);
    ~SleepWatcher();
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    struct Impl;

private:
    explicit SleepWatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace ui
