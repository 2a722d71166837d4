#pragma once

#include <functional>
#include <memory>

struct sd_bus;

namespace foundation {

// A D-Bus connection (sd-bus) served on a thread of its own: incoming
// messages are dispatched to the connection's handlers there, and `idle`,
// when given, runs there each time the connection has nothing more to
// process (before it waits). Destroying the loop stops and joins the thread,
// then closes the connection.
class BusLoop {
public:
    // Takes over `bus`, already set up (matches, objects, names). Nothing
    // when the thread cannot be prepared (the bus is then closed).
    static std::unique_ptr<BusLoop> start(sd_bus* bus, std::function<void()> idle = nullptr);
    ~BusLoop();
    BusLoop(const BusLoop&) = delete;
    BusLoop& operator=(const BusLoop&) = delete;

    sd_bus* bus() const;
    // Makes the thread run `idle` soon (any thread).
    void wake();

    struct Impl;

private:
    explicit BusLoop(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace foundation
