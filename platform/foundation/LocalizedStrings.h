#pragma once

#include <string>

namespace foundation {

// The user-visible texts of the app, from Localizable.json in the bundle's
// resource folder (an object of key -> text). The table is read once per
// resource folder.
class LocalizedStrings {
public:
    // The table's text for `key`; when it has none: `defaultValue` when not
    // empty, else the key itself.
    static std::string lookup(const std::string& key, const std::string& defaultValue = {});
};

} // namespace foundation
