/*
 * Gives each domain and key a random identifier that lasts across runs, kept in a JSON dictionary
 * in the sandbox's Library folder, and reports the host name and the operating system with
 * architecture. One process-wide mutex covers the whole read, lookup, create and write, so
 * concurrent first requests in this process settle on one identifier.
 */
#include "platform/services/DeviceIdentifier.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Md5.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Uuid.h"

#include <climits>
#include <mutex>
#include <sys/utsname.h>
#include <unistd.h>

namespace services {

namespace {
std::mutex gMutex;
} // namespace

std::string DeviceIdentifier::storePath()
{
    return foundation::Sandbox::root() + "/Library/device-identifiers.json";
}

std::string DeviceIdentifier::identifierForDomain(const std::string& domain, const std::string& key)
{
    // The newline keeps apart pairs that would join alike: domain "ab" with key "c" and domain "a"
    // with key "bc" hash different texts.
    std::string entry = foundation::Md5::hex(domain + "\n" + key);
    if (entry.empty())
        entry = domain;   // no MD5 here: file under the domain alone

    std::lock_guard lock(gMutex);
    const std::string path = storePath();
    foundation::Dictionary entries;
    // A missing file starts an empty store; an unparsable one is dropped, and the next write
    // replaces it with only the new entry.
    if (auto text = foundation::Files::readFile(path)) {
        auto parsed = foundation::parseJson(*text);
        if (parsed && parsed->dictionary())
            entries = *parsed->dictionary();
        else
            DIAG("Device identifiers unreadable; starting afresh");
    }
    if (auto it = entries.find(entry); it != entries.end()) {
        if (auto existing = it->second.string(); existing && !existing->empty())
            return *existing;
    }

    std::string identifier = foundation::Uuid::make();
    entries[entry] = identifier;
    const std::string folder = path.substr(0, path.rfind('/'));
    // The identifier is returned even when it could not be stored, so a later call may make
    // another.
    if (!foundation::Files::createDirectory(folder)
        || !foundation::Files::writeFileAtomically(path, foundation::toJson(foundation::Value(entries), true)))
        DIAG("Could not keep the device identifier for %@", domain);
    return identifier;
}

std::string DeviceIdentifier::deviceName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

std::string DeviceIdentifier::modelName()
{
    struct utsname info {};
    if (uname(&info) != 0)
        return "Linux";
    return std::string(info.sysname) + " " + info.machine;
}

} // namespace services
