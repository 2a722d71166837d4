/*
 * Holds the one process-wide set of sign-out steps, made on first use.
 */
#include "app/ZVSignOutCleanup.h"

ZVSignOutCleanup& ZVSignOutCleanup::registered()
{
    static ZVSignOutCleanup cleanup;
    return cleanup;
}
