#pragma once

#include <optional>
#include <string>

namespace media {

// Where audio can be sent besides this computer. The desktop offers no
// wireless route of its own, so there is none unless a setting names one:
// the environment variable ZELVO_AUDIO_ROUTE (read on first use) or
// `setWirelessRouteName`. A change posts kAudioRoutesDidChangeNotification
// (no object, no user info) on the default notification centre.
// Main thread only.
class AudioRoutes {
public:
    static constexpr const char* kAudioRoutesDidChangeNotification = "media.AudioRoutesDidChange";

    static AudioRoutes& shared();

    std::optional<std::string> wirelessRouteName() const { return wirelessRoute_; }
    void setWirelessRouteName(std::optional<std::string> name);
    bool wirelessRoutesAvailable() const { return wirelessRoute_.has_value(); }

private:
    AudioRoutes();
    std::optional<std::string> wirelessRoute_;
};

} // namespace media
