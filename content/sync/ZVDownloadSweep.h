#pragma once

#include <string>
#include <unordered_set>

// Deletes the files under Documents/Downloads that no stored asset names:
// the start-up repair sweeps the whole of Downloads, a class's removal its
// own folder. Stat (only where the listing does not tell an entry's kind),
// unlink and rmdir on open folders; a symbolic link is never followed: one
// where a folder is expected goes as a file does, and nothing outside
// Downloads is touched. Main thread.
struct ZVDownloadSweep {
    struct Removed {
        int temporaryFiles = 0;
        int unnamedFiles = 0;
    };

    // Sweeps `relative` ("/Downloads" or a folder below it, relative to
    // Documents) and the folders in it, down to Downloads/Release_N/Photos/
    // and one level more:
    // - every temporary download file (".<name>.part") goes;
    // - every other entry that is not a folder (a file, a link) goes unless
    //   `named` holds its path (relative to Documents, normalized as
    //   `Asset::normalizedLocalPath` does); with no `named` (the names cannot
    //   be trusted) they all stay;
    // - a folder below `relative` goes when the sweep leaves it empty;
    //   `relative` itself stays, but goes as a file does when it is not a real
    //   folder (a link or a file in its place).
    static Removed sweep(const std::string& relative, const std::unordered_set<std::string>* named);
};
