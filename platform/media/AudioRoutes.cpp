#include "platform/media/AudioRoutes.h"

#include "platform/foundation/NotificationCenter.h"

#include <cstdlib>

namespace media {

AudioRoutes& AudioRoutes::shared()
{
    static AudioRoutes routes;
    return routes;
}

AudioRoutes::AudioRoutes()
{
    if (const char* name = std::getenv("ZELVO_AUDIO_ROUTE"); name && *name)
        wirelessRoute_ = name;
}

void AudioRoutes::setWirelessRouteName(std::optional<std::string> name)
{
    if (name && name->empty())
        name.reset();
    if (name == wirelessRoute_)
        return;
    wirelessRoute_ = std::move(name);
    foundation::NotificationCenter::defaultCenter().post(kAudioRoutesDidChangeNotification);
}

} // namespace media
