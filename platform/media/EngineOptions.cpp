/*
 * Builds, once per process, the option pairs that turn every user-facing libmpv feature off;
 * callers copy the list and append their own.
 */
#include "platform/media/EngineOptions.h"

namespace media {

const std::vector<std::pair<const char*, std::string>>& isolatedEngineOptions()
{
    // Built on the first call and kept for the process, so the returned reference stays valid.
    static const std::vector<std::pair<const char*, std::string>> options{
        {"config", "no"},
        {"load-scripts", "no"},
        {"osc", "no"},
        {"ytdl", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"input-terminal", "no"},
        {"terminal", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"resume-playback", "no"},
        {"save-position-on-quit", "no"},
        {"load-unsafe-playlists", "no"},
    };
    return options;
}

} // namespace media
