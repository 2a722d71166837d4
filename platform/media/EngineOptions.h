#pragma once

#include <string>
#include <utility>
#include <vector>

namespace media {

// The options every libmpv engine of ours starts with: nothing of the
// user's (no configuration files, scripts, key bindings, downloaders, saved
// positions or overlays). The players add their own after these.
const std::vector<std::pair<const char*, std::string>>& isolatedEngineOptions();

} // namespace media
