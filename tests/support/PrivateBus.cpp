/*
 * Runs the private-bus fixture: the session bus address is also set as the system bus address for
 * the test and removed afterwards.
 */
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace testsupport {

void PrivateBusTest::SetUp()
{
    SandboxTest::SetUp();
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Both the opt-in variable and a session address are needed.
    if (!std::getenv("ZELVO_TEST_PRIVATE_BUS") || !address)
        GTEST_SKIP() << "needs a private bus: run under dbus-run-session with ZELVO_TEST_PRIVATE_BUS=1 "
                        "(ctest does, in the tests named ...OnPrivateBus)";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1);
}

void PrivateBusTest::TearDown()
{
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    SandboxTest::TearDown();
}

} // namespace testsupport
