#pragma once

#include <string>

namespace media {

// The app's audio session: its category and whether it is active, and the
// interruptions that pause the players.
//
// The desktop has no session to negotiate, so category and activity are
// kept and answered honestly but change nothing; the calls never fail.
// Interruptions come from whatever on this platform takes the audio away
// (nothing does on its own yet; tests and the host call `beginInterruption`
// and `endInterruption`): every player that plays when one begins pauses
// and tells its delegate; when it ends those players' delegates hear of it
// with the options (1: resume). Main thread only.
class AudioSession {
public:
    static constexpr const char* kCategoryAmbient = "ambient";
    static constexpr const char* kCategoryPlayback = "playback";
    static constexpr unsigned kInterruptionOptionShouldResume = 1;

    static AudioSession& sharedInstance();

    const std::string& category() const { return category_; }
    // Answers true; `error` stays empty.
    bool setCategory(const std::string& category, std::string* error = nullptr);
    bool isActive() const { return active_; }
    bool setActive(bool active, std::string* error = nullptr);

    void beginInterruption();
    void endInterruption(unsigned options);

private:
    AudioSession() = default;
    std::string category_ = kCategoryAmbient;
    bool active_ = false;
};

} // namespace media
