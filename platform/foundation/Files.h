#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// File system helpers over plain POSIX calls. Paths are ordinary strings;
// nothing here throws.
class Files {
public:
    // The sandbox's Documents folder.
    static std::string documentsPath();

    // True when something is at `path` (symbolic links are followed, so a
    // dangling link does not exist).
    static bool exists(const std::string& path);
    static bool isDirectory(const std::string& path);
    // Creates the folder and any missing parents. True when a folder is there
    // afterwards (also when it already was).
    static bool createDirectory(const std::string& path);
    // The names in a folder, one level, sorted bytewise; empty when the folder
    // cannot be read.
    static std::vector<std::string> listDirectory(const std::string& path);
    // Removes a file or a whole folder. Symbolic links are never followed:
    // a link is removed and its target stays as it was. True when nothing is
    // left at `path` (also when nothing was there to begin with).
    static bool removeRecursively(const std::string& path);
    // Tests: every `removeRecursively` first asks this; when it answers false
    // nothing is removed and the removal fails (empty = remove as usual).
    static void setRemovalOverride(std::function<bool(const std::string& path)> allow);
    // What the override answers for `path` (true when none is set): code
    // that removes entries itself asks it first, as `removeRecursively` does.
    static bool removalAllowed(const std::string& path);

    // Forces everything written to the file system that holds `path` onto
    // the disk (one flush for any number of files); false when it failed.
    static bool flushFileSystem(const std::string& path);
    // Tests: make `flushFileSystem` answer this without flushing (nullopt =
    // flush again).
    static void setFlushOverride(std::optional<bool> result);
    // Tests: every `flushFileSystem` first calls this with its path; when it
    // answers false the flush fails without flushing (empty = no call).
    static void setFlushHook(std::function<bool(const std::string& path)> hook);

    // The whole contents of a regular file, nothing when it cannot be read.
    static std::optional<std::string> readFile(const std::string& path);
    // Writes into a new temporary file beside `path`, flushes it to disk and
    // renames it over `path`: readers see the old or the new contents, never
    // a mix. The folder must exist. On failure errno tells why.
    static bool writeFileAtomically(const std::string& path, std::string_view data);
    // The same, with exactly these permission bits (the umask is not
    // applied), e.g. 0600 for files only the user may read.
    static bool writeFileAtomically(const std::string& path, std::string_view data, unsigned mode);

    // Bytes available to the user on the file system holding `path`
    // (the Documents folder when none is given); 0 when it cannot be asked.
    static std::uint64_t freeBytes();
    static std::uint64_t freeBytes(const std::string& path);
    // Tests: make `freeBytes` answer this for every path (nullopt = ask again).
    static void setFreeBytesOverride(std::optional<std::uint64_t> bytes);

    // Marks a file or folder as not to be backed up: an extended attribute on
    // the file, or, where the file system refuses extended attributes, an
    // entry in <root>/Library/backup-exclusions.json. False when the path does
    // not exist or neither could be written.
    static bool setExcludedFromBackup(const std::string& path, bool excluded);
    static bool isExcludedFromBackup(const std::string& path);
    // Tests: behave as if the file system refused extended attributes.
    static void setXattrDisabledForTesting(bool disabled);
    // Where the fallback record lives for the current sandbox.
    static std::string backupExclusionsPath();
};

} // namespace foundation
