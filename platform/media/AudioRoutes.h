#pragma once

#include "platform/media/SoundServer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

// Where audio can be sent besides this computer: the desktop's sound
// server's wireless outputs (Bluetooth, AirPlay, the network), once
// `followSoundServer` has started following them, or a route a setting
// names (the environment variable ZELVO_AUDIO_ROUTE, read on first use, or
// `setWirelessRouteName`). Without a sound server and without a setting
// there is none. Any change of the routes posts
// kAudioRoutesDidChangeNotification (no object, no user info) on the
// default notification centre.
//
// The output chosen from the list (`chooseOutput`) becomes the media
// engine's audio device, for the players playing now and those made later;
// when it goes away, the server's default output takes over again.
// Main thread only.
class AudioRoutes {
public:
    static constexpr const char* kAudioRoutesDidChangeNotification = "media.AudioRoutesDidChange";

    static AudioRoutes& shared();
    ~AudioRoutes();

    std::optional<std::string> wirelessRouteName() const;
    void setWirelessRouteName(std::optional<std::string> name);
    bool wirelessRoutesAvailable() const;

    // Starts following the sound server's outputs, when one runs (libpulse
    // is loaded only then). Answers whether it follows one.
    bool followSoundServer();
    void stopFollowingSoundServer();
    bool followsSoundServer() const { return monitor_ != nullptr; }

    // The sound server's outputs, in its order.
    const std::vector<AudioOutput>& outputs() const { return outputs_; }
    // As the monitor reports them (tests may report by hand).
    void setOutputs(std::vector<AudioOutput> outputs);
    // The output playback was moved to; nothing: the server's default.
    const std::optional<std::string>& chosenOutput() const { return chosen_; }
    void chooseOutput(std::optional<std::string> name);

private:
    AudioRoutes();
    std::optional<std::string> settingRoute_;
    std::vector<AudioOutput> outputs_;
    std::optional<std::string> chosen_;
    std::unique_ptr<SoundServerMonitor> monitor_;
};

} // namespace media
