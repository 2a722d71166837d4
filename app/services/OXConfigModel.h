#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The configuration of one build, built from the configuration resource's
// JSON object by its table of property -> key path.
class OXConfigModel {
public:
    // Property name -> dotted JSON key path, the nine pairs the model reads.
    static const std::vector<std::pair<std::string, std::string>>& JSONKeyPathsByPropertyKey();

    // Builds a model from a parsed JSON value; nothing (and `error` set) when
    // the value is not an object or a property has the wrong kind.
    static std::shared_ptr<OXConfigModel> modelFromJSON(const foundation::Value& json, std::string* error = nullptr);

    std::optional<std::string> applicationId;
    std::optional<std::string> applicationName;
    std::optional<std::string> customerName;
    foundation::Dictionary keys;
    std::optional<std::string> apiHost;
    bool shouldUseSSL = false;
    foundation::Dictionary features;
    foundation::Dictionary settings;
    bool appStoreBuild = false;
};
