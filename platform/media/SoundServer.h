#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

// One output of the desktop's sound server.
struct AudioOutput {
    std::string name;          // the server's name of it
    std::string description;   // what people call it
    // Bluetooth, AirPlay (RAOP) or another machine on the network.
    bool wireless = false;
    bool operator==(const AudioOutput&) const = default;
};

// Where the desktop's sound server (PulseAudio, or PipeWire serving the
// same protocol) listens: PULSE_SERVER when set, else its socket in the
// user's runtime folder when it is there. Nothing: no sound server runs.
std::optional<std::string> soundServerAddress();

// Follows the sound server's outputs through libpulse, which is opened only
// here, when a server runs. The outputs are listed once connected and again
// after each change of them; every listing is handed to `changed` on the
// main run loop. The server is never started by us. Ending the monitor
// (destroying it, main thread) stops the hand-overs.
class SoundServerMonitor {
public:
    using Changed = std::function<void(std::vector<AudioOutput> outputs)>;
    // Nothing when no server runs or libpulse cannot be opened.
    static std::unique_ptr<SoundServerMonitor> start(Changed changed);
    ~SoundServerMonitor();
    SoundServerMonitor(const SoundServerMonitor&) = delete;
    SoundServerMonitor& operator=(const SoundServerMonitor&) = delete;

    struct Impl;

private:
    explicit SoundServerMonitor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace media
