#pragma once

#include <memory>
#include <string>

namespace store {
class EntityMapping;
}

// The client of the content platform's API. Making it builds the local
// object store, the entity mappings and the response descriptors, and makes
// its object manager the REST layer's shared one. Made once per run
// (ZVAppDelegate::getApiMapper).
class ZVAPIMapper {
public:
    static std::shared_ptr<ZVAPIMapper> create();

    // Set to false when made; nothing reads it.
    bool waitingForUserLoading() const { return waitingForUserLoading_; }
    void setWaitingForUserLoading(bool waiting) { waitingForUserLoading_ = waiting; }

    // The configuration's API endpoint ("https://host").
    std::string apiEndpoint() const;
    // The endpoint followed by "/m/zv/": every request's path is relative to it.
    std::string baseURL() const;

    // The six entity mappings (ZVClass, Asset, ClassSequence, Exercise,
    // Playlist, Track) with their relationships; answers the ZVClass mapping,
    // through which the others are reached.
    static std::shared_ptr<const store::EntityMapping> buildMappings();

    // The date format of the answers' dates, a default of every mapping.
    static constexpr const char* kDateFormat = "yyyy-MM-dd'T'HH:mm:ssz";

private:
    ZVAPIMapper() = default;
    void init();
    void initializeObjectStore();

    bool waitingForUserLoading_ = false;
};
