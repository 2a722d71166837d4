#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace foundation {

// The user's preferences: a dictionary kept in memory and saved to
// <Sandbox::preferences()>/defaults.json by `synchronize`. Changes are seen
// by readers at once; they reach the file only when synchronized. When the
// sandbox root changes the store reads the new root's file and forgets
// unsaved changes of the old one. Safe to use from any thread.
class UserDefaults {
public:
    static UserDefaults& standard();

    // Typed reads; an absent key answers false / 0 / 0.0. Numbers, Booleans
    // and number-like text convert as Value's typed reads do.
    bool boolForKey(const std::string& key);
    std::int64_t integerForKey(const std::string& key);
    double doubleForKey(const std::string& key);
    // Only text answers; a number is not turned into text.
    std::optional<std::string> stringForKey(const std::string& key);
    std::optional<Value> objectForKey(const std::string& key);

    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, std::int64_t value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    // Null removes the key. Object values cannot be saved and are refused.
    void setObject(const std::string& key, const Value& value);
    void removeObject(const std::string& key);

    // Writes every value to the file (atomically). False when it could not.
    bool synchronize();

    // Where the current sandbox keeps the file.
    static std::string filePath();

private:
    UserDefaults() = default;
    // Reloads when the sandbox root changed since the last load. Answers a
    // line to log once the lock is released (empty when there is none).
    std::string loadIfNeeded();
    void store(const std::string& key, std::optional<Value> value);

    std::mutex mutex_;
    Dictionary values_;
    std::string path_;
    std::optional<unsigned> generation_;
};

} // namespace foundation
