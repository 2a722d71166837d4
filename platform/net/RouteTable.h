#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

// The interface of the default route, taken from the text of /proc/net/route
// and /proc/net/ipv6_route (IPv4 first). Routes that are down, rejecting or
// on the loopback interface do not count. nullopt when there is none.
std::optional<std::string> defaultRouteInterface(std::string_view ipv4RouteTable, std::string_view ipv6RouteTable);

// The same, read from this machine's route tables now.
std::optional<std::string> systemDefaultRouteInterface();

} // namespace net
