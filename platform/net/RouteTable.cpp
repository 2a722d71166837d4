/*
 * Finds the interface of the default route to use: IPv4 first, then IPv6, from the text of the
 * kernel's route tables. Each line is split into whitespace fields. A row counts when its
 * destination is all zeros (mask or prefix length zero too), its interface is not loopback, and
 * its hex flags say up and not reject. Among those rows the lowest metric wins.
 */
#include "platform/net/RouteTable.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include <net/route.h>

namespace net {

namespace {

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; in >> field;)
        out.push_back(field);
    return out;
}

// False for empty text, overflow (ERANGE) or any trailing non-hex character; "0003" gives 3.
bool parseHex(const std::string& text, unsigned long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 16);
    return errno == 0 && end && *end == '\0';
}

bool usableDefaultRoute(const std::string& iface, const std::string& flagsText)
{
    unsigned long flags = 0;
    if (iface == "lo" || !parseHex(flagsText, flags))
        return false;
    return (flags & RTF_UP) && !(flags & RTF_REJECT);
}

// Lowest metric wins among the usable default routes of one table.
struct Candidate {
    std::optional<std::string> iface;
    unsigned long metric = std::numeric_limits<unsigned long>::max();
    void offer(const std::string& name, unsigned long m)
    {
        // The first usable row always wins, because iface is still empty; on an equal metric the
        // earlier row stays.
        if (!iface || m < metric) {
            iface = name;
            metric = m;
        }
    }
};

std::optional<std::string> ipv4Default(std::string_view table)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    Candidate best;
    std::istringstream in{std::string(table)};
    std::string line;
    // Only the IPv4 table begins with a header; the IPv6 table has none.
    std::getline(in, line);   // header
    while (std::getline(in, line)) {
        auto f = fields(line);
        unsigned long metric = 0;
        if (f.size() < 8 || f[1] != "00000000" || f[7] != "00000000" || !usableDefaultRoute(f[0], f[3]))
            continue;
        // The IPv4 metric is decimal, and unparsable text counts as 0. The IPv6 metric below is
        // hex.
        metric = std::strtoul(f[6].c_str(), nullptr, 10);
        best.offer(f[0], metric);
    }
    return best.iface;
}

std::optional<std::string> ipv6Default(std::string_view table)
{
    // dest plen src splen nexthop metric refcnt use flags iface (no header)
    static const std::string kAnyAddress(32, '0');
    Candidate best;
    std::istringstream in{std::string(table)};
    for (std::string line; std::getline(in, line);) {
        auto f = fields(line);
        unsigned long metric = 0;
        // kAnyAddress is the all-zero address "::" written as 32 hex digits. Flags sit in field 8
        // and the interface in field 9.
        if (f.size() < 10 || f[0] != kAnyAddress || f[1] != "00" || !usableDefaultRoute(f[9], f[8])
            || !parseHex(f[5], metric))
            continue;
        best.offer(f[9], metric);
    }
    return best.iface;
}

std::string readFile(const char* path)
{
    std::ifstream in(path);
    std::ostringstream text;
    // An unreadable file yields empty text, so that table offers no route.
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::optional<std::string> defaultRouteInterface(std::string_view ipv4RouteTable, std::string_view ipv6RouteTable)
{
    // IPv6 is consulted only when no usable IPv4 default route exists.
    if (auto iface = ipv4Default(ipv4RouteTable))
        return iface;
    return ipv6Default(ipv6RouteTable);
}

std::optional<std::string> systemDefaultRouteInterface()
{
    return defaultRouteInterface(readFile("/proc/net/route"), readFile("/proc/net/ipv6_route"));
}

} // namespace net
