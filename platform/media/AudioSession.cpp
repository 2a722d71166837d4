/*
 * Holds the session's category and active flag as plain values and hands the start and end of each
 * interruption to every player alive at the call.
 */
#include "platform/media/AudioSession.h"

#include "platform/media/AudioPlayer.h"

namespace media {

AudioSession& AudioSession::sharedInstance()
{
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(const std::string& category, std::string* error)
{
    category_ = category;
    if (error)
        error->clear();
    return true;
}

bool AudioSession::setActive(bool active, std::string* error)
{
    active_ = active;
    if (error)
        error->clear();
    return true;
}

void AudioSession::beginInterruption()
{
    // The vector holds owning references and lives for the whole loop, so a player a delegate lets
    // go of mid-loop stays valid.
    for (const auto& player : AudioPlayer::livePlayers())
        player->interruptionBegan();
}

void AudioSession::endInterruption(unsigned options)
{
    for (const auto& player : AudioPlayer::livePlayers())
        player->interruptionEnded(options);
}

} // namespace media
