/*
 * Wraps POSIX file calls for the sandbox: existence and folder checks, sorted listings, atomic
 * writes through a temporary file and rename, recursive removal through open folder descriptors,
 * free space and file system flushes. Globals under gOverrideMutex let tests fix the free space or
 * the flush result, hook flushes, or veto removals. Backup exclusion is marked with an extended
 * attribute on the file. Where the file system refuses attributes, or tests disable them, the
 * normalised absolute path goes into a JSON record under the sandbox root instead; that record is
 * guarded by gRecordMutex, and lookups consult both the attribute and the record.
 */
#include "platform/foundation/Files.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace foundation {

namespace {

// A mark is this attribute holding the single byte "1"; isExcludedFromBackup accepts only that
// value.
constexpr const char* kBackupAttribute = "user.zelvo.exclude-from-backup";

// Guards the override and hook globals; gXattrDisabled is atomic and read without it.
std::mutex gOverrideMutex;
std::optional<std::uint64_t> gFreeBytesOverride;
std::optional<bool> gFlushOverride;
std::function<bool(const std::string&)> gFlushHook;
std::function<bool(const std::string&)> gRemovalOverride;
std::atomic<bool> gXattrDisabled{false};
// Serialises read-modify-write of the exclusion record.
std::mutex gRecordMutex;

// Keeps errno across cleanup calls so callers can report the first failure.
class ErrnoKeeper {
public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }

private:
    int saved_;
};

std::string stripTrailingSlashes(std::string path)
{
    // A lone "/" is kept so the root stays a path: "a//" becomes "a" and "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Splits "a/b/c" into "a/b" and "c"; "c" into "." and "c"; "/c" into "/" and "c".
std::pair<std::string, std::string> splitParent(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        // write may take fewer bytes than asked, so the loop continues with the remainder; EINTR
        // retries, and any other error fails with errno from write.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A name for the temporary file beside `path` that no other writer (thread
// or process) picks at the same time; O_EXCL catches the rest.
std::string temporaryName(const std::string& folder, const std::string& name)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    // Process id, a process-wide counter and a per-thread random number together keep names from
    // different threads and processes apart.
    return folder + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
           std::to_string(random() % 1000000);
}

bool writeAtomically(const std::string& path, std::string_view data, std::optional<unsigned> mode)
{
    // An empty path, or one ending in '/', names no file, so it fails with EISDIR.
    if (path.empty() || path.back() == '/') {
        errno = EISDIR;
        return false;
    }
    auto [folder, name] = splitParent(path);

    std::string temp;
    int fd = -1;
    // Up to 16 names are tried; only a name clash (EEXIST) tries again, and any other open error
    // fails at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = temporaryName(folder, name);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode : 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    // fchmod sets the exact mode asked for, since open's mode is narrowed by the umask. The data
    // is fsynced before the rename, so the name never points at a partial file.
    bool ok = (!mode || ::fchmod(fd, *mode) == 0) && writeAll(fd, data) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        // Make the rename itself durable; a failure here leaves a complete file.
        int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        return true;
    }
    // Keeps errno from the step that failed while the temporary file is removed.
    ErrnoKeeper keep;
    ::unlink(temp.c_str());
    return false;
}

// Removes `name` inside the open folder `parentFd` without following links.
bool removeEntry(int parentFd, const std::string& name)
{
    // unlinkat without flags refuses folders (EISDIR on Linux, EPERM elsewhere); only those errors
    // lead to the folder walk. An entry that is already gone counts as removed.
    if (::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    // O_NOFOLLOW: a link that took the place of the folder in between is not entered.
    int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ErrnoKeeper keep;
        ::close(fd);
        return false;
    }
    // Names are collected before anything is removed, so readdir does not run over a folder that
    // is changing.
    std::vector<std::string> children;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            children.emplace_back(entry->d_name);
    }
    bool ok = true;
    for (const std::string& child : children)
        ok = removeEntry(::dirfd(dir), child) && ok;
    {
        ErrnoKeeper keep;
        ::closedir(dir);
    }
    if (!ok)
        return false;
    // AT_REMOVEDIR succeeds only once the folder is empty, which is why the children go first.
    return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// These errors mean the file system will not hold the attribute, so the caller falls back to the
// record.
bool xattrRefused(int error) { return error == ENOTSUP || error == EPERM; }

std::string recordKey(const std::string& path)
{
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec)
        return stripTrailingSlashes(path);
    // Relative paths resolve against the working directory, and "." and ".." are folded, so
    // "./a/../b/" and "b" give the same key.
    return stripTrailingSlashes(absolute.lexically_normal().string());
}

// The paths in the exclusion record; an unreadable record counts as empty.
std::vector<std::string> readRecord(const std::string& recordPath)
{
    std::vector<std::string> paths;
    auto text = Files::readFile(recordPath);
    if (!text)
        return paths;
    auto parsed = parseJson(*text);
    if (!parsed || !parsed->array()) {
        DIAG("Ignoring unreadable backup exclusion record %@", recordPath);
        return paths;
    }
    // Entries that are not strings are dropped.
    for (const Value& v : *parsed->array()) {
        if (auto s = v.string())
            paths.push_back(*s);
    }
    return paths;
}

bool writeRecord(const std::string& recordPath, std::vector<std::string> paths)
{
    // Entries of files that are gone would otherwise mark whatever is made there next.
    std::erase_if(paths, [](const std::string& p) {
        struct stat st{};
        // lstat keeps entries whose path is a dangling link; only paths with nothing there are
        // pruned.
        return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
    });
    // Sorting and dropping duplicates keep the saved record in a stable order.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    Array list(paths.begin(), paths.end());
    if (!Files::createDirectory(splitParent(recordPath).first))
        return false;
    return Files::writeFileAtomically(recordPath, toJson(Value(std::move(list)), true));
}

bool updateRecord(const std::string& path, bool excluded)
{
    // The lock spans read, change and write, so two updates cannot overwrite each other's entries.
    std::lock_guard lock(gRecordMutex);
    const std::string recordPath = Files::backupExclusionsPath();
    std::vector<std::string> paths = readRecord(recordPath);
    const std::string key = recordKey(path);
    bool present = std::find(paths.begin(), paths.end(), key) != paths.end();
    // Already in the wanted state: nothing is written.
    if (present == excluded)
        return true;
    if (excluded)
        paths.push_back(key);
    else
        std::erase(paths, key);
    if (!writeRecord(recordPath, std::move(paths))) {
        DIAG("Could not save backup exclusion record %@: %s", recordPath, std::strerror(errno));
        return false;
    }
    return true;
}

bool recordContains(const std::string& path)
{
    std::lock_guard lock(gRecordMutex);
    const std::string recordPath = Files::backupExclusionsPath();
    // Without a record file there is nothing to parse.
    if (!Files::exists(recordPath))
        return false;
    auto paths = readRecord(recordPath);
    return std::find(paths.begin(), paths.end(), recordKey(path)) != paths.end();
}

} // namespace

std::string Files::documentsPath() { return Sandbox::documents(); }

bool Files::exists(const std::string& path)
{
    struct stat st{};
    // stat follows links, so a dangling link does not count as existing.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool Files::isDirectory(const std::string& path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Files::createDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    // Errors are ignored; success is judged by a folder being there afterwards, so an existing
    // folder counts as created.
    std::filesystem::create_directories(path, ec);
    return isDirectory(path);
}

std::vector<std::string> Files::listDirectory(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir order is unspecified, so names are sorted to give callers a stable order.
    std::sort(names.begin(), names.end());
    return names;
}

void Files::setRemovalOverride(std::function<bool(const std::string& path)> allow)
{
    std::lock_guard lock(gOverrideMutex);
    gRemovalOverride = std::move(allow);
}

bool Files::removalAllowed(const std::string& path)
{
    std::function<bool(const std::string&)> allow;
    {
        std::lock_guard lock(gOverrideMutex);
        // The veto is copied under the lock and called without it, so the callback may itself call
        // setRemovalOverride without deadlocking.
        allow = gRemovalOverride;
    }
    if (allow && !allow(path)) {
        // A vetoed removal reports EIO.
        errno = EIO;
        return false;
    }
    return true;
}

bool Files::removeRecursively(const std::string& path)
{
    if (!removalAllowed(path))
        return false;
    const std::string cleaned = stripTrailingSlashes(path);
    auto [parent, name] = splitParent(cleaned);
    if (cleaned.empty() || name.empty() || name == "." || name == "..") {
        errno = EINVAL;   // refuses "", "/", "." and ".."
        return false;
    }
    int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When the parent cannot be opened because it does not exist, nothing at the path exists
    // either, which counts as removed.
    if (parentFd < 0)
        return errno == ENOENT;   // no parent: nothing at `path` either
    // Working from the parent's descriptor keeps every later step inside that folder, even if the
    // path above it is swapped.
    bool ok = removeEntry(parentFd, name);
    ErrnoKeeper keep;
    ::close(parentFd);
    return ok;
}

std::optional<std::string> Files::readFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ErrnoKeeper keep;
            ::close(fd);
            return std::nullopt;   // a folder lands here (EISDIR)
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

bool Files::writeFileAtomically(const std::string& path, std::string_view data)
{
    // A replaced file keeps its permissions: never looser than before.
    struct stat existing{};
    // Only an existing regular file passes on its permission bits. Otherwise the new file gets
    // 0666 narrowed by the umask.
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return writeAtomically(path, data, existing.st_mode & 07777);
    return writeAtomically(path, data, std::nullopt);
}

bool Files::writeFileAtomically(const std::string& path, std::string_view data, unsigned mode)
{
    // Bits outside 07777 are dropped before they reach open and fchmod.
    return writeAtomically(path, data, mode & 07777);
}

std::uint64_t Files::freeBytes() { return freeBytes(documentsPath()); }

std::uint64_t Files::freeBytes(const std::string& path)
{
    {
        std::lock_guard lock(gOverrideMutex);
        if (gFreeBytesOverride)
            return *gFreeBytesOverride;
    }
    struct statvfs info{};
    if (::statvfs(path.c_str(), &info) != 0)
        return 0;
    // Space is counted as blocks free to unprivileged users times the fragment size, or the block
    // size when the fragment size is zero. A failed statvfs gives 0.
    std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    return static_cast<std::uint64_t>(info.f_bavail) * unit;
}

void Files::setFreeBytesOverride(std::optional<std::uint64_t> bytes)
{
    std::lock_guard lock(gOverrideMutex);
    gFreeBytesOverride = bytes;
}

bool Files::flushFileSystem(const std::string& path)
{
    std::function<bool(const std::string&)> hook;
    {
        std::lock_guard lock(gOverrideMutex);
        hook = gFlushHook;
    }
    // The hook runs first; if it answers false, neither the override nor syncfs is reached.
    if (hook && !hook(path))
        return false;
    {
        std::lock_guard lock(gOverrideMutex);
        if (gFlushOverride)
            return *gFlushOverride;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // syncfs flushes the whole file system that holds path, not just that file.
    const bool flushed = ::syncfs(fd) == 0;
    ErrnoKeeper keep;
    ::close(fd);
    return flushed;
}

void Files::setFlushOverride(std::optional<bool> result)
{
    std::lock_guard lock(gOverrideMutex);
    gFlushOverride = result;
}

void Files::setFlushHook(std::function<bool(const std::string& path)> hook)
{
    std::lock_guard lock(gOverrideMutex);
    gFlushHook = std::move(hook);
}

std::string Files::backupExclusionsPath() { return Sandbox::root() + "/Library/backup-exclusions.json"; }

void Files::setXattrDisabledForTesting(bool disabled) { gXattrDisabled.store(disabled); }

bool Files::setExcludedFromBackup(const std::string& path, bool excluded)
{
    if (!exists(path))
        return false;
    bool useRecord = gXattrDisabled.load();
    if (!useRecord) {
        int rc = excluded ? ::setxattr(path.c_str(), kBackupAttribute, "1", 1, 0)
                          : ::removexattr(path.c_str(), kBackupAttribute);
        // Removing an attribute that was never set (ENODATA) counts as success.
        if (rc != 0 && !(excluded == false && errno == ENODATA)) {
            // Errors other than refusal fail and are logged. A refusal switches this call to the
            // record.
            if (!xattrRefused(errno)) {
                DIAG("Could not mark %@ for backup: %s", path, std::strerror(errno));
                return false;
            }
            useRecord = true;
        }
    }
    if (useRecord)
        return updateRecord(path, excluded);
    // The attribute now answers; an entry from a time without attributes
    // must not keep a cleared mark alive.
    return excluded || updateRecord(path, false);
}

bool Files::isExcludedFromBackup(const std::string& path)
{
    if (!exists(path))
        return false;
    if (!gXattrDisabled.load()) {
        char value[8] = {};
        ssize_t n = ::getxattr(path.c_str(), kBackupAttribute, value, sizeof value);
        if (n == 1 && value[0] == '1')
            return true;
    }
    // The record is consulted even when attributes work, since marks made while attributes were
    // refused live only there.
    return recordContains(path);
}

} // namespace foundation
