/*
 * Listens on the system bus for logind's PrepareForSleep signal and turns each wake-up into a post
 * of `onResume` to the main run loop. `start` opens the bus and registers the match with the Impl
 * as its user data, then starts a BusLoop on it. prepareForSleep then runs on the bus thread and
 * only posts, so the callback itself always runs on the main thread. The Impl must outlive the
 * loop, because the handler reaches it through that user data pointer.
 */
#include "platform/ui/host/SleepWatcher.h"

#include "platform/foundation/BusLoop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <systemd/sd-bus.h>

namespace ui {

struct SleepWatcher::Impl {
    std::function<void()> onResume;
    sd_bus_slot* match = nullptr;
    std::unique_ptr<foundation::BusLoop> loop;

    ~Impl()
    {
        loop.reset();   // no handler runs after this
        sd_bus_slot_unref(match);
    }

    // Bus thread.
    static int prepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*)
    {
        auto& impl = *static_cast<Impl*>(userdata);
        int sleeping = 0;
        // An unreadable message is dropped just as a going-to-sleep (true) one is.
        if (sd_bus_message_read(message, "b", &sleeping) < 0 || sleeping)
            return 0;
        foundation::RunLoop::main().post(impl.onResume);
        return 0;
    }
};

std::unique_ptr<SleepWatcher> SleepWatcher::start(std::function<void()> onResume)
{
    auto impl = std::make_unique<Impl>();
    impl->onResume = std::move(onResume);
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return nullptr;
    if (sd_bus_match_signal(bus, &impl->match, "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", "PrepareForSleep", &Impl::prepareForSleep, impl.get())
        < 0) {
        DIAG("Cannot listen for the system waking from sleep");
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    impl->loop = foundation::BusLoop::start(bus);
    if (!impl->loop)
        return nullptr;
    return std::unique_ptr<SleepWatcher>(new SleepWatcher(std::move(impl)));
}

SleepWatcher::SleepWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SleepWatcher::~SleepWatcher() = default;

} // namespace ui
