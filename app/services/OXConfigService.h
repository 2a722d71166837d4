#pragma once

#include "app/services/OXConfigModel.h"

#include <memory>
#include <optional>
#include <string>

// The build's configuration, read once at start-up from the bundle resource
// "config_<build>.json", answering lookups for the rest of the run.
class OXConfigService {
public:
    static OXConfigService& shared();

    // Reads and parses the resource; replaces `model` only when that works.
    void loadConfigForBuild(const std::string& build);

    std::shared_ptr<OXConfigModel> model() const { return model_; }
    void setModel(std::shared_ptr<OXConfigModel> model) { model_ = std::move(model); }

    // "https://" or "http://" by "endpoints.secure", then the host as configured.
    std::string apiEndpoint() const;
    std::optional<foundation::Value> keyForService(const std::string& service) const;
    std::optional<foundation::Value> settingForKey(const std::string& key) const;
    bool isEnabledFeature(const std::string& feature) const;
    std::optional<std::string> applicationId() const;
    std::optional<std::string> applicationName() const;
    std::optional<std::string> customerName() const;
    bool isAppStoreBuild() const;

    // Text of a service key: nothing when absent or not text.
    std::optional<std::string> keyTextForService(const std::string& service) const;

private:
    std::shared_ptr<OXConfigModel> model_;
};
