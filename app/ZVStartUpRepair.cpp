/*
 * Holds the one process-wide set of start-up repairs, made on first use.
 */
#include "app/ZVStartUpRepair.h"

ZVStartUpRepair& ZVStartUpRepair::registered()
{
    static ZVStartUpRepair repair;
    return repair;
}
