#include "platform/net/CurlLibrary.h"

#include "platform/foundation/Log.h"

#include <dlfcn.h>

#ifndef ZELVO_CURL_SONAME
#define ZELVO_CURL_SONAME "libcurl.so.4"
#endif

namespace net::detail::curllib {

namespace {

template <class Function>
bool resolve(void* library, const char* name, Function& slot)
{
    slot = reinterpret_cast<Function>(dlsym(library, name));
    if (!slot)
        DIAG("Network: the transfer library lacks %@", name);
    return slot != nullptr;
}

Api load()
{
    Api a{};
    // Local: its symbols stay out of the program's namespace. It stays open
    // for the process's life, as the transfer thread does.
    void* library = dlopen(ZELVO_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        DIAG("Network: the transfer library %@ cannot be opened: %@", ZELVO_CURL_SONAME, why ? why : "unknown");
        return a;
    }
    bool all = resolve(library, "curl_global_init", a.global_init);
    all = resolve(library, "curl_easy_init", a.easy_init) && all;
    all = resolve(library, "curl_easy_cleanup", a.easy_cleanup) && all;
    all = resolve(library, "curl_easy_setopt", a.easy_setopt) && all;
    all = resolve(library, "curl_easy_getinfo", a.easy_getinfo) && all;
    all = resolve(library, "curl_easy_strerror", a.easy_strerror) && all;
    all = resolve(library, "curl_multi_init", a.multi_init) && all;
    all = resolve(library, "curl_multi_add_handle", a.multi_add_handle) && all;
    all = resolve(library, "curl_multi_remove_handle", a.multi_remove_handle) && all;
    all = resolve(library, "curl_multi_perform", a.multi_perform) && all;
    all = resolve(library, "curl_multi_info_read", a.multi_info_read) && all;
    all = resolve(library, "curl_multi_poll", a.multi_poll) && all;
    all = resolve(library, "curl_multi_wakeup", a.multi_wakeup) && all;
    all = resolve(library, "curl_multi_strerror", a.multi_strerror) && all;
    all = resolve(library, "curl_slist_append", a.slist_append) && all;
    all = resolve(library, "curl_slist_free_all", a.slist_free_all) && all;
    if (!all)
        return Api{};
    a.available = true;
    return a;
}

} // namespace

const Api& api()
{
    static const Api loaded = load();   // thread-safe, once
    return loaded;
}

} // namespace net::detail::curllib
