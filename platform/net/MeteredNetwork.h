#pragma once

#include <optional>
#include <string>

namespace net {

// Whether the connection to the internet costs by the byte (a mobile data
// plan): what the reachability monitors report as "not on Wi-Fi".

// NetworkManager's own verdict on its primary connection (its "Metered"
// property; the numbers are its own).
enum class Metered { Unknown = 0, Yes = 1, No = 2, GuessYes = 3, GuessNo = 4 };

// What an interface is, from /sys/class/net/<name> (or `sysRoot`/<name>).
enum class LinkKind { Wired, Wireless, MobileBroadband };

// Asks NetworkManager over the system bus ($DBUS_SYSTEM_BUS_ADDRESS, else
// the standard one). Nothing when there is no system bus or no
// NetworkManager on it.
std::optional<Metered> networkManagerMetered();

// Wireless: a "wireless" or "phy80211" entry. Mobile broadband: a WWAN
// device (DEVTYPE=wwan), a point-to-point link (type 512), or a name that
// says so ("ppp...", "wwan..."). Anything else counts as wired.
LinkKind linkKindOf(const std::string& interface, const std::string& sysRoot = "/sys/class/net");

// The verdict: NetworkManager's when it knows (yes and guess-yes are
// metered, no and guess-no are not); else mobile broadband is metered and
// wired and wireless links are not.
bool isMetered(std::optional<Metered> verdict, LinkKind kind);

} // namespace net
