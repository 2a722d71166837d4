#pragma once

#include <functional>

// What start-up must put right before the first screen, in the subsystems
// above app/ that app/ cannot name: content's registration fills these in
// (see registerContentScreens), and the application delegate runs them once,
// in this order, before it makes the root container. An empty step is
// skipped.
struct ZVStartUpRepair {
    // Leftovers of a sync that never ended (a crash, a kill, a power cut, a
    // full disk): temporary download files, `downloading` flags, and records
    // of files that are not on the disk whole.
    std::function<void()> repairDownloads;

    static ZVStartUpRepair& registered();
};
