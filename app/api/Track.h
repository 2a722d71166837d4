/*
 * Declares the Track record, a managed store object and an ActiveRecord over itself, with
 * optional-valued pairs for its scalar attributes and a single-pointer pair for its audio Asset.
 */
#pragma once

#include "app/api/ActiveRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Only a declaration: Asset is used through shared_ptr, and Track.cpp includes its full header.
class Asset;

// One track of a class's playlist; its `audio` asset carries the download state.
class Track : public store::ManagedObject, public ActiveRecord<Track> {
public:
    // Static, readable with no Track object.
    static const char* entityName() { return "Track"; }

    std::optional<std::string> artist() const;
    void setArtist(std::optional<std::string> value);
    std::optional<bool> downloaded() const;
    void setDownloaded(std::optional<bool> value);
    std::optional<std::string> localTrackPath() const;
    void setLocalTrackPath(std::optional<std::string> value);
    std::optional<int> time() const;
    void setTime(std::optional<int> value);
    std::optional<std::string> title() const;
    void setTitle(std::optional<std::string> value);
    std::optional<std::int64_t> trackId() const;
    void setTrackId(std::optional<std::int64_t> value);
    std::optional<int> position() const;
    void setPosition(std::optional<int> value);
    std::shared_ptr<Asset> audio() const;
    void setAudio(std::shared_ptr<Asset> value);
};
