#pragma once

#include <string>
#include <unordered_set>

// The start-up repair of the downloads: the store is made to claim no more
// than the disk holds, whatever ended the last run (a crash, a kill, a power
// cut, a full disk). Stat calls and one save, no file is read:
// - every leftover temporary download file (".<name>.part") under
//   Documents/Downloads is deleted, and in the same pass every file there
//   that no stored asset names (what a kill during a removal or a sign-out
//   leaves), once the records below are saved; links there go unfollowed,
//   and folders the sweep leaves empty go too (`ZVDownloadSweep`);
// - every class's `downloading` flag is cleared;
// - every asset marked downloaded is checked against its file: there, a
//   regular file, and of the size recorded with it. One that fails is
//   unmarked, and so is every downloaded class that no longer holds all the
//   files it names.
// Main thread, before the first screen (registered as the start-up's
// `repairDownloads`).
struct ZVDownloadRepair {
    struct Report {
        int temporaryFilesRemoved = 0;
        int unnamedFilesRemoved = 0;
        int downloadingFlagsCleared = 0;
        int assetsUnmarked = 0;
        int classesUnmarked = 0;
    };

    static Report repairDownloadsAtStart();

private:
    // Puts the records right and gathers the files they name (relative to
    // Documents). False when the names cannot be trusted: no store, or the
    // repair could not be saved.
    static bool repairRecords(Report& report, std::unordered_set<std::string>& named);
};
