/*
 * Finds the resource folder once and keeps it under a mutex, then resolves resource paths and
 * Info.json values against it. The Info.json dictionary is cached with the folder it came from, so
 * it is read again only when the folder changes. The test hooks replace or clear the folder and
 * forget that cache.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

#include <cstdlib>
#include <filesystem>

#ifndef ZELVO_SOURCE_RESOURCES
#define ZELVO_SOURCE_RESOURCES "resources"
#endif

namespace foundation {

namespace {

// The order is a non-empty $ZELVO_BUNDLE, then "resources" beside the executable found through
// /proc/self/exe, then the compile-time path. An empty variable counts as unset.
std::string resolveRoot()
{
    if (const char* env = std::getenv("ZELVO_BUNDLE"); env && *env)
        return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = exe.parent_path() / "resources";
        if (std::filesystem::is_directory(beside, ec))
            return beside.string();
    }
    return ZELVO_SOURCE_RESOURCES;
}

} // namespace

Bundle& Bundle::main()
{
    static Bundle bundle;
    return bundle;
}

// The caller must hold mutex_. The folder is resolved on the first call and kept until a test hook
// clears it.
std::string Bundle::rootLocked()
{
    if (root_.empty())
        root_ = resolveRoot();
    return root_;
}

std::string Bundle::resourcePath()
{
    std::lock_guard lock(mutex_);
    return rootLocked();
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& type)
{
    if (name.empty())
        return std::nullopt;
    // Both "png" and ".png" give "png".
    std::string extension = !type.empty() && type.front() == '.' ? type.substr(1) : type;
    std::string file = name;
    if (!extension.empty()) {
        std::string suffix = "." + extension;
        // The name must be longer than the suffix to keep it. "icon.png" with "png" stays
        // "icon.png", and "icon" becomes "icon.png", but ".png" becomes ".png.png".
        bool hasSuffix = file.size() > suffix.size() &&
                         file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (!hasSuffix)
            file += suffix;
    }
    std::string path = resourcePath() + "/" + file;
    if (!Files::exists(path))
        return std::nullopt;
    return path;
}

std::optional<Value> Bundle::infoValue(const std::string& key)
{
    bool unreadable = false;
    std::string root;
    std::optional<Value> result;
    {
        std::lock_guard lock(mutex_);
        root = rootLocked();
        // Info.json is reread only when the folder differs from the one last read. A missing file
        // leaves info_ empty with no diagnostic, while a file that does not parse to a dictionary
        // is logged.
        if (infoRoot_ != root) {
            infoRoot_ = root;
            info_.clear();
            if (auto text = Files::readFile(root + "/Info.json")) {
                auto parsed = parseJson(*text);
                if (parsed && parsed->dictionary())
                    info_ = *parsed->dictionary();
                else
                    unreadable = true;
            }
        }
        if (auto it = info_.find(key); it != info_.end())
            result = it->second;
    }
    // This logs after the lock is released, so the mutex is not held while logging.
    if (unreadable)
        DIAG("Could not read %@/Info.json", root);
    return result;
}

void Bundle::setRootForTesting(const std::string& path)
{
    Bundle& bundle = main();
    std::lock_guard lock(bundle.mutex_);
    bundle.root_ = path;
    // Forgetting infoRoot_ makes the next infoValue read Info.json from the new folder.
    bundle.infoRoot_.reset();
}

void Bundle::resetRootForTesting()
{
    Bundle& bundle = main();
    std::lock_guard lock(bundle.mutex_);
    bundle.root_.clear();
    bundle.infoRoot_.reset();
}

} // namespace foundation
