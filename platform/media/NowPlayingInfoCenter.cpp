/*
 * Keeps the single now-playing dictionary and calls each registered observer, in id order, every
 * time the dictionary is replaced.
 */
#include "platform/media/NowPlayingInfoCenter.h"

#include <vector>

namespace media {

NowPlayingInfoCenter& NowPlayingInfoCenter::defaultCenter()
{
    static NowPlayingInfoCenter center;
    return center;
}

void NowPlayingInfoCenter::setNowPlayingInfo(std::optional<foundation::Dictionary> info, bool seeked)
{
    info_ = std::move(info);
    lastUpdateWasSeek_ = seeked && info_.has_value();
    ++updates_;
    // Observers are copied first, so one that adds or removes an observer while it is called does
    // not disturb this loop.
    std::vector<Observer> observers;
    for (const auto& [id, observer] : observers_)
        observers.push_back(observer);
    for (const auto& observer : observers)
        observer(info_);
}

int NowPlayingInfoCenter::addObserver(Observer observer)
{
    const int id = nextId_++;
    observers_[id] = std::move(observer);
    return id;
}

void NowPlayingInfoCenter::removeObserver(int id) { observers_.erase(id); }

} // namespace media
