#include "platform/foundation/Keyring.h"

#include "platform/foundation/Log.h"

#include <libsecret/secret.h>

namespace foundation {

namespace {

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
// secret, but says nothing useful either).
bool failed(GError* error, const char* what, const std::string& key)
{
    if (!error)
        return false;
    DIAG("Keyring: could not %s item %@", what, key);
    g_error_free(error);
    return true;
}

} // namespace

bool Keyring::available()
{
    GError* error = nullptr;
    ::SecretService* found = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error || !found) {
        if (error)
            g_error_free(error);
        return false;
    }
    // A service object is made without asking the bus; ask it for something.
    GError* listError = nullptr;
    GList* collections = nullptr;
    if (secret_service_load_collections_sync(found, nullptr, &listError))
        collections = secret_service_get_collections(found);
    const bool answered = !listError;
    if (listError)
        g_error_free(listError);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(found);
    return answered;
}

std::optional<std::string> Keyring::lookup(const std::string& scope, const std::string& key, bool* failure)
{
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "scope", scope.c_str(), "key", key.c_str(),
                                               nullptr);
    const bool bad = failed(error, "read", key);
    if (failure)
        *failure = bad;
    if (!value)
        return std::nullopt;
    std::string text = value;
    secret_password_free(value);
    return text;
}

bool Keyring::store(const std::string& scope, const std::string& key, const std::string& value)
{
    GError* error = nullptr;
    const std::string label = "Zelvo " + key;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       value.c_str(), nullptr, &error, "scope", scope.c_str(), "key",
                                                       key.c_str(), nullptr);
    return !failed(error, "save", key) && stored;
}

bool Keyring::clear(const std::string& scope, const std::string& key)
{
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "scope", scope.c_str(), "key", key.c_str(), nullptr);
    return !failed(error, "remove", key);
}

} // namespace foundation
