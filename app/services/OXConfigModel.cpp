/*
 * Maps the configuration JSON object onto the fields of OXConfigModel. `modelFromJSON` looks up
 * each dotted key path and checks its kind. An absent or null value leaves the field at its
 * default, and the first value of the wrong kind stops the build with an error. The table and the
 * reads in `modelFromJSON` spell out the same paths separately, so a path changed in one must be
 * changed in the other.
 */
#include "app/services/OXConfigModel.h"

const std::vector<std::pair<std::string, std::string>>& OXConfigModel::JSONKeyPathsByPropertyKey()
{
    // Built once, on the first call, and shared by every later caller.
    static const std::vector<std::pair<std::string, std::string>> table = {
        {"applicationId", "application.id"},
        {"applicationName", "application.name"},
        {"customerName", "application.customer_name"},
        {"keys", "keys"},
        {"apiHost", "endpoints.mobile_api"},
        {"shouldUseSSL", "endpoints.secure"},
        {"features", "features"},
        {"settings", "settings"},
        {"appStoreBuild", "application.app_store_build"},
    };
    return table;
}

namespace {

// A JSON null counts as absent, as the model adapter treats it.
const foundation::Value* present(const foundation::Value* v) { return v && !v->isNull() ? v : nullptr; }

bool readText(const foundation::Value* v, std::optional<std::string>& out, const std::string& key, std::string* error)
{
    // Absent or null counts as success and leaves `out` untouched, so the field keeps its default:
    // an empty optional, an empty dictionary or false.
    if (!present(v))
        return true;
    if (!v->isString()) {
        if (error)
            *error = key + " is not text";
        return false;
    }
    // The `isString` check just above is what makes dereferencing `string()` here rely on a
    // present value.
    out = *v->string();
    return true;
}

bool readDictionary(const foundation::Value* v, foundation::Dictionary& out, const std::string& key, std::string* error)
{
    if (!present(v))
        return true;
    if (!v->isDictionary()) {
        if (error)
            *error = key + " is not an object";
        return false;
    }
    out = *v->dictionary();
    return true;
}

bool readBool(const foundation::Value* v, bool& out, const std::string& key, std::string* error)
{
    if (!present(v))
        return true;
    // Numbers are accepted as Booleans, so `endpoints.secure` may be 1 or 0 as well as true or
    // false.
    if (!v->isBool() && !v->isNumber()) {
        if (error)
            *error = key + " is not a Boolean";
        return false;
    }
    out = v->boolValue();
    return true;
}

} // namespace

std::shared_ptr<OXConfigModel> OXConfigModel::modelFromJSON(const foundation::Value& json, std::string* error)
{
    // A top-level array, string or number is rejected before any field is read.
    if (!json.isDictionary()) {
        if (error)
            *error = "the configuration is not a JSON object";
        return nullptr;
    }
    auto model = std::make_shared<OXConfigModel>();
    auto at = [&](const char* path) { return json.findPath(path); };
    // `&&` short-circuits, so the first failing read stops the rest and `error` names only that
    // key. For example, `"endpoints.secure": "yes"` sets "endpoints.secure is not a Boolean", and
    // the function returns nothing.
    bool ok = readText(at("application.id"), model->applicationId, "application.id", error)
              && readText(at("application.name"), model->applicationName, "application.name", error)
              && readText(at("application.customer_name"), model->customerName, "application.customer_name", error)
              && readDictionary(at("keys"), model->keys, "keys", error)
              && readText(at("endpoints.mobile_api"), model->apiHost, "endpoints.mobile_api", error)
              && readBool(at("endpoints.secure"), model->shouldUseSSL, "endpoints.secure", error)
              && readDictionary(at("features"), model->features, "features", error)
              && readDictionary(at("settings"), model->settings, "settings", error)
              && readBool(at("application.app_store_build"), model->appStoreBuild, "application.app_store_build", error);
    // A partly filled model is thrown away on failure.
    return ok ? model : nullptr;
}
