#pragma once

#include <functional>

// What signing out must reach in the content screens, which app/ and
// account/ cannot name: content's registration fills these in at start-up
// (see registerContentScreens), and sign-out calls them in this order
// before it deletes the downloaded files. An empty step is skipped.
struct ZVSignOutCleanup {
    // The music player stops and lets go of its playlist, then hides its
    // playlist panel, its full view and its dock. Until the music player is
    // built nothing is registered here.
    std::function<void()> stopMusic;
    // Every download ends (the queued, the running and the deferred ones) and
    // every class sync counts as cancelled, so no late completion records a
    // file the sign-out is about to delete.
    std::function<void()> cancelDownloads;

    static ZVSignOutCleanup& registered();
};
