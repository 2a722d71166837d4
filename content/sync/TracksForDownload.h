#pragma once

#include "platform/foundation/Object.h"

#include <cstdint>
#include <string>

// A track to fetch: its class, its id and the file's URL. A plain record.
class TracksForDownload : public foundation::Object {
public:
    std::int32_t classId() const { return classId_; }
    void setClassId(std::int32_t id) { classId_ = id; }
    std::int32_t trackId() const { return trackId_; }
    void setTrackId(std::int32_t id) { trackId_ = id; }
    const std::string& fileDownloadUrl() const { return fileDownloadUrl_; }
    void setFileDownloadUrl(std::string url) { fileDownloadUrl_ = std::move(url); }

private:
    std::int32_t classId_ = 0;
    std::int32_t trackId_ = 0;
    std::string fileDownloadUrl_;
};
