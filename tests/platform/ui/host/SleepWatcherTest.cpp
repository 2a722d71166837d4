/*
 * Checks that a sleep watcher turns logind's PrepareForSleep signals into foreground notices, and
 * that it cannot start without a system bus. The private-bus base points the system bus at the
 * test's own bus. SetUp opens a second connection that owns the login manager's name and emits the
 * signals from there. A counting delegate on the shared application tallies willEnterForeground,
 * so each sleep and wake pair should add exactly one.
 */
#include "platform/ui/Application.h"
#include "platform/ui/host/SleepWatcher.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>

namespace {

class CountingDelegate : public ui::ApplicationDelegate {
public:
    bool didFinishLaunching(ui::Application&, const foundation::Dictionary&) override { return true; }
    void willEnterForeground(ui::Application&) override { ++foregrounds; }
    int foregrounds = 0;
};

// logind's signal, sent on the private bus.
class SleepWatcherTest : public testsupport::PrivateBusTest {
protected:
    void SetUp() override
    {
        PrivateBusTest::SetUp();
        // A skip in the base SetUp only ends that call, so this return keeps the connection below
        // from being tried without a private bus.
        if (IsSkipped())
            return;
        // The login manager's name, so the signal comes from whom the watcher listens to.
        ASSERT_GE(sd_bus_open_user(&login), 0);
        ASSERT_GE(sd_bus_request_name(login, "org.freedesktop.login1", 0), 0);
        delegate = std::make_shared<CountingDelegate>();
        ui::Application::shared().setDelegate(delegate);
    }
    void TearDown() override
    {
        // Cleared first, so the shared application, which outlives the test, keeps no delegate of
        // an ended test.
        ui::Application::shared().setDelegate(nullptr);
        if (login)
            sd_bus_flush_close_unref(login);
        PrivateBusTest::TearDown();
    }

    void prepareForSleep(bool sleeping)
    {
        // Sends one boolean, true before sleep and false after waking; the flush sends it before
        // the test starts waiting.
        ASSERT_GE(sd_bus_emit_signal(login, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     "PrepareForSleep", "b", static_cast<int>(sleeping)),
                  0);
        sd_bus_flush(login);
    }

    sd_bus* login = nullptr;
    std::shared_ptr<CountingDelegate> delegate;
};

TEST_F(SleepWatcherTest, WakingFromSleepBringsTheAppToTheForeground)
{
    auto watcher = ui::SleepWatcher::start([] { ui::Application::shared().resumeFromSleep(); });
    ASSERT_TRUE(watcher);
    // Signals arrive in order: once the wake-up is heard, the sleep before
    // it was heard too, and passed nothing on.
    prepareForSleep(true);
    prepareForSleep(false);
    ASSERT_TRUE(runUntil([&] { return delegate->foregrounds >= 1; }, 10));
    // The exact count after the wait shows the sleep signal passed nothing on.
    EXPECT_EQ(delegate->foregrounds, 1);
    prepareForSleep(true);
    prepareForSleep(false);
    ASSERT_TRUE(runUntil([&] { return delegate->foregrounds >= 2; }, 10));
    EXPECT_EQ(delegate->foregrounds, 2);
}

TEST(SleepWatcherWithoutBusTest, NoSystemBusMeansNoWatcher)
{
    // A socket path that does not exist, so start finds no system bus and answers an empty
    // watcher.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-system-bus", 1);
    EXPECT_FALSE(ui::SleepWatcher::start([] {}));
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
