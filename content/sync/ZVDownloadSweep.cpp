#include "content/sync/ZVDownloadSweep.h"

#include "platform/foundation/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Folder levels entered below Downloads: Release_N, Photos or Tracks, and
// one more than a sync makes.
constexpr int kLevelsBelowDownloads = 3;

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isTemporaryDownload(const char* name)
{
    const std::size_t length = std::strlen(name);
    return name[0] == '.' && length > 6 && std::strcmp(name + length - 5, ".part") == 0;
}

struct Sweep {
    const std::unordered_set<std::string>* named = nullptr;
    std::string documents;
    ZVDownloadSweep::Removed removed;

    bool mayRemove(const std::string& relative) const
    {
        return foundation::Files::removalAllowed(documents + relative);
    }
};

// An entry that is not a folder, `relative` to Documents: it goes when it is
// a temporary download file or nothing names it. True when it is gone.
bool sweepFile(int folderFd, const char* name, const std::string& relative, Sweep& sweep)
{
    const bool temporary = isTemporaryDownload(name);
    if (!temporary && (!sweep.named || sweep.named->count(relative)))
        return false;
    if (!sweep.mayRemove(relative))
        return false;
    if (::unlinkat(folderFd, name, 0) != 0)
        return errno == ENOENT;
    ++(temporary ? sweep.removed.temporaryFiles : sweep.removed.unnamedFiles);
    return true;
}

// Sweeps the folder open as `folderFd` (`relative` to Documents; the call
// closes it), entering the folders in it while `depth` > 0. True when
// nothing is left in it.
bool sweepFolder(int folderFd, const std::string& relative, int depth, Sweep& sweep)
{
    DIR* folder = ::fdopendir(folderFd);
    if (!folder) {
        ::close(folderFd);
        return false;
    }
    bool emptied = true;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const std::string path = relative + "/" + name;
        // The entry's kind as the folder lists it; asked of the file system
        // only where the listing does not tell.
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(::dirfd(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                emptied = emptied && errno == ENOENT;
                continue;
            }
            isFolder = S_ISDIR(info.st_mode);
        }
        if (!isFolder) {
            emptied = sweepFile(::dirfd(folder), name, path, sweep) && emptied;
            continue;
        }
        // O_NOFOLLOW: a link that took the folder's place since the listing
        // is not entered.
        const int child = depth > 0 ? ::openat(::dirfd(folder), name, kOpenFolder) : -1;
        if (child < 0 || !sweepFolder(child, path, depth - 1, sweep) || !sweep.mayRemove(path)
            || ::unlinkat(::dirfd(folder), name, AT_REMOVEDIR) != 0)
            emptied = false;
    }
    ::closedir(folder);
    return emptied;
}

} // namespace

ZVDownloadSweep::Removed ZVDownloadSweep::sweep(const std::string& relative,
                                                const std::unordered_set<std::string>* named)
{
    Sweep sweep;
    sweep.named = named;
    sweep.documents = foundation::Files::documentsPath();

    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t slash = std::min(relative.find('/', start), relative.size());
        if (slash > start)
            parts.push_back(relative.substr(start, slash - start));
        start = slash + 1;
    }
    if (parts.empty() || parts.front() != "Downloads" || parts.size() > 1 + kLevelsBelowDownloads)
        return sweep.removed;
    for (const auto& part : parts)
        if (part == "." || part == "..")
            return sweep.removed;

    // Every folder on the way down is opened without following a link.
    int folder = ::open((sweep.documents + "/Downloads").c_str(), kOpenFolder);
    if (folder < 0)
        return sweep.removed;
    std::string path = "/Downloads";
    for (std::size_t i = 1; i < parts.size(); ++i) {
        path += "/" + parts[i];
        const int child = ::openat(folder, parts[i].c_str(), kOpenFolder);
        if (child < 0) {
            // Not a real folder (a file, or a link that is not followed):
            // the entry itself goes, as a file in a swept folder does.
            if ((errno == ENOTDIR || errno == ELOOP) && i + 1 == parts.size())
                sweepFile(folder, parts[i].c_str(), path, sweep);
            ::close(folder);
            return sweep.removed;
        }
        ::close(folder);
        folder = child;
    }
    sweepFolder(folder, path, kLevelsBelowDownloads - int(parts.size() - 1), sweep);
    return sweep.removed;
}
