/*
 * Shared helpers for the fuzz targets. check throws CheckFailed, so a broken promise reaches the
 * harness, and targetNamed maps a name to one of five target functions. isUtf8 validates encoding,
 * and scratchFolder makes a temporary folder for each process on first use and deletes it at exit.
 */
#include "fuzz/FuzzTargets.h"

#include "platform/foundation/Log.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace fuzz {

void check(bool condition, const std::string& what)
{
    if (!condition)
        throw CheckFailed(what);
}

Target targetNamed(std::string_view name)
{
    if (name == "json")
        return jsonTarget;
    if (name == "mapping")
        return mappingTarget;
    if (name == "markdown")
        return markdownTarget;
    if (name == "html")
        return htmlTarget;
    if (name == "predicate")
        return predicateTarget;
    return nullptr;
}

bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // Every continuation byte must lie inside the text; a three-byte lead with one byte after
        // it fails here.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // This rejects overlong three- and four-byte forms and UTF-16 surrogates; E0 80 80 decodes
        // to 0, which is below 0x800.
        if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF))
            || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

const std::string& scratchFolder()
{
    // Kept to the very end (never destroyed), for the exit handler that removes it.
    static const std::string* folder = [] {
        foundation::Log::setEchoToStderr(false);
        // The process id in the name keeps parallel fuzzing processes apart.
        auto path = std::filesystem::temp_directory_path() / ("zelvo-fuzz-" + std::to_string(::getpid()));
        // Leftovers from an earlier process with the same id are cleared first.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        auto* made = new std::string(path.string());
        // The handler calls scratchFolder again and gets the string already made, which is why
        // that string is never freed.
        std::atexit([] {
            // Failures while deleting at exit are ignored.
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return made;
    }();
    return *folder;
}

} // namespace fuzz
