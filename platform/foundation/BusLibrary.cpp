// The D-Bus library (sd-bus of libsystemd) is opened when a bus is first
// opened, not linked into every start: it brings half a dozen libraries of
// its own (compression, crypto, capabilities) that a start without a bus
// never uses. The program calls sd-bus as declared in its header; the
// functions it calls are these, each handing on to the opened library. When
// the library cannot be opened, opening a bus fails (-ENOSYS) and every other
// call answers as it would for no bus at all.
#include "platform/foundation/SharedLibrary.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>

#ifndef ZELVO_SYSTEMD_SONAME
#define ZELVO_SYSTEMD_SONAME "libsystemd.so.0"
#endif

// The functions handed on to, as the library names them.
#define ZELVO_BUS_FUNCTIONS(X)                                                                                      \
    X(sd_bus_open_user)                                                                                             \
    X(sd_bus_open_system)                                                                                           \
    X(sd_bus_flush_close_unref)                                                                                     \
    X(sd_bus_flush)                                                                                                 \
    X(sd_bus_get_fd)                                                                                                \
    X(sd_bus_get_events)                                                                                            \
    X(sd_bus_get_timeout)                                                                                           \
    X(sd_bus_process)                                                                                               \
    X(sd_bus_request_name)                                                                                          \
    X(sd_bus_add_object_vtable)                                                                                     \
    X(sd_bus_match_signal)                                                                                          \
    X(sd_bus_slot_unref)                                                                                            \
    X(sd_bus_get_property_trivial)                                                                                  \
    X(sd_bus_emit_properties_changed_strv)                                                                          \
    X(sd_bus_emit_signalv)                                                                                          \
    X(sd_bus_reply_method_returnv)                                                                                  \
    X(sd_bus_message_appendv)                                                                                       \
    X(sd_bus_message_append_strv)                                                                                   \
    X(sd_bus_message_readv)                                                                                         \
    X(sd_bus_message_open_container)                                                                                \
    X(sd_bus_message_close_container)                                                                               \
    X(sd_bus_message_get_member)                                                                                    \
    X(sd_bus_error_set_const)                                                                                       \
    X(sd_bus_error_free)

namespace {

struct BusApi {
#define ZELVO_BUS_SLOT(name) decltype(&::name) name = nullptr;
    ZELVO_BUS_FUNCTIONS(ZELVO_BUS_SLOT)
#undef ZELVO_BUS_SLOT
    bool available = false;
};

BusApi load()
{
    BusApi a;
    // It stays open for the process's life: a bus thread may still run while
    // the process ends.
    static const foundation::SharedLibrary library(ZELVO_SYSTEMD_SONAME, "D-Bus: the bus library");
    if (!library.isOpen())
        return a;
    bool all = true;
#define ZELVO_BUS_RESOLVE(name) all = library.resolve(#name, a.name) && all;
    ZELVO_BUS_FUNCTIONS(ZELVO_BUS_RESOLVE)
#undef ZELVO_BUS_RESOLVE
    if (!all)
        return BusApi{};
    a.available = true;
    return a;
}

// The library, opened by the first call (opening a bus, as every other call
// needs a bus, a slot or a message the library made); nothing when it cannot
// be opened.
const BusApi* opened()
{
    static const BusApi loaded = load();   // thread-safe, once
    return loaded.available ? &loaded : nullptr;
}

} // namespace

extern "C" {

// The marker a vtable's first entry points to, with the value the library's
// own has: the library checks only that a vtable carries it.
const unsigned sd_bus_object_vtable_format = 242;

int sd_bus_open_user(sd_bus** ret)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_open_user(ret) : -ENOSYS;
}

int sd_bus_open_system(sd_bus** ret)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_open_system(ret) : -ENOSYS;
}

sd_bus* sd_bus_flush_close_unref(sd_bus* bus)
{
    const BusApi* a = bus ? opened() : nullptr;
    return a ? a->sd_bus_flush_close_unref(bus) : nullptr;
}

int sd_bus_flush(sd_bus* bus)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_flush(bus) : -ENOSYS;
}

int sd_bus_get_fd(sd_bus* bus)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_get_fd(bus) : -ENOSYS;
}

int sd_bus_get_events(sd_bus* bus)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_get_events(bus) : -ENOSYS;
}

int sd_bus_get_timeout(sd_bus* bus, uint64_t* timeout_usec)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_get_timeout(bus, timeout_usec) : -ENOSYS;
}

int sd_bus_process(sd_bus* bus, sd_bus_message** r)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_process(bus, r) : -ENOSYS;
}

int sd_bus_request_name(sd_bus* bus, const char* name, uint64_t flags)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_request_name(bus, name, flags) : -ENOSYS;
}

int sd_bus_add_object_vtable(sd_bus* bus, sd_bus_slot** slot, const char* path, const char* interface,
                             const sd_bus_vtable* vtable, void* userdata)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_add_object_vtable(bus, slot, path, interface, vtable, userdata) : -ENOSYS;
}

int sd_bus_match_signal(sd_bus* bus, sd_bus_slot** ret, const char* sender, const char* path, const char* interface,
                        const char* member, sd_bus_message_handler_t callback, void* userdata)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_match_signal(bus, ret, sender, path, interface, member, callback, userdata) : -ENOSYS;
}

sd_bus_slot* sd_bus_slot_unref(sd_bus_slot* slot)
{
    const BusApi* a = slot ? opened() : nullptr;
    return a ? a->sd_bus_slot_unref(slot) : nullptr;
}

int sd_bus_get_property_trivial(sd_bus* bus, const char* destination, const char* path, const char* interface,
                                const char* member, sd_bus_error* ret_error, char type, void* ret_ptr)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_get_property_trivial(bus, destination, path, interface, member, ret_error, type, ret_ptr)
             : -ENOSYS;
}

int sd_bus_emit_properties_changed_strv(sd_bus* bus, const char* path, const char* interface, char** names)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_emit_properties_changed_strv(bus, path, interface, names) : -ENOSYS;
}

int sd_bus_emit_signal(sd_bus* bus, const char* path, const char* interface, const char* member, const char* types,
                       ...)
{
    const BusApi* a = opened();
    if (!a)
        return -ENOSYS;
    va_list ap;
    va_start(ap, types);
    const int r = a->sd_bus_emit_signalv(bus, path, interface, member, types, ap);
    va_end(ap);
    return r;
}

int sd_bus_reply_method_return(sd_bus_message* call, const char* types, ...)
{
    const BusApi* a = opened();
    if (!a)
        return -ENOSYS;
    va_list ap;
    va_start(ap, types);
    const int r = a->sd_bus_reply_method_returnv(call, types, ap);
    va_end(ap);
    return r;
}

int sd_bus_message_append(sd_bus_message* m, const char* types, ...)
{
    const BusApi* a = opened();
    if (!a)
        return -ENOSYS;
    va_list ap;
    va_start(ap, types);
    const int r = a->sd_bus_message_appendv(m, types, ap);
    va_end(ap);
    return r;
}

int sd_bus_message_append_strv(sd_bus_message* m, char** l)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_message_append_strv(m, l) : -ENOSYS;
}

int sd_bus_message_read(sd_bus_message* m, const char* types, ...)
{
    const BusApi* a = opened();
    if (!a)
        return -ENOSYS;
    va_list ap;
    va_start(ap, types);
    const int r = a->sd_bus_message_readv(m, types, ap);
    va_end(ap);
    return r;
}

int sd_bus_message_open_container(sd_bus_message* m, char type, const char* contents)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_message_open_container(m, type, contents) : -ENOSYS;
}

int sd_bus_message_close_container(sd_bus_message* m)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_message_close_container(m) : -ENOSYS;
}

const char* sd_bus_message_get_member(sd_bus_message* m)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_message_get_member(m) : nullptr;
}

int sd_bus_error_set_const(sd_bus_error* e, const char* name, const char* message)
{
    const BusApi* a = opened();
    return a ? a->sd_bus_error_set_const(e, name, message) : -ENOSYS;
}

void sd_bus_error_free(sd_bus_error* e)
{
    if (!e)
        return;
    // One whose texts are not its own (never filled, or filled with constant
    // texts) is only cleared: no need to open the library for it.
    if (e->_need_free <= 0) {
        *e = sd_bus_error{};   // SD_BUS_ERROR_NULL, without its C compound literal
        return;
    }
    if (const BusApi* a = opened())
        a->sd_bus_error_free(e);
}

} // extern "C"
