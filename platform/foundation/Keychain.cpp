#include "platform/foundation/Keychain.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Keyring.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

// Serialises read-modify-write so two setters do not drop each other's item.
std::mutex gMutex;
std::atomic<bool> gUseKeyring{false};

// The keyring's items belong to one sandbox.
std::string keyringScope() { return Sandbox::root(); }

enum class Load { Missing, Unreadable, Failed, Loaded };

// Reads the items. The parser's own error text is never used: it quotes the
// file, and the file holds secrets.
Load loadItems(const std::string& path, Dictionary& items)
{
    items.clear();
    auto text = Files::readFile(path);
    if (!text)
        return errno == ENOENT ? Load::Missing : Load::Failed;
    auto parsed = parseJson(*text);
    if (!parsed || !parsed->dictionary())
        return Load::Unreadable;
    items = *parsed->dictionary();
    return Load::Loaded;
}

std::optional<std::string> fileGet(const std::string& key)
{
    Dictionary items;
    Load state;
    {
        std::lock_guard lock(gMutex);
        state = loadItems(Sandbox::keychainPath(), items);
    }
    if (state == Load::Unreadable || state == Load::Failed) {
        DIAG("Keychain file is unreadable; no item for %@", key);
        return std::nullopt;
    }
    auto it = items.find(key);
    if (it == items.end())
        return std::nullopt;
    return it->second.string();   // an item that is not text counts as absent
}

bool fileSet(const std::string& key, const std::optional<std::string>& value)
{
    bool unreadable = false;
    bool ok = false;
    int error = 0;
    {
        std::lock_guard lock(gMutex);
        const std::string path = Sandbox::keychainPath();
        Dictionary items;
        // A file that is not a keychain is replaced by one holding just this
        // change; one that cannot be read now is left alone.
        Load state = loadItems(path, items);
        if (state == Load::Failed)
            return false;
        unreadable = state == Load::Unreadable;
        if (value)
            items[key] = Value(*value);
        else
            items.erase(key);

        const std::string folder = path.substr(0, path.rfind('/'));
        ok = Files::createDirectory(folder);
        if (ok)
            ::chmod(folder.c_str(), 0700);
        ok = ok && Files::writeFileAtomically(path, toJson(Value(std::move(items))), 0600);
        error = errno;
    }
    if (unreadable)
        DIAG("Keychain file was unreadable; rewriting it while saving %@", key);
    if (!ok)
        DIAG("Could not save keychain item %@: %s", key, std::strerror(error));
    return ok;
}

} // namespace

bool Keychain::useKeyring()
{
    if (gUseKeyring.load())
        return true;
    if (!Keyring::available())
        return false;
    gUseKeyring.store(true);
    Dictionary items;
    Load state;
    {
        std::lock_guard lock(gMutex);
        state = loadItems(Sandbox::keychainPath(), items);
    }
    if (state != Load::Loaded)
        return true;
    for (const auto& [key, value] : items) {
        if (value.string() && Keyring::store(keyringScope(), key, *value.string()))
            fileSet(key, std::nullopt);
    }
    std::lock_guard lock(gMutex);
    Dictionary left;
    if (loadItems(Sandbox::keychainPath(), left) == Load::Loaded && left.empty())
        ::unlink(Sandbox::keychainPath().c_str());
    return true;
}

bool Keychain::isUsingKeyring() { return gUseKeyring.load(); }

void Keychain::stopUsingKeyring() { gUseKeyring.store(false); }

std::optional<std::string> Keychain::get(const std::string& key)
{
    if (gUseKeyring.load()) {
        if (auto value = Keyring::lookup(keyringScope(), key))
            return value;
    }
    return fileGet(key);
}

bool Keychain::set(const std::string& key, const std::optional<std::string>& value)
{
    if (!gUseKeyring.load())
        return fileSet(key, value);
    // An older copy in the file must not outlive the keyring's.
    auto dropFromFile = [&key] { return !fileGet(key) || fileSet(key, std::nullopt); };
    if (!value) {
        const bool cleared = Keyring::clear(keyringScope(), key);
        return dropFromFile() && cleared;
    }
    if (Keyring::store(keyringScope(), key, *value))
        return dropFromFile();
    return fileSet(key, value);
}

bool Keychain::erase(const std::string& key) { return set(key, std::nullopt); }

} // namespace foundation
