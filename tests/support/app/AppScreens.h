#pragma once

namespace testsupport {
// Registers the real screens of the account and content folders with the
// root container, as the executables do at start-up.
void registerAppScreens();
} // namespace testsupport
