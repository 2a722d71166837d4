#pragma once

#include "tests/support/SandboxFixture.h"

namespace testsupport {

// A sandboxed test on the private bus a test run made (`dbus-run-session`
// with ZELVO_TEST_PRIVATE_BUS=1, see tests/CMakeLists.txt), which also
// stands in for the system bus ($DBUS_SYSTEM_BUS_ADDRESS) during the test.
// Skipped anywhere else: never on the buses of a desktop the tests run in.
class PrivateBusTest : public SandboxTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace testsupport
