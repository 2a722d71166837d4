/*
 * Keeps one process-wide set of audio routes: a wireless route named by a setting wins over any
 * wireless output the sound-server monitor reports. The monitor's callback feeds its outputs back
 * through the shared instance. A change to the setting or to the output list posts the
 * routes-changed notification only when something differs. A chosen output's name becomes the
 * players' audio device.
 */
#include "platform/media/AudioRoutes.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioPlayer.h"

#include <algorithm>
#include <cstdlib>

namespace media {

AudioRoutes& AudioRoutes::shared()
{
    static AudioRoutes routes;
    return routes;
}

AudioRoutes::AudioRoutes()
{
    // Read once, when the shared instance is first built; an unset or empty variable leaves no
    // setting route.
    if (const char* name = std::getenv("ZELVO_AUDIO_ROUTE"); name && *name)
        settingRoute_ = name;
}

AudioRoutes::~AudioRoutes() = default;

std::optional<std::string> AudioRoutes::wirelessRouteName() const
{
    if (settingRoute_)
        return settingRoute_;
    for (const auto& output : outputs_)
        if (output.wireless)
            return output.description;
    return std::nullopt;
}

bool AudioRoutes::wirelessRoutesAvailable() const { return wirelessRouteName().has_value(); }

void AudioRoutes::setWirelessRouteName(std::optional<std::string> name)
{
    // An empty name counts as no route, so setting "" after nothing compares equal below and posts
    // nothing.
    if (name && name->empty())
        name.reset();
    if (name == settingRoute_)
        return;
    settingRoute_ = std::move(name);
    foundation::NotificationCenter::defaultCenter().post(kAudioRoutesDidChangeNotification);
}

bool AudioRoutes::followSoundServer()
{
    if (monitor_)
        return true;
    // The callback reaches the routes through the shared instance rather than capturing this; a
    // null monitor makes this call answer false.
    monitor_ = SoundServerMonitor::start([](std::vector<AudioOutput> outputs) {
        AudioRoutes::shared().setOutputs(std::move(outputs));
    });
    return monitor_ != nullptr;
}

void AudioRoutes::stopFollowingSoundServer()
{
    if (!monitor_)
        return;
    monitor_.reset();
    // An empty list can match no chosen output, so a choice is also dropped and the engine's
    // device reset.
    setOutputs({});
}

void AudioRoutes::setOutputs(std::vector<AudioOutput> outputs)
{
    if (outputs == outputs_)
        return;
    outputs_ = std::move(outputs);
    // An output that went away no longer plays anything of ours.
    if (chosen_ && std::none_of(outputs_.begin(), outputs_.end(),
                                [&](const AudioOutput& output) { return output.name == *chosen_; }))
        chooseOutput(std::nullopt);
    foundation::NotificationCenter::defaultCenter().post(kAudioRoutesDidChangeNotification);
}

void AudioRoutes::chooseOutput(std::optional<std::string> name)
{
    if (name && name->empty())
        name.reset();
    chosen_ = std::move(name);
    // Choosing "headset" hands "pulse/headset" to the players; no choice hands nothing, which
    // means the output's default device.
    AudioPlayer::setAudioDevice(chosen_ ? std::optional<std::string>("pulse/" + *chosen_) : std::nullopt);
}

} // namespace media
