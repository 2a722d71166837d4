/*
 * Declares ClassVideo, a ManagedObject and ActiveRecord entity named "ClassVideo" with two
 * optional fields, a 64-bit id and a URL string.
 */
#pragma once

#include "app/api/ActiveRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A class video reference; declared, not filled by any answer.
class ClassVideo : public store::ManagedObject, public ActiveRecord<ClassVideo> {
public:
    static const char* entityName() { return "ClassVideo"; }

    std::optional<std::int64_t> videoId() const;
    void setVideoId(std::optional<std::int64_t> value);
    std::optional<std::string> videoUrl() const;
    void setVideoUrl(std::optional<std::string> value);
};
