/*
 * Drives the MPRIS adapter end to end over a D-Bus session bus. The fixture starts an adapter that
 * follows the shared now-playing center, opens a separate sd-bus client connection, and installs a
 * Receiver on the shared remote command center. Tests change the now-playing info and read the
 * adapter's properties and signals back through the client, or call its player methods and check
 * which remote-control subtypes reach the Receiver. Now-playing info is cleared before the adapter
 * starts and again after it is destroyed, so each test begins with nothing loaded. One test
 * outside the fixture checks that no adapter is made when no bus can be reached.
 */
#include "platform/media/MprisAdapter.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/RemoteControl.h"
#include "platform/ui/Application.h"
#include "tests/support/PrivateDaemons.h"
#include "tests/support/SandboxFixture.h"

#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

using media::RemoteControlSubtype;

namespace {

// Object path and player interface the adapter serves; every property read and method call below
// targets this pair.
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// Records each delivered event. received and positions grow together, so index i of both describes
// the same event.
struct Receiver : media::RemoteControlReceiver {
    void remoteControlReceivedWithEvent(const media::RemoteControlEvent& event) override
    {
        received.push_back(event.subtype);
        positions.push_back(event.position);
    }
    std::vector<RemoteControlSubtype> received;
    std::vector<double> positions;
};

// One metadata value as the test reads it back.
struct Entry {
    // Only one field is filled per entry, chosen by the variant's type in metadata(): text for s
    // and o, list for as, number for x; any other type leaves all three at their defaults.
    std::string text;
    std::vector<std::string> list;
    std::int64_t number = 0;
};

// Restores an environment variable when the test ends.
class EnvOverride {
public:
    // Saves the current value, if any, before replacing it; a null value unsets the variable
    // instead of setting it empty. The name pointer is kept, not copied, so it must outlive the
    // object, as the string literals used here do.
    EnvOverride(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if it had none before.
    ~EnvOverride()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

// Runs only on a private session bus: the one made for the test run
// (`dbus-run-session` with ZELVO_TEST_PRIVATE_BUS=1, the
// MprisOnPrivateSessionBus test) or one the test starts itself, never on
// the bus of a desktop the tests happen to run in.
class MprisAdapterTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // A bus is started here unless both the private-bus flag and a bus address are already in
        // the environment; if it cannot start, the test is skipped rather than failed.
        if (!std::getenv("ZELVO_TEST_PRIVATE_BUS") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            std::string why;
            privateBus = testsupport::PrivateSessionBus::start(&why);
            if (!privateBus)
                GTEST_SKIP() << "needs a private session bus: " << why;
        }
        // Cleared before the adapter starts so it comes up with nothing loaded, as the first test
        // expects: Stopped and the NoTrack id.
        media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
        media::MprisAdapter::Options options;
        // With this suffix the adapter's bus name is org.mpris.MediaPlayer2.zelvotest; a second
        // adapter with the same suffix gets an instance name instead.
        options.busNameSuffix = "zelvotest";
        adapter = media::MprisAdapter::startOnSessionBus(options);
        ASSERT_TRUE(adapter);
        // sd_bus_open_user connects to the session bus the environment names, the same one the
        // adapter joined, so the client can reach it by bus name.
        ASSERT_GE(sd_bus_open_user(&client), 0);
        receiver = std::make_shared<Receiver>();
        media::RemoteCommandCenter::shared().setReceiver(receiver);
        ui::Application::shared().beginReceivingRemoteControlEvents();
    }

    void TearDown() override
    {
        // Events are turned off and the receiver removed first; the client and adapter are closed
        // before privateBus, which they are connected to, is dropped.
        ui::Application::shared().endReceivingRemoteControlEvents();
        media::RemoteCommandCenter::shared().setReceiver({});
        if (client)
            sd_bus_flush_close_unref(client);
        adapter = nullptr;
        // Cleared again after the adapter is gone so the next test's adapter starts from nothing.
        media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
        privateBus = nullptr;
        SandboxTest::TearDown();
    }

    // sd_bus_get_property_string allocates the result, so it is copied into a std::string and
    // freed here. A failed read records a test failure and yields an empty string.
    std::string textProperty(const char* interface, const char* name)
    {
        char* value = nullptr;
        sd_bus_error error{};
        EXPECT_GE(sd_bus_get_property_string(client, adapter->busName().c_str(), kPath, interface, name, &error,
                                             &value),
                  0)
            << name << ": " << (error.message ? error.message : "");
        sd_bus_error_free(&error);
        std::string text = value ? value : "";
        free(value);
        return text;
    }

    // Reads one basic-typed property of the player interface. type is the D-Bus type letter, and T
    // must match what sd-bus writes for it (int for b, std::int64_t for x). A failed read yields a
    // value-initialized T.
    template <class T>
    T basicProperty(const char* name, char type)
    {
        T value{};
        sd_bus_error error{};
        const char signature[] = {type, 0};
        EXPECT_GE(sd_bus_get_property_trivial(client, adapter->busName().c_str(), kPath, kPlayer, name, &error, type,
                                              &value),
                  0)
            << name;
        sd_bus_error_free(&error);
        (void)signature;
        return value;
    }
    // sd-bus reads D-Bus booleans as int, hence the int read and the comparison with zero.
    bool flag(const char* name) { return basicProperty<int>(name, 'b') != 0; }

    // Reads Metadata as an a{sv} dictionary and keeps only the value types the tests compare. On
    // failure an empty map is returned, so any later lookup through operator[] finds a default
    // Entry.
    std::map<std::string, Entry> metadata()
    {
        std::map<std::string, Entry> entries;
        sd_bus_message* reply = nullptr;
        sd_bus_error error{};
        if (sd_bus_get_property(client, adapter->busName().c_str(), kPath, kPlayer, "Metadata", &error, &reply,
                                "a{sv}")
            < 0) {
            ADD_FAILURE() << "Metadata: " << (error.message ? error.message : "");
            sd_bus_error_free(&error);
            return entries;
        }
        sd_bus_message_enter_container(reply, 'a', "{sv}");
        // Each pass reads one dict entry: its key, then its variant, whose contained type is
        // peeked before entering it.
        while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
            const char* key = nullptr;
            sd_bus_message_read(reply, "s", &key);
            const char* contents = nullptr;
            sd_bus_message_peek_type(reply, nullptr, &contents);
            Entry entry;
            sd_bus_message_enter_container(reply, 'v', contents);
            const std::string type = contents;
            if (type == "s" || type == "o") {
                const char* text = nullptr;
                sd_bus_message_read(reply, type.c_str(), &text);
                entry.text = text;
            } else if (type == "x") {
                sd_bus_message_read(reply, "x", &entry.number);
            } else if (type == "as") {
                char** list = nullptr;
                sd_bus_message_read_strv(reply, &list);
                for (char** item = list; item && *item; ++item) {
                    entry.list.emplace_back(*item);
                    free(*item);
                }
                free(list);
            } else {
                // Other variant types are skipped so the reader stays aligned for the next entry.
                sd_bus_message_skip(reply, contents);
            }
            // Two exits: first the variant, then the dict entry.
            sd_bus_message_exit_container(reply);
            sd_bus_message_exit_container(reply);
            // key points into reply, so it is copied into the map's string before the message is
            // released below.
            entries[key] = entry;
        }
        sd_bus_message_unref(reply);
        return entries;
    }

    // Calls a player method with no arguments; a failed call is a non-fatal test failure that
    // carries the bus error's message.
    void call(const char* method)
    {
        sd_bus_error error{};
        EXPECT_GE(sd_bus_call_method(client, adapter->busName().c_str(), kPath, kPlayer, method, &error, nullptr, ""), 0)
            << method << ": " << (error.message ? error.message : "");
        sd_bus_error_free(&error);
    }

    // Builds a now-playing dictionary at 10.5 s of a 245 s item, with artwork whose path contains
    // spaces. Tests pass rate 1 for playing and 0.000001 for paused, so the adapter is expected to
    // read a rate that small as paused.
    static foundation::Dictionary playing(double rate)
    {
        return {
            {media::kMediaItemPropertyTitle, "Warm Up"},
            {media::kMediaItemPropertyArtist, "The Band"},
            {media::kMediaItemPropertyPlaybackDuration, 245},
            {media::kNowPlayingInfoPropertyPlaybackRate, rate},
            {media::kNowPlayingInfoPropertyElapsedPlaybackTime, 10.5},
            {media::kMediaItemPropertyArtwork,
             std::make_shared<media::MediaItemArtwork>(nullptr, "/data/Release 7/cover art")},
        };
    }

    // Null when the environment already provides the private bus.
    std::unique_ptr<testsupport::PrivateSessionBus> privateBus;
    std::unique_ptr<media::MprisAdapter> adapter;
    sd_bus* client = nullptr;
    std::shared_ptr<Receiver> receiver;
};

TEST_F(MprisAdapterTest, ThePlayerIsOnTheBusWithNothingLoaded)
{
    // With nothing loaded the player is expected to report Stopped, the NoTrack id, and no title,
    // play, next or seek, while CanControl stays true.
    EXPECT_EQ(adapter->busName(), "org.mpris.MediaPlayer2.zelvotest");
    EXPECT_EQ(textProperty("org.mpris.MediaPlayer2", "Identity"), "Zelvo");
    EXPECT_EQ(textProperty(kPlayer, "PlaybackStatus"), "Stopped");
    auto meta = metadata();
    EXPECT_EQ(meta["mpris:trackid"].text, "/org/mpris/MediaPlayer2/TrackList/NoTrack");
    EXPECT_FALSE(meta.contains("xesam:title"));
    EXPECT_FALSE(flag("CanPlay"));
    EXPECT_FALSE(flag("CanGoNext"));
    EXPECT_FALSE(flag("CanSeek"));
    EXPECT_TRUE(flag("CanControl"));

    // A second player of the same name gets an instance name of its own.
    media::MprisAdapter::Options options;
    options.busNameSuffix = "zelvotest";
    // This adapter does not follow the now-playing center, so only its bus name matters here.
    options.followNowPlayingCenter = false;
    auto second = media::MprisAdapter::startOnSessionBus(options);
    ASSERT_TRUE(second);
    // rfind(prefix, 0) == 0 is a starts-with check; whatever follows the instance prefix is not
    // checked.
    EXPECT_EQ(second->busName().rfind("org.mpris.MediaPlayer2.zelvotest.instance", 0), 0u) << second->busName();
}

TEST_F(MprisAdapterTest, TheNowPlayingInformationBecomesMetadataAndStatus)
{
    auto& center = media::NowPlayingInfoCenter::defaultCenter();
    center.setNowPlayingInfo(playing(1));
    auto meta = metadata();
    EXPECT_EQ(meta["xesam:title"].text, "Warm Up");
    EXPECT_EQ(meta["xesam:artist"].list, std::vector<std::string>{"The Band"});
    // The 245 s duration becomes 245000000 because MPRIS lengths are in microseconds.
    EXPECT_EQ(meta["mpris:length"].number, 245000000);
    // The artwork path becomes a file URL with each space escaped as %20.
    EXPECT_EQ(meta["mpris:artUrl"].text, "file:///data/Release%207/cover%20art");
    const std::string trackId = meta["mpris:trackid"].text;
    // A generated id under the adapter's track path; only its prefix is checked, and it is kept to
    // compare with later ids.
    EXPECT_EQ(trackId.rfind("/com/pranvel/zelvo/Track/", 0), 0u) << trackId;
    EXPECT_EQ(textProperty(kPlayer, "PlaybackStatus"), "Playing");
    // At least 10500000 µs rather than exactly: while playing, the reported position may already
    // have moved on from the 10.5 s that was set.
    EXPECT_GE(basicProperty<std::int64_t>("Position", 'x'), 10500000);
    EXPECT_TRUE(flag("CanPlay"));
    EXPECT_TRUE(flag("CanGoPrevious"));

    // Paused: the same track; only the status changes.
    center.setNowPlayingInfo(playing(0.000001));
    EXPECT_EQ(textProperty(kPlayer, "PlaybackStatus"), "Paused");
    EXPECT_EQ(metadata()["mpris:trackid"].text, trackId);
    // Here equality is exact: at the paused rate nothing is added to the 10.5 s.
    EXPECT_EQ(basicProperty<std::int64_t>("Position", 'x'), 10500000) << "a paused position stands still";

    // Without a title, artist or length those keys are left out.
    center.setNowPlayingInfo(foundation::Dictionary{{media::kNowPlayingInfoPropertyPlaybackRate, 1}});
    meta = metadata();
    EXPECT_FALSE(meta.contains("xesam:title"));
    EXPECT_FALSE(meta.contains("xesam:artist"));
    EXPECT_FALSE(meta.contains("mpris:length"));
    EXPECT_FALSE(meta.contains("mpris:artUrl"));
    EXPECT_NE(meta["mpris:trackid"].text, trackId) << "another item";

    center.setNowPlayingInfo(std::nullopt);
    EXPECT_EQ(textProperty(kPlayer, "PlaybackStatus"), "Stopped");

    // Played again after a stop, the item has the id it had; an item with a
    // persistent id is named by it.
    center.setNowPlayingInfo(playing(1));
    EXPECT_EQ(metadata()["mpris:trackid"].text, trackId);
    auto identified = playing(1);
    identified[media::kMediaItemPropertyPersistentID] = 133;
    center.setNowPlayingInfo(identified);
    // Persistent id 133 replaces the generated tail, giving the track path followed by 133.
    EXPECT_EQ(metadata()["mpris:trackid"].text, "/com/pranvel/zelvo/Track/133");
}

TEST_F(MprisAdapterTest, ListenersHearWhatChanged)
{
    std::vector<std::string> changed;
    sd_bus_slot* slot = nullptr;
    // Handles PropertiesChanged by reading the interface name and then appending every key of the
    // changed-properties dictionary to the vector passed as userdata. Values are skipped, and the
    // invalidated list is not read.
    auto handler = [](sd_bus_message* message, void* userdata, sd_bus_error*) -> int {
        auto& names = *static_cast<std::vector<std::string>*>(userdata);
        const char* interface = nullptr;
        sd_bus_message_read(message, "s", &interface);
        sd_bus_message_enter_container(message, 'a', "{sv}");
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* name = nullptr;
            sd_bus_message_read(message, "s", &name);
            names.emplace_back(name);
            sd_bus_message_skip(message, "v");
            sd_bus_message_exit_container(message);
        }
        return 0;
    };
    ASSERT_GE(sd_bus_match_signal(client, &slot, adapter->busName().c_str(), kPath,
                                  "org.freedesktop.DBus.Properties", "PropertiesChanged", handler, &changed),
              0);
    // Polls for up to 5 s until name appears among the collected keys. sd_bus_process dispatches
    // one queued message per call and returns a positive value when it did so, so it is repeated;
    // otherwise sd_bus_wait blocks up to 100000 µs, 0.1 s, for more input.
    auto waitFor = [&](const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& seen : changed)
                if (seen == name)
                    return true;
            if (sd_bus_process(client, nullptr) > 0)
                continue;
            sd_bus_wait(client, 100000);
        }
        return false;
    };
    auto& center = media::NowPlayingInfoCenter::defaultCenter();
    center.setNowPlayingInfo(playing(1));
    EXPECT_TRUE(waitFor("Metadata"));
    EXPECT_TRUE(waitFor("PlaybackStatus"));
    EXPECT_TRUE(waitFor("CanPlay"));
    // Cleared so the next check sees only what the pause changes: the status, and not the metadata
    // or capability flags.
    changed.clear();
    center.setNowPlayingInfo(playing(0.000001));
    EXPECT_TRUE(waitFor("PlaybackStatus"));
    EXPECT_EQ(changed, std::vector<std::string>{"PlaybackStatus"}) << "the track stayed";
    sd_bus_slot_unref(slot);
}

TEST_F(MprisAdapterTest, PositionIsReadWithEverythingElseAndSeeksAreSignalled)
{
    std::vector<std::int64_t> seeked;
    sd_bus_slot* slot = nullptr;
    // Seeked carries one int64 position in microseconds; -1 remains if the read fails.
    auto handler = [](sd_bus_message* message, void* userdata, sd_bus_error*) -> int {
        std::int64_t position = -1;
        sd_bus_message_read(message, "x", &position);
        static_cast<std::vector<std::int64_t>*>(userdata)->push_back(position);
        return 0;
    };
    ASSERT_GE(sd_bus_match_signal(client, &slot, adapter->busName().c_str(), kPath, kPlayer, "Seeked", handler,
                                  &seeked),
              0);
    auto& center = media::NowPlayingInfoCenter::defaultCenter();
    center.setNowPlayingInfo(playing(0.000001));

    // All the player's properties at once, as the desktop's tools ask.
    sd_bus_message* reply = nullptr;
    // Properties.GetAll returns every player property in one a{sv}; Position is unpacked from its
    // variant and the rest are skipped.
    ASSERT_GE(sd_bus_call_method(client, adapter->busName().c_str(), kPath, "org.freedesktop.DBus.Properties",
                                 "GetAll", nullptr, &reply, "s", kPlayer),
              0);
    std::map<std::string, std::int64_t> positions;
    std::vector<std::string> names;
    sd_bus_message_enter_container(reply, 'a', "{sv}");
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* name = nullptr;
        sd_bus_message_read(reply, "s", &name);
        names.emplace_back(name);
        if (std::string(name) == "Position") {
            sd_bus_message_enter_container(reply, 'v', "x");
            sd_bus_message_read(reply, "x", &positions[name]);
            sd_bus_message_exit_container(reply);
        } else {
            sd_bus_message_skip(reply, "v");
        }
        sd_bus_message_exit_container(reply);
    }
    sd_bus_message_unref(reply);
    ASSERT_TRUE(positions.contains("Position")) << ::testing::PrintToString(names);
    // Paused at 10.5 s, so the position is 10500000 µs.
    EXPECT_EQ(positions["Position"], 10500000);

    // A seek by the user, however short the jump, is signalled with the new
    // position; the position read afterwards is the new one.
    auto moved = playing(0.000001);
    // 11.0 s is only 0.5 s past the previous 10.5 s.
    moved[media::kNowPlayingInfoPropertyElapsedPlaybackTime] = 11.0;
    // true is passed only for this update, the one from which the test expects a Seeked signal.
    center.setNowPlayingInfo(moved, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The same poll as in ListenersHearWhatChanged: process queued messages, otherwise wait up to
    // 0.1 s, until Seeked arrives or 5 s pass.
    while (seeked.empty() && std::chrono::steady_clock::now() < deadline) {
        if (sd_bus_process(client, nullptr) > 0)
            continue;
        sd_bus_wait(client, 100000);
    }
    // 11.0 s becomes 11000000 µs, both in the signal and in the later read.
    EXPECT_EQ(seeked, std::vector<std::int64_t>{11000000});
    EXPECT_EQ(basicProperty<std::int64_t>("Position", 'x'), 11000000);
    sd_bus_slot_unref(slot);
}

TEST_F(MprisAdapterTest, MethodsBecomeRemoteCommands)
{
    auto& center = media::NowPlayingInfoCenter::defaultCenter();
    center.setNowPlayingInfo(playing(1));
    call("Play");   // already playing: nothing
    call("Pause");
    call("PlayPause");
    call("Next");
    call("Previous");
    call("Stop");
    // Six calls but five events expected, because the first Play is dropped while the item is
    // already playing. runUntil waits for five deliveries, and runUntilIdle then lets anything
    // further arrive, so an extra event would show up in the comparison.
    ASSERT_TRUE(runUntil([&] { return receiver->received.size() >= 5; }));
    runUntilIdle();
    EXPECT_EQ(receiver->received,
              (std::vector<RemoteControlSubtype>{RemoteControlSubtype::Pause, RemoteControlSubtype::TogglePlayPause,
                                                 RemoteControlSubtype::NextTrack, RemoteControlSubtype::PreviousTrack,
                                                 RemoteControlSubtype::Stop}));

    receiver->received.clear();
    // Now paused: Pause is dropped and only Play comes through.
    center.setNowPlayingInfo(playing(0.000001));
    call("Pause");   // already paused: nothing
    call("Play");
    ASSERT_TRUE(runUntil([&] { return !receiver->received.empty(); }));
    runUntilIdle();
    EXPECT_EQ(receiver->received, std::vector<RemoteControlSubtype>{RemoteControlSubtype::Play});
}

// Seek moves from where the item stands (not before its start; past its end
// is the next track), SetPosition to a place in the item it names; both
// become the player's ChangePlaybackPosition. Nothing loaded: nothing asked.
TEST_F(MprisAdapterTest, SeekAndSetPositionAskThePlayerToMove)
{
    auto& center = media::NowPlayingInfoCenter::defaultCenter();
    // Seek takes a signed offset in microseconds; SetPosition takes a track object path and an
    // absolute position in microseconds.
    auto seek = [&](std::int64_t offset) {
        EXPECT_GE(sd_bus_call_method(client, adapter->busName().c_str(), kPath, kPlayer, "Seek", nullptr, nullptr,
                                     "x", offset),
                  0);
    };
    auto setPosition = [&](const std::string& track, std::int64_t position) {
        EXPECT_GE(sd_bus_call_method(client, adapter->busName().c_str(), kPath, kPlayer, "SetPosition", nullptr,
                                     nullptr, "ox", track.c_str(), position),
                  0);
    };
    // Asked before anything is loaded, so no command may reach the Receiver.
    seek(5000000);
    runUntilIdle();
    EXPECT_TRUE(receiver->received.empty()) << "nothing loaded";
    EXPECT_FALSE(flag("CanSeek"));

    center.setNowPlayingInfo(playing(0.000001));   // paused at 10.5 s of 245 s
    EXPECT_TRUE(flag("CanSeek"));
    const std::string track = metadata()["mpris:trackid"].text;
    // Paused at 10.5 s of 245 s: +5 s gives 15.5, -0.5 s gives 10.0, -60 s clamps to 0, and +240 s
    // would land at 250.5, past the end, so it becomes NextTrack. SetPosition takes 200000000 µs
    // as 200 s and 245000000 as exactly the end, but ignores a track id other than the current
    // one, -1, and one microsecond past the end.
    const auto kMove = RemoteControlSubtype::ChangePlaybackPosition;
    const struct {
        const char* what;
        std::function<void()> call;
        std::optional<RemoteControlSubtype> want;
        double position;
    } cases[] = {
        {"seek forward", [&] { seek(5000000); }, kMove, 15.5},
        {"seek back", [&] { seek(-500000); }, kMove, 10.0},
        {"seek before the start", [&] { seek(-60000000); }, kMove, 0},
        {"seek past the end", [&] { seek(240000000); }, RemoteControlSubtype::NextTrack, 0},
        {"set a position", [&] { setPosition(track, 200000000); }, kMove, 200},
        {"set the end", [&] { setPosition(track, 245000000); }, kMove, 245},
        {"set a position in another track", [&] { setPosition("/com/pranvel/zelvo/Track/9", 1000000); }, {}, 0},
        {"set a position before the start", [&] { setPosition(track, -1); }, {}, 0},
        {"set a position past the end", [&] { setPosition(track, 245000001); }, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both vectors are cleared so positions[0] belongs to this case's event.
        receiver->received.clear();
        receiver->positions.clear();
        c.call();
        runUntilIdle();   // posted before the call was answered
        // An empty want means the call must deliver nothing at all.
        if (!c.want) {
            EXPECT_TRUE(receiver->received.empty());
            continue;
        }
        ASSERT_EQ(receiver->received, std::vector<RemoteControlSubtype>{*c.want});
        if (*c.want == kMove) {
            // Positions arrive in seconds and are compared within 1e-6.
            EXPECT_NEAR(receiver->positions[0], c.position, 1e-6);
        }
    }
}

// Runs everywhere: with no session bus to reach there is no adapter, and
// nothing fails.
TEST(MprisWithoutBus, NoBusNoAdapter)
{
    // An empty temporary directory used as the runtime directory, so no bus socket can be found
    // there.
    const std::string empty = testsupport::makeTempDir("zelvo-runtime");
    {
        // First case: an address naming a socket path that does not exist.
        EnvOverride address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelvo-bus");
        EnvOverride runtime("XDG_RUNTIME_DIR", empty.c_str());
        // Expects an empty pointer rather than a failure or a crash.
        EXPECT_FALSE(media::MprisAdapter::startOnSessionBus());
    }
    {
        // Second case: no address at all, so sd-bus looks for the user bus in the runtime
        // directory, which is empty.
        EnvOverride address("DBUS_SESSION_BUS_ADDRESS", nullptr);
        EnvOverride runtime("XDG_RUNTIME_DIR", empty.c_str());
        EXPECT_FALSE(media::MprisAdapter::startOnSessionBus());
    }
    testsupport::removeTree(empty);
}
