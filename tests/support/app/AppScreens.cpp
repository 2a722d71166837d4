/*
 * Registers both groups of application screens, account screens first and then content screens.
 */
#include "tests/support/app/AppScreens.h"

#include "account/ZVAccountScreens.h"
#include "content/ZVContentScreens.h"

namespace testsupport {
void registerAppScreens()
{
    registerAccountScreens();
    registerContentScreens();
}
} // namespace testsupport
