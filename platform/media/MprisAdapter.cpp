/*
 * Offers the process's now-playing state on the user's session bus as an MPRIS player, and turns
 * bus method calls into remote commands. On the main thread, publish turns a now-playing
 * dictionary into a State, decides under the mutex whether a Seeked signal is due, stores the
 * result and wakes the bus loop. On the bus thread, the loop calls announceChanges, which compares
 * the latest State with `sent` and emits PropertiesChanged and Seeked. Property getters and method
 * handlers read a snapshot copied under the same mutex. startOnSessionBus registers both
 * interfaces and owns a name before the loop starts, and only after that does it follow the
 * now-playing centre.
 */
#include "platform/media/MprisAdapter.h"

#include "platform/foundation/BusLoop.h"
#include "platform/foundation/Log.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/media/RemoteControl.h"

#include <systemd/sd-bus.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace media {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// Track ids are object paths under this prefix: a persistent id appends its number, and other
// items append "item" and a counter that starts at 1.
constexpr const char* kTrackPathPrefix = "/com/pranvel/zelvo/Track/";
// An elapsed time this far from where continuous playing would have taken
// it counts as a jump (a seek) and is announced with the Seeked signal.
constexpr double kSeekedThreshold = 1.0;

using SteadyClock = std::chrono::steady_clock;

// What the bus says about the player; published whole by the main thread.
struct State {
    // The MPRIS no-track path means nothing is loaded to loaded(); publishing no info leaves every
    // field at these defaults, so stopping returns to this state.
    std::string trackId = kNoTrack;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    // Rounded from the item's duration in seconds, so 215.4 s is stored as 215400000.
    std::optional<std::int64_t> lengthMicroseconds;
    std::optional<std::string> artUrl;
    std::string status = "Stopped";
    double elapsed = 0;   // seconds at `stamp`
    // Taken when publish default-constructs its State, so `elapsed` is pinned to the moment of
    // publishing.
    SteadyClock::time_point stamp = SteadyClock::now();

    bool loaded() const { return trackId != kNoTrack; }
    // Compares the same title, artist and length that key itemIds, and ignores the track id and
    // artwork.
    bool sameItem(const State& other) const
    {
        return title == other.title && artist == other.artist && lengthMicroseconds == other.lengthMicroseconds;
    }
    // announceChanges uses this to decide whether Metadata is listed as changed, so an artwork
    // change alone still counts.
    bool sameMetadata(const State& other) const
    {
        return trackId == other.trackId && sameItem(other) && artUrl == other.artUrl;
    }
    // Seconds into the item now.
    double position() const
    {
        // Only a Playing state runs on from its stamp. For example, 10 s published while Playing
        // and read 2.5 s later gives 12.5 s, clamped to 12 when the length is 12 s; Paused or
        // Stopped returns `elapsed` as is.
        double seconds = elapsed;
        if (status == "Playing")
            seconds += std::chrono::duration<double>(SteadyClock::now() - stamp).count();
        if (lengthMicroseconds)
            seconds = std::min(seconds, static_cast<double>(*lengthMicroseconds) / 1e6);
        return std::max(seconds, 0.0);
    }
};

std::string fileURL(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/'
                           || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // The high nibble is written first, then the low nibble.
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

} // namespace

// Shared by the main thread, which calls publish and owns itemIds, and the bus thread, which runs
// the vtable callbacks and announceChanges and owns `sent`. Only `state` and `seekedTo` pass
// between the threads, always under `mutex`.
struct MprisAdapter::Impl {
    Options options;
    sd_bus* bus = nullptr;   // served by `loop` once it runs
    // Slots of the two registered interfaces; unreffing them in the destructor takes the
    // interfaces off the object path.
    sd_bus_slot* rootSlot = nullptr;
    sd_bus_slot* playerSlot = nullptr;
    std::string busName;
    std::unique_ptr<foundation::BusLoop> loop;

    std::mutex mutex;
    State state;                              // guarded by mutex
    // The microsecond position for the next Seeked signal. publish sets it and announceChanges
    // takes and clears it, so several publishes between two wakes yield one Seeked with the latest
    // value.
    std::optional<std::int64_t> seekedTo;     // guarded by mutex
    // Main thread: the ids given to items without a persistent id, by
    // title, artist and length, so an item played again keeps its id.
    std::map<std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::int64_t>>,
             std::uint64_t>
        itemIds;

    // Starts as a default State, so the first announce reports only what differs from Stopped with
    // no track.
    State sent;   // bus thread: what listeners were last told

    // The loop is reset before the slots are unreffed, so no callback can run on the bus thread
    // while the interfaces are removed. The bus is closed here only when no loop ever took it
    // over.
    ~Impl()
    {
        // Read before the reset below, which empties `loop`.
        const bool served = loop != nullptr;
        loop.reset();   // stops the bus thread and closes the connection
        sd_bus_slot_unref(playerSlot);
        sd_bus_slot_unref(rootSlot);
        if (bus && !served)
            sd_bus_flush_close_unref(bus);
    }

    void wake() const
    {
        if (loop)
            loop->wake();
    }

    // Copies under the lock so callbacks work on one consistent State without holding the mutex
    // during bus calls.
    State snapshot()
    {
        std::lock_guard lock(mutex);
        return state;
    }

    void publish(const std::optional<foundation::Dictionary>& info, bool seeked)
    {
        // Built outside the lock from defaults; with no info it stays the Stopped, no-track state.
        State next;
        if (info) {
            auto text = [&](const char* key) -> std::optional<std::string> {
                auto it = info->find(key);
                return it != info->end() && it->second.isString() ? it->second.string() : std::nullopt;
            };
            next.title = text(kMediaItemPropertyTitle);
            next.artist = text(kMediaItemPropertyArtist);
            // A negative duration is clamped to 0 before conversion to microseconds.
            if (auto it = info->find(kMediaItemPropertyPlaybackDuration); it != info->end() && it->second.isNumber())
                next.lengthMicroseconds = std::llround(std::max(it->second.doubleValue(), 0.0) * 1e6);
            // Artwork gives a URL only when it converts to MediaItemArtwork and has a non-empty
            // path.
            if (auto it = info->find(kMediaItemPropertyArtwork); it != info->end()) {
                auto artwork = it->second.objectAs<MediaItemArtwork>();
                if (artwork && !artwork->path().empty())
                    next.artUrl = fileURL(artwork->path());
            }
            // The rate is taken as 1 when the key is absent, so an item without one counts as
            // Playing; rate 0 gives Paused and 0.5 gives Playing.
            double rate = 1.0;
            if (auto it = info->find(kNowPlayingInfoPropertyPlaybackRate); it != info->end())
                rate = it->second.doubleValue(1.0);
            next.status = rate >= 0.5 ? "Playing" : "Paused";
            if (auto it = info->find(kNowPlayingInfoPropertyElapsedPlaybackTime); it != info->end())
                next.elapsed = std::max(it->second.doubleValue(), 0.0);
            // Called last because it needs the title, artist and length already filled in.
            next.trackId = trackIdFor(*info, next);
        }
        {
            std::lock_guard lock(mutex);
            // A reference to the old state, read before the assignment below replaces it.
            const State& previous = state;
            if (info) {
                // Same item as before: Seeked is due when the caller says so, or when the new
                // elapsed time is more than a second from where the old state would now be. For
                // example, 30 s published while Playing and republished 2 s later at 32.4 s
                // differs by 0.4, so no Seeked; republished at 40 s, it differs by 8 and seekedTo
                // becomes 40000000.
                if (previous.loaded() && previous.trackId == next.trackId) {
                    if (seeked || std::fabs(next.elapsed - previous.position()) > kSeekedThreshold)
                        seekedTo = std::llround(next.elapsed * 1e6);
                } else if (seeked) {
                    seekedTo = std::llround(next.elapsed * 1e6);
                }
            }
            // Replaced whole, so readers on the bus thread never see a mix of old and new fields.
            state = next;
        }
        // Woken after the lock is released, so the bus thread can take it at once.
        wake();
    }

    // Main thread: the item's track id, the same every time it plays.
    std::string trackIdFor(const foundation::Dictionary& info, const State& item)
    {
        // A numeric persistent id is used directly; non-numeric ones fall through to the table.
        if (auto it = info.find(kMediaItemPropertyPersistentID); it != info.end() && it->second.isNumber())
            return kTrackPathPrefix + std::to_string(it->second.intValue());
        // try_emplace keeps an existing id, and size() + 1 numbers new keys in order of first
        // appearance. For example, A gives item1, B gives item2 and A again gives item1; entries
        // are never erased, so numbers are not reused.
        auto [found, added] =
            itemIds.try_emplace({item.title, item.artist, item.lengthMicroseconds}, itemIds.size() + 1);
        (void)added;
        return std::string(kTrackPathPrefix) + "item" + std::to_string(found->second);
    }

    // Bus thread: tells listeners what changed since they were last told.
    void announceChanges()
    {
        // State and seekedTo are taken together, and seekedTo is cleared, so each seek is
        // announced once.
        State now;
        std::optional<std::int64_t> seeked;
        {
            std::lock_guard lock(mutex);
            now = state;
            seeked = seekedTo;
            seekedTo.reset();
        }
        std::vector<std::string> changed;
        if (now.status != sent.status)
            changed.emplace_back("PlaybackStatus");
        if (!now.sameMetadata(sent))
            changed.emplace_back("Metadata");
        // The five Can* properties depend only on loaded(), so they are listed only when that
        // flips.
        if (now.loaded() != sent.loaded()) {
            for (const char* name : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
                changed.emplace_back(name);
        }
        // Updated before emitting, so the next announce compares against what is being sent now.
        sent = now;
        if (!changed.empty()) {
            // sd_bus_emit_properties_changed_strv takes a null-terminated char* array; the
            // pointers point into `changed`, which lives until the call returns.
            std::vector<char*> names;
            for (auto& name : changed)
                names.push_back(name.data());
            names.push_back(nullptr);
            sd_bus_emit_properties_changed_strv(bus, kObjectPath, kPlayerInterface, names.data());
        }
        // Emitted after PropertiesChanged, carrying the microsecond position that publish stored.
        if (seeked)
            sd_bus_emit_signal(bus, kObjectPath, kPlayerInterface, "Seeked", "x", static_cast<std::int64_t>(*seeked));
    }

    // --- bus thread callbacks ---

    static Impl& from(void* userdata) { return *static_cast<Impl*>(userdata); }

    // Handles all six playback methods by member name, using the status from a snapshot. Play
    // posts only when not Playing and Pause only when Playing, so a repeat does nothing; the other
    // four always post. The reply is empty whether or not anything was posted.
    static int command(sd_bus_message* message, void* userdata, sd_bus_error*)
    {
        Impl& self = from(userdata);
        const std::string member = sd_bus_message_get_member(message);
        const std::string status = self.snapshot().status;
        std::optional<RemoteControlSubtype> subtype;
        if (member == "Play") {
            if (status != "Playing")
                subtype = RemoteControlSubtype::Play;
        } else if (member == "Pause") {
            if (status == "Playing")
                subtype = RemoteControlSubtype::Pause;
        } else if (member == "PlayPause") {
            subtype = RemoteControlSubtype::TogglePlayPause;
        } else if (member == "Stop") {
            subtype = RemoteControlSubtype::Stop;
        } else if (member == "Next") {
            subtype = RemoteControlSubtype::NextTrack;
        } else if (member == "Previous") {
            subtype = RemoteControlSubtype::PreviousTrack;
        }
        if (subtype)
            RemoteCommandCenter::shared().post(*subtype);
        return sd_bus_reply_method_return(message, "");
    }

    // Seek (an offset) and SetPosition (a track and a position), in
    // microseconds: the player is asked to move, and announces it with Seeked.
    static int seek(sd_bus_message* message, void* userdata, sd_bus_error*)
    {
        // One snapshot serves both the track check and the running position.
        Impl& self = from(userdata);
        const State state = self.snapshot();
        const std::string member = sd_bus_message_get_member(message);
        std::int64_t microseconds = 0;
        const char* track = nullptr;
        // SetPosition carries an object path and a position, Seek only an offset; a read failure
        // is returned as the call's error.
        int r = member == "SetPosition" ? sd_bus_message_read(message, "ox", &track, &microseconds)
                                        : sd_bus_message_read(message, "x", &microseconds);
        if (r < 0)
            return r;
        // A length of -1 marks an unknown length and turns off the upper bound checks below.
        const double length = state.lengthMicroseconds ? static_cast<double>(*state.lengthMicroseconds) / 1e6 : -1;
        // With nothing loaded, the call is acknowledged but no command is posted.
        if (state.loaded()) {
            RemoteControlEvent event{RemoteControlSubtype::ChangePlaybackPosition};
            if (member == "SetPosition") {
                // Converted from microseconds to seconds.
                event.position = static_cast<double>(microseconds) / 1e6;
                // Meant for another track, or outside this one: ignored.
                if (state.trackId == track && event.position >= 0 && (length < 0 || event.position <= length))
                    RemoteCommandCenter::shared().post(event);
            } else {
                // A relative seek from the running position, floored at 0. For example, at 50 s in
                // a 60 s item, an offset of +15000000 gives 65 s, past the end, so NextTrack is
                // posted; an offset of -80000000 gives 0.
                event.position = std::max(state.position() + static_cast<double>(microseconds) / 1e6, 0.0);
                if (length >= 0 && event.position > length)
                    RemoteCommandCenter::shared().post(RemoteControlSubtype::NextTrack);
                else
                    RemoteCommandCenter::shared().post(event);
            }
        }
        return sd_bus_reply_method_return(message, "");
    }

    // Raise, Quit: nothing to do here.
    static int ignore(sd_bus_message* message, void*, sd_bus_error*)
    {
        return sd_bus_reply_method_return(message, "");
    }

    static int openUri(sd_bus_message*, void*, sd_bus_error* error)
    {
        // The error goes back through sd_bus_error, so the caller gets a NotSupported error
        // instead of an empty reply.
        return sd_bus_error_set_const(error, SD_BUS_ERROR_NOT_SUPPORTED, "Opening URIs is not supported");
    }

    // One getter for every boolean property on both interfaces. CanControl is 1, the five playback
    // Can* follow loaded(), and every other name, including CanQuit, CanRaise and HasTrackList,
    // reports 0.
    static int boolean(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                       void* userdata, sd_bus_error*)
    {
        const std::string name = property;
        int value = 0;
        if (name == "CanControl")
            value = 1;
        else if (name == "CanPlay" || name == "CanPause" || name == "CanGoNext" || name == "CanGoPrevious"
                 || name == "CanSeek")
            value = from(userdata).snapshot().loaded();
        return sd_bus_message_append(reply, "b", value);
    }

    // Serves Identity and DesktopEntry from options; every other name routed here, which the
    // vtables limit to PlaybackStatus, gets the status string.
    static int text(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
                    sd_bus_error*)
    {
        Impl& self = from(userdata);
        const std::string name = property;
        if (name == "Identity")
            return sd_bus_message_append(reply, "s", self.options.identity.c_str());
        if (name == "DesktopEntry")
            return sd_bus_message_append(reply, "s", self.options.desktopEntry.c_str());
        return sd_bus_message_append(reply, "s", self.snapshot().status.c_str());
    }

    static int emptyList(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
    {
        return sd_bus_message_append_strv(reply, nullptr);
    }

    static int one(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*)
    {
        // Rate, MinimumRate, MaximumRate and Volume all report 1.0.
        return sd_bus_message_append(reply, "d", 1.0);
    }

    static int position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                        sd_bus_error*)
    {
        // The running position in microseconds, rounded, so 12.3456789 s becomes 12345679.
        return sd_bus_message_append(reply, "x", static_cast<std::int64_t>(
                                                       std::llround(from(userdata).snapshot().position() * 1e6)));
    }

    // Appends one entry of an a{sv} array: it opens the entry, writes the key, wraps the values in
    // a variant of `type`, then closes the variant and the entry. The first failure stops the
    // chain and its negative code is returned.
    static int entry(sd_bus_message* reply, const char* key, const char* type, auto... values)
    {
        int r = sd_bus_message_open_container(reply, 'e', "sv");
        if (r >= 0)
            r = sd_bus_message_append(reply, "s", key);
        if (r >= 0)
            r = sd_bus_message_open_container(reply, 'v', type);
        if (r >= 0)
            r = sd_bus_message_append(reply, type, values...);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
        return r;
    }

    static int metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                        sd_bus_error*)
    {
        // The track id is always written; each optional key is written only when the State has it.
        const State state = from(userdata).snapshot();
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        if (r >= 0)
            r = entry(reply, "mpris:trackid", "o", state.trackId.c_str());
        if (r >= 0 && state.title)
            r = entry(reply, "xesam:title", "s", state.title->c_str());
        if (r >= 0 && state.artist)
            r = entry(reply, "xesam:artist", "as", 1, state.artist->c_str());
        if (r >= 0 && state.lengthMicroseconds)
            r = entry(reply, "mpris:length", "x", static_cast<std::int64_t>(*state.lengthMicroseconds));
        if (r >= 0 && state.artUrl)
            r = entry(reply, "mpris:artUrl", "s", state.artUrl->c_str());
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
        return r;
    }
};

namespace {

constexpr auto kUnprivileged = SD_BUS_VTABLE_UNPRIVILEGED;
constexpr auto kConst = SD_BUS_VTABLE_PROPERTY_CONST;
constexpr auto kEmits = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;
// Read when asked, in GetAll too, and never signalled (it runs on by itself;
// jumps are told with Seeked). An explicit property would be left out of
// GetAll, where the desktop's tools look for it.
constexpr auto kRead = 0;

using Impl = MprisAdapter::Impl;

// Root interface: every property is constant, so none is ever signalled.
const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", &Impl::ignore, kUnprivileged),
    SD_BUS_METHOD("Quit", "", "", &Impl::ignore, kUnprivileged),
    SD_BUS_PROPERTY("CanQuit", "b", &Impl::boolean, 0, kConst),
    SD_BUS_PROPERTY("CanRaise", "b", &Impl::boolean, 0, kConst),
    SD_BUS_PROPERTY("HasTrackList", "b", &Impl::boolean, 0, kConst),
    SD_BUS_PROPERTY("Identity", "s", &Impl::text, 0, kConst),
    SD_BUS_PROPERTY("DesktopEntry", "s", &Impl::text, 0, kConst),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", &Impl::emptyList, 0, kConst),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", &Impl::emptyList, 0, kConst),
    SD_BUS_VTABLE_END,
};

// Player interface: the properties marked kEmits are exactly the seven that announceChanges can
// list; Seek and SetPosition share one handler that tells them apart by member name.
const sd_bus_vtable kPlayerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", &Impl::command, kUnprivileged),
    SD_BUS_METHOD("Previous", "", "", &Impl::command, kUnprivileged),
    SD_BUS_METHOD("Pause", "", "", &Impl::command, kUnprivileged),
    SD_BUS_METHOD("PlayPause", "", "", &Impl::command, kUnprivileged),
    SD_BUS_METHOD("Stop", "", "", &Impl::command, kUnprivileged),
    SD_BUS_METHOD("Play", "", "", &Impl::command, kUnprivileged),
    SD_BUS_METHOD("Seek", "x", "", &Impl::seek, kUnprivileged),
    SD_BUS_METHOD("SetPosition", "ox", "", &Impl::seek, kUnprivileged),
    SD_BUS_METHOD("OpenUri", "s", "", &Impl::openUri, kUnprivileged),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", &Impl::text, 0, kEmits),
    SD_BUS_PROPERTY("Rate", "d", &Impl::one, 0, kConst),
    SD_BUS_PROPERTY("MinimumRate", "d", &Impl::one, 0, kConst),
    SD_BUS_PROPERTY("MaximumRate", "d", &Impl::one, 0, kConst),
    SD_BUS_PROPERTY("Volume", "d", &Impl::one, 0, kConst),
    SD_BUS_PROPERTY("Metadata", "a{sv}", &Impl::metadata, 0, kEmits),
    SD_BUS_PROPERTY("Position", "x", &Impl::position, 0, kRead),
    SD_BUS_PROPERTY("CanGoNext", "b", &Impl::boolean, 0, kEmits),
    SD_BUS_PROPERTY("CanGoPrevious", "b", &Impl::boolean, 0, kEmits),
    SD_BUS_PROPERTY("CanPlay", "b", &Impl::boolean, 0, kEmits),
    SD_BUS_PROPERTY("CanPause", "b", &Impl::boolean, 0, kEmits),
    SD_BUS_PROPERTY("CanSeek", "b", &Impl::boolean, 0, kEmits),
    SD_BUS_PROPERTY("CanControl", "b", &Impl::boolean, 0, kConst),
    SD_BUS_VTABLE_END,
};

} // namespace

std::unique_ptr<MprisAdapter> MprisAdapter::startOnSessionBus(const Options& options)
{
    // Impl's address is given to both interfaces as userdata; moving the unique_ptr into the
    // adapter keeps that address unchanged.
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    // Without a bus the desktop has nobody to tell: no adapter, no error.
    if (sd_bus_open_user(&impl->bus) < 0) {
        // Cleared so the destructor does not close a connection that never opened.
        impl->bus = nullptr;
        return nullptr;
    }
    if (sd_bus_add_object_vtable(impl->bus, &impl->rootSlot, kObjectPath, kRootInterface, kRootVtable, impl.get()) < 0
        || sd_bus_add_object_vtable(impl->bus, &impl->playerSlot, kObjectPath, kPlayerInterface, kPlayerVtable,
                                    impl.get())
               < 0) {
        // Returning destroys impl, which unrefs any slot it got and closes the bus, since no loop
        // exists yet.
        DIAG("The media player could not be offered on the session bus");
        return nullptr;
    }
    std::string name = std::string(kRootInterface) + "." + options.busNameSuffix;
    if (sd_bus_request_name(impl->bus, name.c_str(), 0) < 0) {
        // For example, a taken name gets ".instance" and the process id appended before the second
        // request.
        name += ".instance" + std::to_string(::getpid());
        if (sd_bus_request_name(impl->bus, name.c_str(), 0) < 0) {
            DIAG("The session bus refused the media player's name %@", name);
            return nullptr;
        }
    }
    impl->busName = name;
    // Captured by the loop and the observer; it stays valid because ~Impl stops the loop before
    // Impl goes away, and the observer is removed in ~MprisAdapter.
    Impl* raw = impl.get();
    impl->loop = foundation::BusLoop::start(impl->bus, [raw] { raw->announceChanges(); });
    if (!impl->loop) {
        impl->bus = nullptr;   // closed by the loop that could not start
        return nullptr;
    }

    auto adapter = std::unique_ptr<MprisAdapter>(new MprisAdapter(std::move(impl)));
    if (options.followNowPlayingCenter) {
        auto& center = NowPlayingInfoCenter::defaultCenter();
        // Publishes the centre's current info at once, without a seek, so listeners start from the
        // present state.
        adapter->publish(center.nowPlayingInfo());
        // Each update asks the centre whether it was a seek, so that user seeks are announced with
        // Seeked.
        adapter->observer_ = center.addObserver([raw](const std::optional<foundation::Dictionary>& info) {
            raw->publish(info, NowPlayingInfoCenter::defaultCenter().lastUpdateWasSeek());
        });
    }
    return adapter;
}

MprisAdapter::MprisAdapter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The destructor body runs before impl_ is destroyed, so the observer is gone before its captured
// pointer dangles.
MprisAdapter::~MprisAdapter()
{
    if (observer_)
        NowPlayingInfoCenter::defaultCenter().removeObserver(observer_);
}

const std::string& MprisAdapter::busName() const { return impl_->busName; }

void MprisAdapter::publish(const std::optional<foundation::Dictionary>& info, bool seeked)
{
    impl_->publish(info, seeked);
}

} // namespace media
