#pragma once

#include "app/api/ActiveRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Track;

// The totals of a class's music playlist. Its `tracks` are not filled from
// answers: the class's own `tracks` carry them.
class Playlist : public store::ManagedObject, public ActiveRecord<Playlist> {
public:
    static const char* entityName() { return "Playlist"; }

    std::optional<std::int64_t> playListId() const;
    void setPlayListId(std::optional<std::int64_t> value);
    std::optional<std::string> total_size() const;
    void setTotal_size(std::optional<std::string> value);
    std::optional<std::string> total_time() const;
    void setTotal_time(std::optional<std::string> value);
    std::vector<std::shared_ptr<Track>> tracks() const;
    void setTracks(const std::vector<std::shared_ptr<Track>>& value);
};
