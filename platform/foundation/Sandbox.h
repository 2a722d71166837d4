#pragma once

#include <string>

namespace foundation {

// The installation's folders. One root per installation: $ZELVO_HOME, else
// $XDG_DATA_HOME/zelvo, else ~/.local/share/zelvo. Tests give each case a
// root of its own with `setRoot`.
class Sandbox {
public:
    static std::string root();
    // Switches the root (creating its folders); later lookups of defaults and
    // keychain read the new root.
    static void setRoot(const std::string& path);
    // Bumped by every `setRoot`; stores that cache per root compare it.
    static unsigned generation();

    static std::string documents();     // <root>/Documents
    static std::string preferences();   // <root>/Library/Preferences
    static std::string caches();        // <root>/Library/Caches
    static std::string logs();          // <root>/Library/Logs
    static std::string keychainPath();  // <root>/Library/Keychain/keychain.json
    // <root>/tmp: scratch files of this installation; made by whoever writes there.
    static std::string temporary();

    // Creates the root's folders (parents too); answers false when it cannot.
    static bool ensureFolders();
};

} // namespace foundation
