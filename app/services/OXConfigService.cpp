/*
 * Loads one build's configuration from the bundle resource config_<build>.json and answers lookups
 * against it. Loading finds the resource, reads its bytes, parses the JSON and builds the model.
 * Any step that fails logs and returns, leaving the previous model in place. Every getter reads
 * `model_` and gives nothing, false or an empty host when no model is loaded. Nothing here locks.
 */
#include "app/services/OXConfigService.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"

OXConfigService& OXConfigService::shared()
{
    static OXConfigService service;
    return service;
}

void OXConfigService::loadConfigForBuild(const std::string& build)
{
    // For example, build "release" names the resource config_release, which is looked up with the
    // "json" extension.
    std::string name = foundation::format("config_%@", build);
    auto path = foundation::Bundle::main().pathForResource(name, "json");
    if (!path) {
        DIAG("No configuration resource %@.json", name);
        return;
    }
    auto bytes = foundation::Files::readFile(*path);
    if (!bytes) {
        DIAG("Cannot read the configuration resource %@.json", name);
        return;
    }
    // One message buffer serves both the parse step and the model step, holding the text of
    // whichever one failed.
    std::string error;
    auto json = foundation::parseJson(*bytes, &error);
    if (!json) {
        DIAG("The configuration resource %@.json is not JSON: %@", name, error);
        return;
    }
    auto model = OXConfigModel::modelFromJSON(*json, &error);
    if (!model) {
        DIAG("The configuration resource %@.json cannot be used: %@", name, error);
        return;
    }
    // Replaced only after every step has succeeded.
    model_ = std::move(model);
}

std::string OXConfigService::apiEndpoint() const
{
    bool ssl = model_ && model_->shouldUseSSL;
    return std::string(ssl ? "https://" : "http://") + (model_ && model_->apiHost ? *model_->apiHost : std::string());
}

namespace {
std::optional<foundation::Value> entry(const foundation::Dictionary* d, const std::string& key)
{
    // No model means no dictionary to search; this and a missing key both give nothing.
    if (!d)
        return std::nullopt;
    auto it = d->find(key);
    if (it == d->end())
        return std::nullopt;
    return it->second;
}
} // namespace

std::optional<foundation::Value> OXConfigService::keyForService(const std::string& service) const
{
    return entry(model_ ? &model_->keys : nullptr, service);
}

std::optional<std::string> OXConfigService::keyTextForService(const std::string& service) const
{
    auto key = keyForService(service);
    return key ? key->string() : std::nullopt;
}

std::optional<foundation::Value> OXConfigService::settingForKey(const std::string& key) const
{
    return entry(model_ ? &model_->settings : nullptr, key);
}

bool OXConfigService::isEnabledFeature(const std::string& feature) const
{
    auto value = entry(model_ ? &model_->features : nullptr, feature);
    // A feature is on only for a true Boolean or a non-zero number. Absent, text such as "true",
    // or 0 all count as off.
    return value && (value->isNumber() || value->isBool()) && value->boolValue();
}

std::optional<std::string> OXConfigService::applicationId() const
{
    return model_ ? model_->applicationId : std::nullopt;
}

std::optional<std::string> OXConfigService::applicationName() const
{
    return model_ ? model_->applicationName : std::nullopt;
}

std::optional<std::string> OXConfigService::customerName() const
{
    return model_ ? model_->customerName : std::nullopt;
}

// False when no configuration has been loaded.
bool OXConfigService::isAppStoreBuild() const { return model_ && model_->appStoreBuild; }
