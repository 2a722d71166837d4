#include "platform/foundation/Keyring.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/SharedLibrary.h"

#include <libsecret/secret.h>

#include <atomic>

namespace foundation {

namespace {

// The keyring's library (with GLib's I/O and crypto libraries behind it) is
// opened the first time a keychain item is asked for, not at every start.
struct SecretApi {
    decltype(&::secret_service_get_sync) service_get_sync = nullptr;
    decltype(&::secret_service_load_collections_sync) service_load_collections_sync = nullptr;
    decltype(&::secret_service_get_collections) service_get_collections = nullptr;
    decltype(&::secret_password_lookup_sync) password_lookup_sync = nullptr;
    decltype(&::secret_password_free) password_free = nullptr;
    decltype(&::secret_password_store_sync) password_store_sync = nullptr;
    decltype(&::secret_password_clear_sync) password_clear_sync = nullptr;
    decltype(&::g_error_free) error_free = nullptr;
    decltype(&::g_list_free_full) list_free_full = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
    bool loaded = false;
};

const SecretApi& secret()
{
    static const SecretApi api = [] {
        SecretApi a;
        static const SharedLibrary library("libsecret-1.so.0", "Keyring: the Secret Service library");
        if (!library.isOpen())
            return a;
        bool all = library.resolve("secret_service_get_sync", a.service_get_sync);
        all = library.resolve("secret_service_load_collections_sync", a.service_load_collections_sync) && all;
        all = library.resolve("secret_service_get_collections", a.service_get_collections) && all;
        all = library.resolve("secret_password_lookup_sync", a.password_lookup_sync) && all;
        all = library.resolve("secret_password_free", a.password_free) && all;
        all = library.resolve("secret_password_store_sync", a.password_store_sync) && all;
        all = library.resolve("secret_password_clear_sync", a.password_clear_sync) && all;
        // GLib's own, reached through the keyring library's dependencies.
        all = library.resolve("g_error_free", a.error_free) && all;
        all = library.resolve("g_list_free_full", a.list_free_full) && all;
        all = library.resolve("g_object_unref", a.object_unref) && all;
        a.loaded = all;
        return a;
    }();
    return api;
}

const SecretSchema* schema()
{
    static const SecretSchema kSchema = {
        "com.pranvel.zelvo.Keychain",
        SECRET_SCHEMA_NONE,
        {
            {"scope", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &kSchema;
}

// Drops the error, naming only what failed (its text may quote nothing
// secret, but says nothing useful either). A keyring that refuses (its
// default collection locked or missing) refuses every time, and the keychain
// falls back to its file: the first refusal goes to the log file, once a run,
// and the terminal is left alone.
bool failed(GError* error, const char* what, const std::string& key)
{
    if (!error)
        return false;
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        DIAG_NOTE("Keyring: could not %s item %@; the keychain file keeps what the keyring refuses", what, key);
    secret().error_free(error);
    return true;
}

} // namespace

bool Keyring::available()
{
    const SecretApi& api = secret();
    if (!api.loaded)
        return false;
    GError* error = nullptr;
    ::SecretService* found = api.service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error || !found) {
        if (error)
            api.error_free(error);
        return false;
    }
    // A service object is made without asking the bus; ask it for something.
    GError* listError = nullptr;
    GList* collections = nullptr;
    if (api.service_load_collections_sync(found, nullptr, &listError))
        collections = api.service_get_collections(found);
    const bool answered = !listError;
    if (listError)
        api.error_free(listError);
    api.list_free_full(collections, api.object_unref);
    api.object_unref(found);
    return answered;
}

std::optional<std::string> Keyring::lookup(const std::string& scope, const std::string& key, bool* failure)
{
    if (!secret().loaded) {
        if (failure)
            *failure = true;
        return std::nullopt;
    }
    GError* error = nullptr;
    gchar* value = secret().password_lookup_sync(schema(), nullptr, &error, "scope", scope.c_str(), "key", key.c_str(),
                                               nullptr);
    const bool bad = failed(error, "read", key);
    if (failure)
        *failure = bad;
    if (!value)
        return std::nullopt;
    std::string text = value;
    secret().password_free(value);
    return text;
}

bool Keyring::store(const std::string& scope, const std::string& key, const std::string& value)
{
    if (!secret().loaded)
        return false;
    GError* error = nullptr;
    const std::string label = "Zelvo " + key;
    const gboolean stored = secret().password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       value.c_str(), nullptr, &error, "scope", scope.c_str(), "key",
                                                       key.c_str(), nullptr);
    return !failed(error, "save", key) && stored;
}

bool Keyring::clear(const std::string& scope, const std::string& key)
{
    if (!secret().loaded)
        return false;
    GError* error = nullptr;
    secret().password_clear_sync(schema(), nullptr, &error, "scope", scope.c_str(), "key", key.c_str(), nullptr);
    return !failed(error, "remove", key);
}

} // namespace foundation
