#include "platform/media/MpvLibrary.h"

#include "platform/foundation/Log.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#ifndef ZELVO_MPV_SONAME
#define ZELVO_MPV_SONAME "libmpv.so.2"
#endif

namespace media::mpvlib {

namespace {

mpv_handle* noEngine() { return nullptr; }
const char* noEngineError(int) { return "the media engine is not installed"; }

template <class Function>
bool resolve(void* library, const char* name, Function& slot)
{
    slot = reinterpret_cast<Function>(dlsym(library, name));
    if (!slot)
        DIAG("Media: the engine's library lacks %@", name);
    return slot != nullptr;
}

Api load()
{
    Api a{};
    // Local: the engine's symbols stay out of the program's namespace. The
    // library stays open for the process's life: engines may still be
    // finishing on their own threads while the process exits.
    void* library = dlopen(ZELVO_MPV_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library) {
        bool all = resolve(library, "mpv_create", a.create);
        all = resolve(library, "mpv_initialize", a.initialize) && all;
        all = resolve(library, "mpv_terminate_destroy", a.terminate_destroy) && all;
        all = resolve(library, "mpv_error_string", a.error_string) && all;
        all = resolve(library, "mpv_set_option", a.set_option) && all;
        all = resolve(library, "mpv_set_option_string", a.set_option_string) && all;
        all = resolve(library, "mpv_set_property", a.set_property) && all;
        all = resolve(library, "mpv_set_property_string", a.set_property_string) && all;
        all = resolve(library, "mpv_get_property", a.get_property) && all;
        all = resolve(library, "mpv_observe_property", a.observe_property) && all;
        all = resolve(library, "mpv_request_log_messages", a.request_log_messages) && all;
        all = resolve(library, "mpv_command", a.command) && all;
        all = resolve(library, "mpv_command_async", a.command_async) && all;
        all = resolve(library, "mpv_wait_event", a.wait_event) && all;
        all = resolve(library, "mpv_set_wakeup_callback", a.set_wakeup_callback) && all;
        all = resolve(library, "mpv_render_context_create", a.render_context_create) && all;
        all = resolve(library, "mpv_render_context_set_update_callback", a.render_context_set_update_callback)
              && all;
        all = resolve(library, "mpv_render_context_update", a.render_context_update) && all;
        all = resolve(library, "mpv_render_context_render", a.render_context_render) && all;
        all = resolve(library, "mpv_render_context_free", a.render_context_free) && all;
        if (all)
            return a;
    } else {
        const char* why = dlerror();
        DIAG("Media: the engine's library %@ cannot be opened: %@", ZELVO_MPV_SONAME, why ? why : "unknown");
    }
    a = Api{};
    a.create = noEngine;
    a.error_string = noEngineError;
    return a;
}

} // namespace

void logEngineMessage(const mpv_event_log_message& message)
{
    std::string text = message.text ? message.text : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return;
    foundation::Log::note(std::string("Media engine [") + (message.prefix ? message.prefix : "") + "] "
                          + (message.level ? message.level : "") + ": " + text);
}

const Api& api()
{
    static const Api loaded = load();   // thread-safe, once
    return loaded;
}

} // namespace media::mpvlib
