#pragma once

#include <string>

namespace services {

// What identifies this installation and this machine to a web service.
class DeviceIdentifier {
public:
    // One upper-case UUID per installation and domain, made on first use and
    // kept in <root>/Library/device-identifiers.json. The key takes part in
    // the lookup but is never written in the clear: entries are filed under
    // the MD5 of domain and key. Any thread may ask.
    static std::string identifierForDomain(const std::string& domain, const std::string& key);

    // The machine's host name ("localhost" when it cannot be read).
    static std::string deviceName();
    // The operating system and the machine's architecture ("Linux x86_64").
    static std::string modelName();

    // Where the identifiers live for the current sandbox.
    static std::string storePath();
};

} // namespace services
