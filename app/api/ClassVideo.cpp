/*
 * Stores a ClassVideo's id and URL under the keys "videoId" and "videoUrl" through the
 * ManagedObject base.
 */
#include "app/api/ClassVideo.h"

std::optional<std::int64_t> ClassVideo::videoId() const { return integerForKey("videoId"); }
void ClassVideo::setVideoId(std::optional<std::int64_t> value) { setValueForKey("videoId", activerecord::toValue(value)); }

std::optional<std::string> ClassVideo::videoUrl() const { return stringForKey("videoUrl"); }
void ClassVideo::setVideoUrl(std::optional<std::string> value) { setValueForKey("videoUrl", activerecord::toValue(value)); }
