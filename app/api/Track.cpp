/*
 * Maps each Track attribute to its stored value by key: texts and the flag directly, trackId at 64
 * bits, and time and position read as integers and passed through activerecord::narrow<int>. The
 * audio relation holds a single Asset, read through objectForKeyAs and written by moving the
 * caller's pointer in.
 */
#include "app/api/Track.h"

#include "app/api/Asset.h"

std::optional<std::string> Track::artist() const { return stringForKey("artist"); }
void Track::setArtist(std::optional<std::string> value) { setValueForKey("artist", activerecord::toValue(value)); }

std::optional<bool> Track::downloaded() const { return boolForKey("downloaded"); }
void Track::setDownloaded(std::optional<bool> value) { setValueForKey("downloaded", activerecord::toValue(value)); }

std::optional<std::string> Track::localTrackPath() const { return stringForKey("localTrackPath"); }
void Track::setLocalTrackPath(std::optional<std::string> value) { setValueForKey("localTrackPath", activerecord::toValue(value)); }

std::optional<int> Track::time() const { return activerecord::narrow<int>(integerForKey("time")); }
void Track::setTime(std::optional<int> value) { setValueForKey("time", activerecord::toValue(value)); }

std::optional<std::string> Track::title() const { return stringForKey("title"); }
void Track::setTitle(std::optional<std::string> value) { setValueForKey("title", activerecord::toValue(value)); }

std::optional<std::int64_t> Track::trackId() const { return integerForKey("trackId"); }
void Track::setTrackId(std::optional<std::int64_t> value) { setValueForKey("trackId", activerecord::toValue(value)); }

std::optional<int> Track::position() const { return activerecord::narrow<int>(integerForKey("position")); }
void Track::setPosition(std::optional<int> value) { setValueForKey("position", activerecord::toValue(value)); }

std::shared_ptr<Asset> Track::audio() const { return objectForKeyAs<Asset>("audio"); }
// value arrives by value and is moved on, so a caller passing an rvalue hands over its pointer
// without an extra reference-count change; the parameter is left empty afterwards.
void Track::setAudio(std::shared_ptr<Asset> value) { setObjectForKey("audio", std::move(value)); }
