/*
 * Checks how the program decides whether a network link is metered. isMetered gives
 * NetworkManager's verdict first and falls back to the kind of link only when there is no clear
 * verdict. linkKindOf reads the link kind from a folder laid out like the kernel's per-interface
 * folders. networkManagerMetered reads the Metered property over D-Bus, and the test serves that
 * property itself on the private bus. Each test prepares its own inputs, so they need no order
 * among themselves.
 */
#include "platform/foundation/BusLoop.h"
#include "platform/foundation/Files.h"
#include "platform/net/MeteredNetwork.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using net::LinkKind;
using net::Metered;

namespace {

// Yes and GuessYes make any link metered, and No and GuessNo make even mobile broadband unmetered.
// Only Unknown, or no NetworkManager at all, lets the kind decide, and then only MobileBroadband
// counts as metered.
TEST(MeteredNetworkTest, NetworkManagersVerdictFirstThenTheKindOfLink)
{
    struct Case {
        std::optional<Metered> verdict;   // nothing: no NetworkManager
        LinkKind kind;
        bool metered;
    };
    const std::vector<Case> cases = {
        {Metered::Yes, LinkKind::Wired, true},
        {Metered::GuessYes, LinkKind::Wireless, true},
        {Metered::No, LinkKind::MobileBroadband, false},
        {Metered::GuessNo, LinkKind::MobileBroadband, false},
        {Metered::GuessNo, LinkKind::Wired, false},
        {Metered::Unknown, LinkKind::Wired, false},
        {Metered::Unknown, LinkKind::MobileBroadband, true},
        {std::nullopt, LinkKind::Wired, false},
        {std::nullopt, LinkKind::Wireless, false},
        {std::nullopt, LinkKind::MobileBroadband, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Tags each failure with the index of its case, so a broken row can be found in the table.
        SCOPED_TRACE(i);
        EXPECT_EQ(net::isMetered(cases[i].verdict, cases[i].kind), cases[i].metered);
    }
}

class LinkKindTest : public testsupport::SandboxTest {};

TEST_F(LinkKindTest, TellsWirelessAndMobileBroadbandFromWiredLinks)
{
    // Stands in for the kernel's per-interface folder: each link is a subfolder holding the one
    // entry that marks its kind.
    const std::string sys = scratchFolder("zelvo-sys-net");
    // Creates the link's folder, then writes the single entry file in it when an entry name is
    // given.
    auto make = [&](const std::string& name, const std::string& entry, const std::string& text) {
        ASSERT_TRUE(foundation::Files::createDirectory(sys + "/" + name));
        if (!entry.empty()) {
            ASSERT_TRUE(foundation::Files::writeFileAtomically(sys + "/" + name + "/" + entry, text));
        }
    };
    make("eth0", "type", "1\n");
    // The test expects a wireless link whether the marker file is wireless or phy80211, even when
    // that file is empty.
    make("wlan0", "wireless", "");
    make("wlp3s0", "phy80211", "");
    // Here the uevent file decides: a DEVTYPE=wwan line makes mobile broadband, while enp0s31f6's
    // uevent has no DEVTYPE line and is expected to be wired.
    make("wwp0s20u4", "uevent", "DEVTYPE=wwan\nINTERFACE=wwp0s20u4\n");
    make("ppp0", "type", "512\n");
    make("usb0", "type", "512\n");
    make("enp0s31f6", "uevent", "INTERFACE=enp0s31f6\n");
    // Links without a folder (missing0), or named with a parent step (../wlan0), fall back to
    // Wired, the same answer as an ordinary wired link.
    const std::vector<std::pair<std::string, LinkKind>> cases = {
        {"eth0", LinkKind::Wired},           {"wlan0", LinkKind::Wireless},
        {"wlp3s0", LinkKind::Wireless},      {"wwp0s20u4", LinkKind::MobileBroadband},
        {"ppp0", LinkKind::MobileBroadband}, {"usb0", LinkKind::MobileBroadband},
        {"enp0s31f6", LinkKind::Wired},      {"missing0", LinkKind::Wired},
        {"../wlan0", LinkKind::Wired},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(net::linkKindOf(name, sys), kind) << name;
}

// NetworkManager's Metered property, served on the private bus.
class NetworkManagerMeteredTest : public testsupport::PrivateBusTest {
protected:
    // Releases things in the reverse order of serveNetworkManager: the bus loop, then the vtable
    // slot, then the base fixture's private bus. A test that never served leaves slot_ null, and
    // sd_bus_slot_unref accepts null.
    void TearDown() override
    {
        manager_.reset();
        sd_bus_slot_unref(slot_);
        PrivateBusTest::TearDown();
    }

    // Registers the vtable with this fixture as userdata, so getMetered can reach `metered`. It
    // then claims NetworkManager's well-known name and hands the connection to a BusLoop that
    // answers calls. The ASSERTs leave only this helper, so the caller goes on after a failure.
    void serveNetworkManager()
    {
        sd_bus* bus = nullptr;
        ASSERT_GE(sd_bus_open_user(&bus), 0);
        ASSERT_GE(sd_bus_add_object_vtable(bus, &slot_, "/org/freedesktop/NetworkManager",
                                           "org.freedesktop.NetworkManager", kVtable, this),
                  0);
        ASSERT_GE(sd_bus_request_name(bus, "org.freedesktop.NetworkManager", 0), 0);
        manager_ = foundation::BusLoop::start(bus);
        ASSERT_TRUE(manager_);
    }

    // Atomic because the test writes it while the bus loop's property handler may read it.
    std::atomic<std::uint32_t> metered{0};

private:
    static int getMetered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                          sd_bus_error*)
    {
        auto* self = static_cast<NetworkManagerMeteredTest*>(userdata);
        // Sends the current value as a D-Bus uint32. A negative result from the append goes back
        // to sd-bus as the call's error.
        return sd_bus_message_append(reply, "u", self->metered.load());
    }
    // A single read-only property, Metered, of D-Bus type u, read through getMetered.
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Metered", "u", &NetworkManagerMeteredTest::getMetered, 0, 0),
        SD_BUS_VTABLE_END,
    };

    sd_bus_slot* slot_ = nullptr;
    std::unique_ptr<foundation::BusLoop> manager_;
};

TEST_F(NetworkManagerMeteredTest, ReadsTheVerdictOfNetworkManagerWhenItRuns)
{
    // With nobody owning the name, the call gives no verdict rather than Unknown.
    EXPECT_EQ(net::networkManagerMetered(), std::nullopt);   // nobody owns its name yet
    serveNetworkManager();
    // Values 0 to 4 map one to one onto the enum. A value outside that range, such as 9, is
    // expected to read as Unknown.
    const std::vector<std::pair<std::uint32_t, Metered>> cases = {
        {0, Metered::Unknown}, {1, Metered::Yes}, {2, Metered::No}, {3, Metered::GuessYes},
        {4, Metered::GuessNo}, {9, Metered::Unknown},
    };
    for (const auto& [value, verdict] : cases) {
        // Each call must read the property again, because it changes between iterations; a cached
        // answer would fail the second case.
        metered = value;
        EXPECT_EQ(net::networkManagerMetered(), verdict) << value;
    }
}

TEST(MeteredNetworkWithoutBusTest, NoSystemBusMeansNoVerdict)
{
    // Points the system bus at a socket path that does not exist, so connecting fails. The
    // expected result is a missing verdict rather than an error. EXPECT_EQ does not return early,
    // so the variable is always unset afterwards.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-system-bus", 1);
    EXPECT_EQ(net::networkManagerMetered(), std::nullopt);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
