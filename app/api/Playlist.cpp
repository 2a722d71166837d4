/*
 * Reads and writes the Playlist's id, its two totals and its tracks under keys spelled exactly as
 * the accessors are, underscores included; the totals are stored and returned as text, and tracks
 * is converted with activerecord::upcast like the other list relations.
 */
#include "app/api/Playlist.h"

#include "app/api/Track.h"

std::optional<std::int64_t> Playlist::playListId() const { return integerForKey("playListId"); }
void Playlist::setPlayListId(std::optional<std::int64_t> value) { setValueForKey("playListId", activerecord::toValue(value)); }

std::optional<std::string> Playlist::total_size() const { return stringForKey("total_size"); }
void Playlist::setTotal_size(std::optional<std::string> value) { setValueForKey("total_size", activerecord::toValue(value)); }

std::optional<std::string> Playlist::total_time() const { return stringForKey("total_time"); }
void Playlist::setTotal_time(std::optional<std::string> value) { setValueForKey("total_time", activerecord::toValue(value)); }

std::vector<std::shared_ptr<Track>> Playlist::tracks() const { return objectsForKeyAs<Track>("tracks"); }
void Playlist::setTracks(const std::vector<std::shared_ptr<Track>>& value) { setObjectsForKey("tracks", activerecord::upcast(value)); }
