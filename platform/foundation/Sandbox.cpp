/*
 * Works out the installation's folder root once and rebuilds every standard folder path from it on
 * each call. root() settles the default lazily under the mutex and creates the standard subfolders
 * at that moment. setRoot replaces the root under the same mutex and bumps the generation counter
 * that per-root caches compare, so a switch shows in the next lookup.
 */
#include "platform/foundation/Sandbox.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace foundation {

namespace {
std::mutex gMutex;
// Atomic so generation() can read it without the mutex; it only changes inside setRoot's lock.
std::atomic<unsigned> gGeneration{0};

// Never destroyed: work still running on another thread while the process
// exits (a task on a global queue) may ask for the sandbox after the static
// destructors ran, and must not read freed text as its path.
std::string& storedRoot()
{
    static auto* root = new std::string();
    return *root;
}

// An empty variable counts as unset; with no usable HOME the fallback lands under /tmp.
std::string defaultRoot()
{
    if (const char* home = std::getenv("ZELVO_HOME"); home && *home)
        return home;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/zelvo";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/zelvo";
}
} // namespace

std::string Sandbox::root()
{
    std::lock_guard lock(gMutex);
    std::string& root = storedRoot();
    // Setting an empty root makes the next call fall back to the default again.
    if (root.empty()) {
        root = defaultRoot();
        std::error_code ec;
        // Errors are ignored here; ensureFolders is the call that reports them.
        for (const char* sub : {"Documents", "Library/Preferences", "Library/Caches", "Library/Logs", "Library/Keychain"})
            std::filesystem::create_directories(root + "/" + sub, ec);
    }
    return root;
}

void Sandbox::setRoot(const std::string& path)
{
    {
        std::lock_guard lock(gMutex);
        storedRoot() = path;
        ++gGeneration;
    }
    // Runs after the lock is released because ensureFolders calls root(), which takes the same
    // non-recursive mutex.
    ensureFolders();
}

unsigned Sandbox::generation() { return gGeneration.load(); }

std::string Sandbox::documents() { return root() + "/Documents"; }
std::string Sandbox::preferences() { return root() + "/Library/Preferences"; }
std::string Sandbox::caches() { return root() + "/Library/Caches"; }
std::string Sandbox::logs() { return root() + "/Library/Logs"; }
std::string Sandbox::keychainPath() { return root() + "/Library/Keychain/keychain.json"; }
std::string Sandbox::temporary() { return root() + "/tmp"; }

bool Sandbox::ensureFolders()
{
    std::string base = root();
    bool ok = true;
    for (const char* sub : {"Documents", "Library/Preferences", "Library/Caches", "Library/Logs", "Library/Keychain"}) {
        std::error_code ec;
        std::filesystem::create_directories(base + "/" + sub, ec);
        ok = ok && !ec;
    }
    return ok;
}

} // namespace foundation
