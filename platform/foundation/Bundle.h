#pragma once

#include "platform/foundation/Value.h"

#include <mutex>
#include <optional>
#include <string>

namespace foundation {

// The application's read-only resources. The resource folder is
// $ZELVO_BUNDLE when set, else a "resources" folder beside the executable,
// else the source tree's resources (builds run from the build folder).
// Info.json in that folder carries the bundle's identity
// ("CFBundleName", "CFBundleShortVersionString", "CFBundleVersion").
class Bundle {
public:
    static Bundle& main();

    std::string resourcePath();
    // The path of `name` with extension `type` ("png" or ".png"; empty when
    // `name` is complete, or already ends in the extension). Nothing when no
    // such file or folder is there.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type = {});
    // A top-level value of Info.json; nothing when the key or the file is missing.
    std::optional<Value> infoValue(const std::string& key);

    // Tests: use `path` as the resource folder until reset, which also makes
    // the next lookup look at $ZELVO_BUNDLE and the executable's folder again.
    static void setRootForTesting(const std::string& path);
    static void resetRootForTesting();

private:
    Bundle() = default;
    std::string rootLocked();

    std::mutex mutex_;
    std::string root_;                     // resolved folder, empty until first use
    std::optional<std::string> infoRoot_;  // the folder `info_` was read from
    Dictionary info_;
};

} // namespace foundation
