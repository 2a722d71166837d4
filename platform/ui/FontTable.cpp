/*
 * Maps the face names the screens use to installed faces, read either from JSON text or, for the
 * shared table, from the bundle's fonts.json. parse fills a fresh table from the "faces" object
 * and then gives the fallback name an entry if it lacks one. face relies on that entry: it answers
 * faces_.at(fallback_) for any name it does not know. The mutex guards only the set of names
 * already logged, so each unknown name is logged once per table.
 */
#include "platform/ui/FontTable.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

namespace ui {

FontTable::FontTable()
{
    // Enough to draw text when the bundle has no table.
    faces_["HelveticaNeue"] = Face{};
}

FontTable::FontTable(const FontTable& other) : fallback_(other.fallback_), faces_(other.faces_) {}

FontTable& FontTable::operator=(const FontTable& other)
{
    if (this != &other) {
        fallback_ = other.fallback_;
        faces_ = other.faces_;
        std::lock_guard lock(mutex_);
        // The mapping is copied, but the set of logged names starts empty, so unknown names are
        // logged again for this table.
        reported_.clear();
    }
    return *this;
}

std::optional<FontTable> FontTable::parse(const std::string& json)
{
    auto root = foundation::parseJson(json);
    if (!root)
        return std::nullopt;
    const auto* faces = root->find("faces");
    if (!faces || !faces->dictionary())
        return std::nullopt;
    FontTable table;
    // Cleared so that only the JSON's faces, plus the fallback entry added below, end up in the
    // table.
    table.faces_.clear();
    for (const auto& [name, value] : *faces->dictionary()) {
        // One entry that is not an object rejects the whole table; it is not skipped.
        if (!value.dictionary())
            return std::nullopt;
        Face face;
        if (const auto* family = value.find("family"))
            face.family = family->stringValue(face.family);
        if (const auto* weight = value.find("weight"))
            face.weight = static_cast<int>(weight->intValue(400));
        if (const auto* style = value.find("style"))
            face.italic = style->stringValue() == "italic";
        if (const auto* icons = value.find("icons"))
            face.icons = icons->boolValue();
        table.faces_[name] = face;
    }
    if (const auto* fallback = root->find("fallback"))
        table.fallback_ = fallback->stringValue(table.fallback_);
    // A fallback naming a face the JSON lacks gets the default Face: {"fallback": "Body"} with no
    // "Body" entry draws Body as Inter 400.
    if (!table.faces_.count(table.fallback_))
        table.faces_[table.fallback_] = Face{};
    return table;
}

FontTable& FontTable::shared()
{
    // A bundle without the table (a test's own resource folder) gives the
    // fallback for now; the table is looked for again until one is read.
    static FontTable table;
    static bool loaded = false, reported = false;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (loaded)
        return table;
    if (auto path = foundation::Bundle::main().pathForResource("fonts", "json")) {
        // Set before the file is read, so a table that is present but unreadable or malformed is
        // tried and logged only once; the default table stays in use after that.
        loaded = true;
        if (auto text = foundation::Files::readFile(*path))
            if (auto parsed = parse(*text)) {
                table = *parsed;
                return table;
            }
        DIAG("The font table %@ does not parse; every face is drawn with the fallback", *path);
    } else if (!reported) {
        // Only the first miss is logged; later calls keep looking without logging again.
        reported = true;
        DIAG("No font table in the bundle; every face is drawn with the fallback");
    }
    return table;
}

bool FontTable::knows(const std::string& name) const
{
    return faces_.count(name) > 0;
}

FontTable::Face FontTable::face(const std::string& name) const
{
    if (auto it = faces_.find(name); it != faces_.end())
        return it->second;
    {
        std::lock_guard lock(mutex_);
        if (reported_.insert(name).second)
            DIAG("Unknown font %@, drawn as %@", name, fallback_);
    }
    return faces_.at(fallback_);
}

} // namespace ui
