/*
 * Looks up user-visible texts in a key-to-text table read from Localizable.json in the main
 * bundle's resource folder. The table is cached under one mutex and reread only when that folder
 * changes; values in the file that are not text are skipped.
 */
#include "platform/foundation/LocalizedStrings.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

#include <map>
#include <mutex>
#include <optional>

namespace foundation {

namespace {

std::mutex gMutex;
std::optional<std::string> gRoot;   // the folder the table was read from
std::map<std::string, std::string> gTable;

} // namespace

std::string LocalizedStrings::lookup(const std::string& key, const std::string& defaultValue)
{
    const std::string root = Bundle::main().resourcePath();
    bool unreadable = false;
    std::optional<std::string> text;
    {
        std::lock_guard lock(gMutex);
        // The first call, or any call after the resource path changed, clears the table and
        // rereads it. A missing file leaves the table empty with no diagnostic; a file that is not
        // a JSON object sets unreadable.
        if (gRoot != root) {
            gRoot = root;
            gTable.clear();
            if (auto data = Files::readFile(root + "/Localizable.json")) {
                auto parsed = parseJson(*data);
                if (parsed && parsed->dictionary()) {
                    for (const auto& [k, v] : *parsed->dictionary()) {
                        if (auto s = v.string())
                            gTable.emplace(k, *s);
                    }
                } else {
                    unreadable = true;
                }
            }
        }
        if (auto it = gTable.find(key); it != gTable.end())
            text = it->second;
    }
    if (unreadable)
        DIAG("Could not read %@/Localizable.json; texts fall back to their keys", root);
    if (text)
        return *text;
    // Example: with no entry, lookup("Save") returns "Save" and lookup("Save", "Store") returns
    // "Store".
    return defaultValue.empty() ? key : defaultValue;
}

} // namespace foundation
