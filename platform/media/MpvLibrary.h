#pragma once

// The media engine's library, opened the first time a player needs it
// rather than when the program starts: it brings some two hundred libraries
// of its own (codecs, video and audio outputs), which a start that plays
// nothing should neither load nor keep in memory.
//
// Only platform/media includes this (it carries the engine's own headers).

#include <mpv/client.h>
#include <mpv/render.h>

namespace media::mpvlib {

struct Api {
    decltype(&::mpv_create) create;
    decltype(&::mpv_initialize) initialize;
    decltype(&::mpv_terminate_destroy) terminate_destroy;
    decltype(&::mpv_error_string) error_string;
    decltype(&::mpv_set_option) set_option;
    decltype(&::mpv_set_option_string) set_option_string;
    decltype(&::mpv_set_property) set_property;
    decltype(&::mpv_set_property_string) set_property_string;
    decltype(&::mpv_get_property) get_property;
    decltype(&::mpv_observe_property) observe_property;
    decltype(&::mpv_request_log_messages) request_log_messages;
    decltype(&::mpv_command) command;
    decltype(&::mpv_command_async) command_async;
    decltype(&::mpv_wait_event) wait_event;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
    decltype(&::mpv_render_context_create) render_context_create;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback;
    decltype(&::mpv_render_context_update) render_context_update;
    decltype(&::mpv_render_context_render) render_context_render;
    decltype(&::mpv_render_context_free) render_context_free;
};

// The engine's functions. When the library cannot be opened (or lacks one
// of them) this says so once in the log and hands out a table whose
// `create` makes no engine, so that every player fails as it would for an
// engine that does not start; nothing else is reached without an engine.
const Api& api();

// Writes one of the engine's own messages (asked for at "warn" and above)
// into the app's log file, not to standard error.
void logEngineMessage(const mpv_event_log_message& message);
// The level the players ask the engine's messages at.
inline constexpr const char* kEngineLogLevel = "warn";

} // namespace media::mpvlib
