/*
 * Delivers remote-control events to the one weakly held receiver, and turns media-key presses and
 * releases into those events. Each pressed key keeps a Held entry until it is released, so repeats
 * are swallowed. Next and previous start a timer that, if it fires before release, turns the press
 * into a seek; the release then ends the seek or, after a short press, changes the track. Events
 * go out synchronously through send, which stamps them with the main run loop's clock.
 */
#include "platform/media/RemoteControl.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

namespace media {

RemoteCommandCenter& RemoteCommandCenter::shared()
{
    static RemoteCommandCenter center;
    return center;
}

void RemoteCommandCenter::resignReceiver(const RemoteControlReceiver* receiver)
{
    // Clears only when the resigning receiver is still the current one, so an old receiver going
    // away cannot drop a newer one.
    if (receiver_.lock().get() == receiver)
        receiver_.reset();
}

bool RemoteCommandCenter::send(RemoteControlSubtype subtype) { return send(RemoteControlEvent{subtype}); }

bool RemoteCommandCenter::send(const RemoteControlEvent& event)
{
    if (!ui::Application::shared().isReceivingRemoteControlEvents())
        return false;
    auto receiver = receiver_.lock();
    if (!receiver)
        return false;
    // Any timestamp the caller put in the event is replaced.
    RemoteControlEvent stamped = event;
    stamped.timestamp = foundation::RunLoop::main().now();
    receiver->remoteControlReceivedWithEvent(stamped);
    return true;
}

void RemoteCommandCenter::post(RemoteControlSubtype subtype) { post(RemoteControlEvent{subtype}); }

void RemoteCommandCenter::post(const RemoteControlEvent& event)
{
    // The event is captured by value and sent through the shared center on the main loop; whether
    // a receiver took it is not reported back.
    foundation::RunLoop::main().post([event] { shared().send(event); });
}

MediaKeys& MediaKeys::shared()
{
    static MediaKeys keys;
    return keys;
}

bool MediaKeys::keyNamed(std::string_view name, Key& key)
{
    static constexpr std::pair<std::string_view, Key> kKeys[] = {
        {"AudioPlay", Key::Play},           {"AudioPause", Key::Pause},   {"AudioStop", Key::Stop},
        {"AudioNext", Key::Next},           {"AudioPrev", Key::Previous}, {"AudioFastForward", Key::FastForward},
        {"AudioRewind", Key::Rewind},
    };
    for (const auto& [keyName, value] : kKeys) {
        if (keyName == name) {
            key = value;
            return true;
        }
    }
    return false;
}

bool MediaKeys::keyDown(std::string_view name)
{
    Key key{};
    if (!keyNamed(name, key))
        return false;
    // The entry is made below for every key, play and stop included, so their repeats are ignored
    // too.
    if (held_.contains(key))
        return true;   // a repeat of a key that is down
    auto& center = RemoteCommandCenter::shared();
    Held& held = held_[key];
    switch (key) {
    case Key::Play:
    case Key::Pause:
        center.send(RemoteControlSubtype::TogglePlayPause);
        break;
    case Key::Stop:
        center.send(RemoteControlSubtype::Stop);
        break;
    case Key::FastForward:
        held.seeking = true;
        center.send(RemoteControlSubtype::BeginSeekingForward);
        break;
    case Key::Rewind:
        held.seeking = true;
        center.send(RemoteControlSubtype::BeginSeekingBackward);
        break;
    case Key::Next:
    case Key::Previous: {
        const auto begin =
            key == Key::Next ? RemoteControlSubtype::BeginSeekingForward : RemoteControlSubtype::BeginSeekingBackward;
        // Example: next goes down and comes up 0.3 s later, so keyUp invalidates this timer and
        // sends NextTrack. Held for 0.7 s, this fires at 0.5 s, sends BeginSeekingForward and
        // marks the key seeking, so the release sends EndSeekingForward.
        held.holdTimer = foundation::Timer::scheduled(kHoldSeconds, false, [this, key, begin](foundation::Timer&) {
            auto it = held_.find(key);
            if (it == held_.end())
                return;
            it->second.seeking = true;
            it->second.holdTimer = nullptr;
            RemoteCommandCenter::shared().send(begin);
        });
        break;
    }
    }
    return true;
}

bool MediaKeys::keyUp(std::string_view name)
{
    Key key{};
    if (!keyNamed(name, key))
        return false;
    auto it = held_.find(key);
    if (it == held_.end())
        return true;
    // Copied because erasing the entry would leave a reference to it dangling.
    Held held = it->second;
    held_.erase(it);
    if (held.holdTimer)
        held.holdTimer->invalidate();
    auto& center = RemoteCommandCenter::shared();
    const bool forward = key == Key::Next || key == Key::FastForward;
    if (held.seeking)
        center.send(forward ? RemoteControlSubtype::EndSeekingForward : RemoteControlSubtype::EndSeekingBackward);
    else if (key == Key::Next)
        center.send(RemoteControlSubtype::NextTrack);
    else if (key == Key::Previous)
        center.send(RemoteControlSubtype::PreviousTrack);
    return true;
}

void MediaKeys::reset()
{
    for (auto& [key, held] : held_) {
        if (held.holdTimer)
            held.holdTimer->invalidate();
        if (held.seeking) {
            const bool forward = key == Key::Next || key == Key::FastForward;
            RemoteCommandCenter::shared().send(forward ? RemoteControlSubtype::EndSeekingForward
                                                        : RemoteControlSubtype::EndSeekingBackward);
        }
    }
    held_.clear();
}

} // namespace media
