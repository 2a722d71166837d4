/*
 * Decides whether the connection costs by the byte, from two sources: NetworkManager's Metered
 * property, read over the system bus, and what sysfs shows about a named interface. isMetered
 * combines them, trusting a known verdict and otherwise treating only mobile broadband as metered.
 */
#include "platform/net/MeteredNetwork.h"

#include <systemd/sd-bus.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string_view>

namespace net {

namespace {

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

std::optional<Metered> networkManagerMetered()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0)
        return std::nullopt;
    sd_bus_error error{};   // SD_BUS_ERROR_NULL, without its C compound literal
    std::uint32_t value = 0;
    const int read = sd_bus_get_property_trivial(bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                                 "org.freedesktop.NetworkManager", "Metered", &error, 'u', &value);
    // The error and the bus are released before the result is checked, so neither leaks on the
    // failure path.
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    if (read < 0)
        return std::nullopt;
    // A number beyond the known values, say 7, reads as Unknown, which isMetered then settles by
    // link kind.
    return value <= static_cast<std::uint32_t>(Metered::GuessNo) ? static_cast<Metered>(value) : Metered::Unknown;
}

LinkKind linkKindOf(const std::string& interface, const std::string& sysRoot)
{
    // A name that contains '/' or is "." or ".." would not name a single entry directly under
    // sysRoot. Such names are not looked up and count as wired.
    if (interface.empty() || interface.find('/') != std::string::npos || interface == "." || interface == "..")
        return LinkKind::Wired;
    const std::string base = sysRoot + "/" + interface;
    if (exists(base + "/wireless") || exists(base + "/phy80211"))
        return LinkKind::Wireless;
    if (startsWith(interface, "ppp") || startsWith(interface, "wwan") || firstLine(base + "/type") == "512")
        return LinkKind::MobileBroadband;
    std::ifstream uevent(base + "/uevent");
    for (std::string line; std::getline(uevent, line);)
        if (line == "DEVTYPE=wwan")
            return LinkKind::MobileBroadband;
    return LinkKind::Wired;
}

bool isMetered(std::optional<Metered> verdict, LinkKind kind)
{
    if (verdict == Metered::Yes || verdict == Metered::GuessYes)
        return true;
    if (verdict == Metered::No || verdict == Metered::GuessNo)
        return false;
    return kind == LinkKind::MobileBroadband;
}

} // namespace net
