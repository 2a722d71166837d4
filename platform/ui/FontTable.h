#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace ui {

// Which installed face draws each face name the screens use, read from the
// bundle's "fonts.json":
//   { "fallback": "HelveticaNeue",
//     "faces": { "HelveticaNeue-Light": { "family": "Inter", "weight": 300 },
//                "HelveticaNeue-Italic": { "family": "Inter", "weight": 400, "style": "italic" },
//                "Zelvo": { "icons": true } } }
// Unknown names are drawn with the fallback face (and logged once each).
class FontTable {
public:
    struct Face {
        std::string family = "Inter";
        int weight = 400;   // 100 (thin) to 900 (black)
        bool italic = false;
        bool icons = false;   // drawn from our own glyphs (IconFont)
        bool operator==(const Face&) const = default;
    };

    static FontTable& shared();
    // A table from JSON text; nothing when it is malformed.
    static std::optional<FontTable> parse(const std::string& json);

    FontTable();
    FontTable(const FontTable& other);
    FontTable& operator=(const FontTable& other);

    // The face for a name; the fallback for names the table lacks.
    Face face(const std::string& name) const;
    bool knows(const std::string& name) const;
    bool isIconFont(const std::string& name) const { return face(name).icons; }
    const std::string& fallbackName() const { return fallback_; }

private:
    std::string fallback_ = "HelveticaNeue";
    std::map<std::string, Face> faces_;
    mutable std::mutex mutex_;
    mutable std::set<std::string> reported_;
};

} // namespace ui
