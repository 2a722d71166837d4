#pragma once

#include <optional>
#include <string>

namespace foundation {

// Small secrets (tokens, passwords) by key, kept in Sandbox::keychainPath():
// a JSON object readable by the user only (mode 0600), rewritten atomically
// on every change and read afresh on every lookup. Stored values never go
// into the log; failures name the key only. Safe to use from any thread.
//
// After `useKeyring` found the desktop's keyring (the Secret Service), the
// items live there instead, scoped to the sandbox's root, and the file keeps
// only what the keyring would not take.
class Keychain {
public:
    // Keeps the items in the desktop's keyring from now on when one answers
    // on the session bus, and moves the file's items there (each leaves the
    // file once the keyring holds it). Answers whether the keyring is used.
    static bool useKeyring();
    static bool isUsingKeyring();
    // Back to the file alone (tests).
    static void stopUsingKeyring();

    // Nothing when the key is absent or the file cannot be read.
    static std::optional<std::string> get(const std::string& key);
    // Stores `value` under `key`; nullopt erases the key. False when the file
    // could not be written.
    static bool set(const std::string& key, const std::optional<std::string>& value);
    static bool erase(const std::string& key);
};

} // namespace foundation
