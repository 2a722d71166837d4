/*
 * Finds the desktop sound server's address and follows its outputs through a libpulse threaded
 * main loop. pulse() resolves libpulse's functions once. start connects a context whose state
 * callback, on the loop thread, subscribes to sink and server events and lists the sinks. Each
 * finished listing is copied and posted to the main run loop, where it reaches the caller through
 * a weakly held Handover, so a listing posted after the monitor ends is dropped. The destructor
 * detaches the callbacks under the loop's lock before stopping the loop.
 */
#include "platform/media/SoundServer.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/SharedLibrary.h"
#include "platform/foundation/RunLoop.h"

#include <pulse/pulseaudio.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace media {

namespace {

// The few functions of libpulse the monitor uses, opened at its first start.
struct PulseApi {
    decltype(&::pa_threaded_mainloop_new) mainloop_new;
    decltype(&::pa_threaded_mainloop_start) mainloop_start;
    decltype(&::pa_threaded_mainloop_stop) mainloop_stop;
    decltype(&::pa_threaded_mainloop_free) mainloop_free;
    decltype(&::pa_threaded_mainloop_lock) mainloop_lock;
    decltype(&::pa_threaded_mainloop_unlock) mainloop_unlock;
    decltype(&::pa_threaded_mainloop_get_api) mainloop_get_api;
    decltype(&::pa_context_new) context_new;
    decltype(&::pa_context_set_state_callback) context_set_state_callback;
    decltype(&::pa_context_get_state) context_get_state;
    decltype(&::pa_context_connect) context_connect;
    decltype(&::pa_context_disconnect) context_disconnect;
    decltype(&::pa_context_unref) context_unref;
    decltype(&::pa_context_set_subscribe_callback) context_set_subscribe_callback;
    decltype(&::pa_context_subscribe) context_subscribe;
    decltype(&::pa_context_get_sink_info_list) context_get_sink_info_list;
    decltype(&::pa_operation_unref) operation_unref;
    decltype(&::pa_proplist_gets) proplist_gets;
    decltype(&::pa_proplist_iterate) proplist_iterate;
    bool loaded = false;
};

const PulseApi& pulse()
{
    // A function-local static, so the library is opened and resolved once, on the first call, even
    // if several threads make that call.
    static const PulseApi api = [] {
        PulseApi a{};
        // Kept open for the process's life, as the engine's library is.
        static const foundation::SharedLibrary library("libpulse.so.0", "Media: the sound server's library");
        if (!library.isOpen())
            return a;   // no audio outputs are listed
        // Each resolve is written before `&& all`, so every name is still resolved after one
        // fails; loaded becomes true only when all nineteen were found.
        bool all = library.resolve("pa_threaded_mainloop_new", a.mainloop_new);
        all = library.resolve("pa_threaded_mainloop_start", a.mainloop_start) && all;
        all = library.resolve("pa_threaded_mainloop_stop", a.mainloop_stop) && all;
        all = library.resolve("pa_threaded_mainloop_free", a.mainloop_free) && all;
        all = library.resolve("pa_threaded_mainloop_lock", a.mainloop_lock) && all;
        all = library.resolve("pa_threaded_mainloop_unlock", a.mainloop_unlock) && all;
        all = library.resolve("pa_threaded_mainloop_get_api", a.mainloop_get_api) && all;
        all = library.resolve("pa_context_new", a.context_new) && all;
        all = library.resolve("pa_context_set_state_callback", a.context_set_state_callback) && all;
        all = library.resolve("pa_context_get_state", a.context_get_state) && all;
        all = library.resolve("pa_context_connect", a.context_connect) && all;
        all = library.resolve("pa_context_disconnect", a.context_disconnect) && all;
        all = library.resolve("pa_context_unref", a.context_unref) && all;
        all = library.resolve("pa_context_set_subscribe_callback", a.context_set_subscribe_callback) && all;
        all = library.resolve("pa_context_subscribe", a.context_subscribe) && all;
        all = library.resolve("pa_context_get_sink_info_list", a.context_get_sink_info_list) && all;
        all = library.resolve("pa_operation_unref", a.operation_unref) && all;
        all = library.resolve("pa_proplist_gets", a.proplist_gets) && all;
        all = library.resolve("pa_proplist_iterate", a.proplist_iterate) && all;
        a.loaded = all;
        if (!all)
            foundation::Log::write("Media: the sound server's library lacks a function; no audio outputs are listed");
        return a;
    }();
    return api;
}

bool startsWith(const char* text, const char* prefix)
{
    // A null text never matches, and only the prefix's length is compared, so "raop" matches
    // "raop_output".
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool contains(const char* text, const char* part) { return text && std::strstr(text, part); }

// Bluetooth, AirPlay (RAOP) and network (tunnel, Zeroconf) outputs, as
// PulseAudio and PipeWire describe them.
bool isWireless(const pa_sink_info& info)
{
    const PulseApi& api = pulse();
    // Checked from the most specific hint down: the bus and device API properties, then the driver
    // and sink names, then any property key under a network module's prefix.
    const char* bus = api.proplist_gets(info.proplist, "device.bus");
    const char* deviceApi = api.proplist_gets(info.proplist, "device.api");
    if ((bus && std::strcmp(bus, "bluetooth") == 0) || startsWith(deviceApi, "bluez") || startsWith(deviceApi, "raop"))
        return true;
    for (const char* part : {"bluez", "bluetooth", "raop", "tunnel", "zeroconf"})
        if (contains(info.driver, part))
            return true;
    if (startsWith(info.name, "raop") || startsWith(info.name, "tunnel") || startsWith(info.name, "bluez"))
        return true;
    void* state = nullptr;
    while (const char* key = api.proplist_iterate(info.proplist, &state))
        if (startsWith(key, "raop.") || startsWith(key, "tunnel.") || startsWith(key, "zeroconf."))
            return true;
    return false;
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::optional<std::string> soundServerAddress()
{
    // An empty PULSE_SERVER counts as unset. Example: with XDG_RUNTIME_DIR unset and uid 1000, the
    // socket looked for is /run/user/1000/pulse/native, answered as
    // "unix:/run/user/1000/pulse/native".
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server)
        return std::string(server);
    std::string runtime;
    if (const char* folder = std::getenv("XDG_RUNTIME_DIR"); folder && *folder)
        runtime = folder;
    else
        runtime = "/run/user/" + std::to_string(::getuid());
    if (exists(runtime + "/pulse/native"))
        return "unix:" + runtime + "/pulse/native";
    return std::nullopt;
}

// The state shared with the hand-overs posted to the main run loop: they
// find it gone once the monitor has ended.
struct Handover {
    // Reset by the monitor's destructor; the posted lambdas hold only a weak pointer to this.
    SoundServerMonitor::Changed changed;
};

struct SoundServerMonitor::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::shared_ptr<Handover> handover;
    std::string address;

    // Loop thread only.
    std::vector<AudioOutput> listing;
    // True while a sink listing is under way; list() then only asks for another one through
    // listAgain.
    bool listing_ = false;
    bool listAgain = false;

    void list()
    {
        // Coalesces changes: however many events arrive during one listing, exactly one more
        // listing follows it, started from sink() once the current one ends.
        if (listing_) {
            listAgain = true;
            return;
        }
        listing_ = true;
        listing.clear();
        if (pa_operation* op = pulse().context_get_sink_info_list(context, &Impl::sink, this))
            pulse().operation_unref(op);
        else
            listing_ = false;
    }

    static void sink(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto& self = *static_cast<Impl*>(userdata);
        // eol is zero for each sink; a non-zero eol ends the list, whether it finished or failed.
        if (eol == 0 && info) {
            AudioOutput output;
            output.name = info->name ? info->name : "";
            // An empty or missing description falls back to the sink's name.
            output.description = info->description && *info->description ? info->description : output.name;
            output.wireless = isWireless(*info);
            self.listing.push_back(std::move(output));
            return;
        }
        // The end of the list (or an error ending it): hand it over.
        self.listing_ = false;
        std::weak_ptr<Handover> weak = self.handover;
        // The listing is copied into the lambda because the next list() clears it on the loop
        // thread.
        foundation::RunLoop::main().post([weak, outputs = self.listing] {
            if (auto handover = weak.lock())
                handover->changed(outputs);
        });
        if (self.listAgain) {
            self.listAgain = false;
            self.list();
        }
    }

    static void subscribed(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata)
    {
        static_cast<Impl*>(userdata)->list();
    }

    static void state(pa_context* context, void* userdata)
    {
        auto& self = *static_cast<Impl*>(userdata);
        switch (pulse().context_get_state(context)) {
        case PA_CONTEXT_READY:
            pulse().context_set_subscribe_callback(context, &Impl::subscribed, &self);
            // Subscribes to sink and server events; the acknowledgement is not waited for, so its
            // operation is dropped at once.
            if (pa_operation* op = pulse().context_subscribe(
                    context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                    nullptr, nullptr))
                pulse().operation_unref(op);
            // Lists the sinks once right after connecting, before any change is reported.
            self.list();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            // The server went away: no outputs of it are left.
            std::weak_ptr<Handover> weak = self.handover;
            // An empty list is posted so the caller forgets the outputs of a server that is gone.
            foundation::RunLoop::main().post([weak] {
                if (auto handover = weak.lock())
                    handover->changed({});
            });
            break;
        }
        default:
            break;
        }
    }
};

std::unique_ptr<SoundServerMonitor> SoundServerMonitor::start(Changed changed)
{
    auto address = soundServerAddress();
    // Without a server socket or a complete libpulse no monitor is made, and nothing is started.
    if (!address || !pulse().loaded)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->handover = std::make_shared<Handover>(Handover{std::move(changed)});
    impl->address = *address;
    impl->loop = pulse().mainloop_new();
    if (!impl->loop)
        return nullptr;
    impl->context = pulse().context_new(pulse().mainloop_get_api(impl->loop), "Zelvo");
    if (!impl->context) {
        pulse().mainloop_free(impl->loop);
        return nullptr;
    }
    // The state callback is set before connecting so the READY state cannot be missed; the
    // callbacks get impl as a raw pointer, which stays valid because the monitor keeps this same
    // Impl for its life.
    pulse().context_set_state_callback(impl->context, &Impl::state, impl.get());
    // Never spawns a server of its own.
    if (pulse().context_connect(impl->context, impl->address.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pulse().mainloop_start(impl->loop) < 0) {
        // A failed connect or loop start releases the context and loop made so far.
        foundation::Log::write("Media: the sound server at " + impl->address + " does not answer");
        pulse().context_unref(impl->context);
        pulse().mainloop_free(impl->loop);
        return nullptr;
    }
    return std::unique_ptr<SoundServerMonitor>(new SoundServerMonitor(std::move(impl)));
}

SoundServerMonitor::SoundServerMonitor(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SoundServerMonitor::~SoundServerMonitor()
{
    // The loop's callbacks run under its lock: none is halfway through.
    pulse().mainloop_lock(impl_->loop);
    // Dropping the handover first turns every listing already posted to the main loop into a
    // no-op.
    impl_->handover.reset();
    // The callbacks are cleared before disconnecting, so the resulting state change neither lists
    // nor posts anything.
    pulse().context_set_state_callback(impl_->context, nullptr, nullptr);
    pulse().context_set_subscribe_callback(impl_->context, nullptr, nullptr);
    pulse().context_disconnect(impl_->context);
    pulse().mainloop_unlock(impl_->loop);
    // Stopped after unlocking and before the context and loop are released, so the loop thread no
    // longer runs when they are freed.
    pulse().mainloop_stop(impl_->loop);
    pulse().context_unref(impl_->context);
    pulse().mainloop_free(impl_->loop);
}

} // namespace media
