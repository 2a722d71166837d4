/*
 * Runs an sd-bus connection on its own thread, which owns the bus. The thread processes each
 * pending message, calls the idle callback when none is left, flushes, then polls the bus
 * descriptor together with an eventfd that wake() writes to, so another thread can end the wait.
 * Destruction sets stopping, wakes and joins the thread, and only then closes the bus and the
 * eventfd.
 */
#include "platform/foundation/BusLoop.h"

#include "platform/foundation/Log.h"

#include <systemd/sd-bus.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

namespace foundation {

struct BusLoop::Impl {
    sd_bus* bus = nullptr;
    std::function<void()> idle;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;

    // The thread is joined before the bus is closed, because run() still uses the bus.
    ~Impl()
    {
        if (thread.joinable()) {
            stopping = true;
            wake();
            thread.join();
        }
        if (bus)
            sd_bus_flush_close_unref(bus);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void wake() const
    {
        // This adds one to the eventfd counter. If the non-blocking write fails, a wake is already
        // pending.
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
    }

    // Milliseconds until the connection's next time-out; -1: none.
    int timeoutMilliseconds() const
    {
        std::uint64_t until = 0;
        // The deadline is absolute CLOCK_MONOTONIC microseconds. No deadline gives -1, which makes
        // poll wait without limit.
        if (sd_bus_get_timeout(bus, &until) <= 0 || until == UINT64_MAX)
            return -1;
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const std::uint64_t now = static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + ts.tv_nsec / 1000;
        // This rounds up: 1500 µs left gives 2 ms, so poll does not return before the deadline. A
        // passed deadline gives 0.
        return until > now ? static_cast<int>((until - now + 999) / 1000) : 0;
    }

    void run()
    {
        while (!stopping) {
            const int processed = sd_bus_process(bus, nullptr);
            if (processed < 0) {
                DIAG("The bus connection went away: %@", std::string(std::strerror(-processed)));
                return;
            }
            // A positive result may leave more messages, so the loop processes again before idling
            // or polling.
            if (processed > 0)
                continue;
            if (idle)
                idle();
            sd_bus_flush(bus);
            pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                             {wakeFd, POLLIN, 0}};
            // Reading drains the eventfd counter, so the next poll blocks again.
            if (::poll(fds, 2, timeoutMilliseconds()) > 0 && (fds[1].revents & POLLIN)) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto read = ::read(wakeFd, &count, sizeof count);
            }
        }
    }
};

std::unique_ptr<BusLoop> BusLoop::start(sd_bus* bus, std::function<void()> idle)
{
    auto impl = std::make_unique<Impl>();
    impl->bus = bus;
    impl->idle = std::move(idle);
    impl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // On failure the Impl is destroyed here, which also closes the bus passed in.
    if (!bus || impl->wakeFd < 0)
        return nullptr;
    Impl* raw = impl.get();
    // The raw pointer is valid for the thread's life because ~Impl joins the thread before Impl
    // goes away.
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<BusLoop>(new BusLoop(std::move(impl)));
}

BusLoop::BusLoop(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BusLoop::~BusLoop() = default;

sd_bus* BusLoop::bus() const { return impl_->bus; }

void BusLoop::wake() { impl_->wake(); }

} // namespace foundation
