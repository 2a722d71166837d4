#pragma once

#include <optional>
#include <string>

namespace foundation {

// Small secrets (tokens, passwords) by key, kept in Sandbox::keychainPath():
// a JSON object readable by the user only (mode 0600), rewritten atomically
// on every change and read afresh on every lookup. Stored values never go
// into the log; failures name the key only. Safe to use from any thread.
class Keychain {
public:
    // Nothing when the key is absent or the file cannot be read.
    static std::optional<std::string> get(const std::string& key);
    // Stores `value` under `key`; nullopt erases the key. False when the file
    // could not be written.
    static bool set(const std::string& key, const std::optional<std::string>& value);
    static bool erase(const std::string& key);
};

} // namespace foundation
