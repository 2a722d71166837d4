#pragma once

#include <optional>
#include <string>

namespace foundation {

// Items in the desktop's keyring through the Secret Service (libsecret:
// GNOME Keyring, KWallet), each found by a scope (whose items they are) and
// a key. Blocking calls, safe from any thread. Values never reach the log.
class Keyring {
public:
    // Whether a Secret Service answers on the session bus now.
    static bool available();
    // The item's value; nothing when absent. `failed` (optional) tells a
    // keyring that did not answer from an absent item.
    static std::optional<std::string> lookup(const std::string& scope, const std::string& key, bool* failed = nullptr);
    // Stores (replacing) the item in the default collection.
    static bool store(const std::string& scope, const std::string& key, const std::string& value);
    // Removes the item; true when it is gone (or was never there).
    static bool clear(const std::string& scope, const std::string& key);
};

} // namespace foundation
