#pragma once

// The transfer library, opened the first time a transfer starts rather than
// when the program starts: with its TLS, Kerberos, LDAP and SSH libraries it
// brings some twenty-five libraries whose loading and symbol binding cost a
// start more than the app's own work, and a start that fetches nothing
// needs none of them.
//
// Private to platform/net (it carries the library's own header).

#include <curl/curl.h>

namespace net::detail::curllib {

struct Api {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_strerror) multi_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;

    // False when the library could not be opened (or lacks a function): the
    // other members are then null and every transfer fails at its start.
    bool available = false;
};

// The library's functions, opened once (thread-safe); a failure to open is
// said once in the log.
const Api& api();

} // namespace net::detail::curllib
