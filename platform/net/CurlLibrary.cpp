/*
 * Loads the transfer library's functions at run time into one table, which api() builds on first
 * use and then hands out by reference. load opens the shared library and resolves each function by
 * name. If the library is missing or any name fails to resolve, the table comes back empty with
 * available false, so callers check available before calling any pointer.
 */
#include "platform/net/CurlLibrary.h"

#include "platform/foundation/SharedLibrary.h"

#ifndef ZELVO_CURL_SONAME
// The default library name, which a build can replace by defining the macro.
#define ZELVO_CURL_SONAME "libcurl.so.4"
#endif

namespace net::detail::curllib {

namespace {

Api load()
{
    Api a{};
    // Its symbols stay out of the program's namespace; it stays open for the
    // process's life, as the transfer thread does.
    static const foundation::SharedLibrary library(ZELVO_CURL_SONAME, "Network: the transfer library");
    if (!library.isOpen())
        return a;
    bool all = library.resolve("curl_global_init", a.global_init);
    // The resolve call comes before && all, so every name is still looked up after an earlier one
    // failed.
    all = library.resolve("curl_easy_init", a.easy_init) && all;
    all = library.resolve("curl_easy_cleanup", a.easy_cleanup) && all;
    all = library.resolve("curl_easy_setopt", a.easy_setopt) && all;
    all = library.resolve("curl_easy_getinfo", a.easy_getinfo) && all;
    all = library.resolve("curl_easy_strerror", a.easy_strerror) && all;
    all = library.resolve("curl_multi_init", a.multi_init) && all;
    all = library.resolve("curl_multi_add_handle", a.multi_add_handle) && all;
    all = library.resolve("curl_multi_remove_handle", a.multi_remove_handle) && all;
    all = library.resolve("curl_multi_perform", a.multi_perform) && all;
    all = library.resolve("curl_multi_info_read", a.multi_info_read) && all;
    all = library.resolve("curl_multi_poll", a.multi_poll) && all;
    all = library.resolve("curl_multi_wakeup", a.multi_wakeup) && all;
    all = library.resolve("curl_multi_strerror", a.multi_strerror) && all;
    all = library.resolve("curl_slist_append", a.slist_append) && all;
    all = library.resolve("curl_slist_free_all", a.slist_free_all) && all;
    // A fresh table, so no partly resolved pointers escape with a failure.
    if (!all)
        return Api{};
    a.available = true;
    return a;
}

} // namespace

const Api& api()
{
    // The first caller runs load; concurrent first callers wait for it rather than loading twice.
    static const Api loaded = load();   // thread-safe, once
    return loaded;
}

} // namespace net::detail::curllib
