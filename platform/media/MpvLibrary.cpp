/*
 * Opens the media engine's shared library once at run time and exposes its functions through a
 * table of pointers returned by api(). If the library or any one symbol is missing, every pointer
 * is cleared except create, which returns null, and error_string, which says the engine is not
 * installed. Callers therefore learn of the absence when creating an engine fails.
 * logEngineMessage trims engine log lines and forwards them to the program's log.
 */
#include "platform/media/MpvLibrary.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/SharedLibrary.h"

#include <mutex>
#include <string>

#ifndef ZELVO_MPV_SONAME
// The build can override this library name.
#define ZELVO_MPV_SONAME "libmpv.so.2"
#endif

namespace media::mpvlib {

namespace {

// Installed as create when loading fails, so every creation yields no handle.
mpv_handle* noEngine() { return nullptr; }
const char* noEngineError(int) { return "the media engine is not installed"; }

Api load()
{
    Api a{};
    // The engine's symbols stay out of the program's namespace; the library
    // stays open for the process's life: engines may still be finishing on
    // their own threads while the process exits.
    static const foundation::SharedLibrary library(ZELVO_MPV_SONAME, "Media: the engine's library");
    if (library.isOpen()) {
        // Each resolve call comes before `&& all`, so every symbol is tried even after one fails,
        // and `all` stays true only if each one resolved.
        bool all = library.resolve("mpv_create", a.create);
        all = library.resolve("mpv_initialize", a.initialize) && all;
        all = library.resolve("mpv_terminate_destroy", a.terminate_destroy) && all;
        all = library.resolve("mpv_error_string", a.error_string) && all;
        all = library.resolve("mpv_set_option", a.set_option) && all;
        all = library.resolve("mpv_set_option_string", a.set_option_string) && all;
        all = library.resolve("mpv_set_property", a.set_property) && all;
        all = library.resolve("mpv_set_property_string", a.set_property_string) && all;
        all = library.resolve("mpv_get_property", a.get_property) && all;
        all = library.resolve("mpv_observe_property", a.observe_property) && all;
        all = library.resolve("mpv_request_log_messages", a.request_log_messages) && all;
        all = library.resolve("mpv_command", a.command) && all;
        all = library.resolve("mpv_command_async", a.command_async) && all;
        all = library.resolve("mpv_wait_event", a.wait_event) && all;
        all = library.resolve("mpv_set_wakeup_callback", a.set_wakeup_callback) && all;
        all = library.resolve("mpv_render_context_create", a.render_context_create) && all;
        all = library.resolve("mpv_render_context_set_update_callback", a.render_context_set_update_callback)
              && all;
        all = library.resolve("mpv_render_context_update", a.render_context_update) && all;
        all = library.resolve("mpv_render_context_render", a.render_context_render) && all;
        all = library.resolve("mpv_render_context_free", a.render_context_free) && all;
        if (all)
            return a;
    }
    // A partial set is discarded, so no half-resolved pointer remains in the table.
    a = Api{};
    a.create = noEngine;
    a.error_string = noEngineError;
    return a;
}

} // namespace

// Trailing newlines and spaces are stripped, null fields become empty strings, and a message left
// empty is dropped. For example, prefix "demux", level "warn" and text "cache full\n" are logged
// as "Media engine [demux] warn: cache full".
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

// Every caller shares one table, loaded on the first call.
const Api& api()
{
    static const Api loaded = load();   // thread-safe, once
    return loaded;
}

} // namespace media::mpvlib
