/*
 * Reads and writes each ClassSequence field by its stored key, with storage handled by the
 * ManagedObject base. Integer fields declared as int are read as 64-bit values and narrowed
 * through activerecord::narrow, while sequenceId stays 64-bit. The exercises and video relations
 * go through the base's object accessors, typed to Exercise and Asset, which is why both headers
 * are included here.
 */
#include "app/api/ClassSequence.h"

#include "app/api/Asset.h"
#include "app/api/Exercise.h"

// The optional is returned as read, so each caller picks its own default for an unset flag.
std::optional<bool> ClassSequence::custom() const { return boolForKey("custom"); }
void ClassSequence::setCustom(std::optional<bool> value) { setValueForKey("custom", activerecord::toValue(value)); }

// The stored integer is read as 64-bit and narrowed to int; the setter passes the int back through
// toValue.
std::optional<int> ClassSequence::duration() const { return activerecord::narrow<int>(integerForKey("duration")); }
void ClassSequence::setDuration(std::optional<int> value) { setValueForKey("duration", activerecord::toValue(value)); }

std::optional<std::string> ClassSequence::inclineLevel() const { return stringForKey("inclineLevel"); }
void ClassSequence::setInclineLevel(std::optional<std::string> value) { setValueForKey("inclineLevel", activerecord::toValue(value)); }

std::optional<int> ClassSequence::likesCount() const { return activerecord::narrow<int>(integerForKey("likesCount")); }
void ClassSequence::setLikesCount(std::optional<int> value) { setValueForKey("likesCount", activerecord::toValue(value)); }

std::optional<std::string> ClassSequence::name() const { return stringForKey("name"); }
void ClassSequence::setName(std::optional<std::string> value) { setValueForKey("name", activerecord::toValue(value)); }

// noOfExercises is a separately stored count; nothing here keeps it equal to the size of
// exercises().
std::optional<int> ClassSequence::noOfExercises() const { return activerecord::narrow<int>(integerForKey("noOfExercises")); }
void ClassSequence::setNoOfExercises(std::optional<int> value) { setValueForKey("noOfExercises", activerecord::toValue(value)); }

std::optional<std::string> ClassSequence::position() const { return stringForKey("position"); }
void ClassSequence::setPosition(std::optional<std::string> value) { setValueForKey("position", activerecord::toValue(value)); }

std::optional<std::string> ClassSequence::pulleyCable() const { return stringForKey("pulleyCable"); }
void ClassSequence::setPulleyCable(std::optional<std::string> value) { setValueForKey("pulleyCable", activerecord::toValue(value)); }

std::optional<std::string> ClassSequence::pulleyPlacement() const { return stringForKey("pulleyPlacement"); }
void ClassSequence::setPulleyPlacement(std::optional<std::string> value) { setValueForKey("pulleyPlacement", activerecord::toValue(value)); }

std::optional<std::string> ClassSequence::sequenceDescription() const { return stringForKey("sequenceDescription"); }
void ClassSequence::setSequenceDescription(std::optional<std::string> value) { setValueForKey("sequenceDescription", activerecord::toValue(value)); }

// The sequence id is kept 64-bit, unlike the counts above, so it is read without narrowing.
std::optional<std::int64_t> ClassSequence::sequenceId() const { return integerForKey("sequenceId"); }
void ClassSequence::setSequenceId(std::optional<std::int64_t> value) { setValueForKey("sequenceId", activerecord::toValue(value)); }

std::optional<int> ClassSequence::sharesCount() const { return activerecord::narrow<int>(integerForKey("sharesCount")); }
void ClassSequence::setSharesCount(std::optional<int> value) { setValueForKey("sharesCount", activerecord::toValue(value)); }

// The request count and the finished count are stored independently; these accessors do no
// arithmetic between them.
std::optional<int> ClassSequence::totalNumberOfDownloadRequests() const { return activerecord::narrow<int>(integerForKey("totalNumberOfDownloadRequests")); }
void ClassSequence::setTotalNumberOfDownloadRequests(std::optional<int> value) { setValueForKey("totalNumberOfDownloadRequests", activerecord::toValue(value)); }

std::optional<int> ClassSequence::totalNumberOfDownloadRequestFinished() const { return activerecord::narrow<int>(integerForKey("totalNumberOfDownloadRequestFinished")); }
void ClassSequence::setTotalNumberOfDownloadRequestFinished(std::optional<int> value) { setValueForKey("totalNumberOfDownloadRequestFinished", activerecord::toValue(value)); }

// A plain string field, stored apart from the assetUrl of the video Asset.
std::optional<std::string> ClassSequence::videoUrl() const { return stringForKey("videoUrl"); }
void ClassSequence::setVideoUrl(std::optional<std::string> value) { setValueForKey("videoUrl", activerecord::toValue(value)); }

// objectsForKeyAs gives the exercises back as typed Exercise pointers; the setter upcasts them to
// the base type before storing the to-many relation.
std::vector<std::shared_ptr<Exercise>> ClassSequence::exercises() const { return objectsForKeyAs<Exercise>("exercises"); }
void ClassSequence::setExercises(const std::vector<std::shared_ptr<Exercise>>& value) { setObjectsForKey("exercises", activerecord::upcast(value)); }

// The video is a to-one relation to an Asset; the setter moves its shared pointer into
// setObjectForKey.
std::shared_ptr<Asset> ClassSequence::video() const { return objectForKeyAs<Asset>("video"); }
void ClassSequence::setVideo(std::shared_ptr<Asset> value) { setObjectForKey("video", std::move(value)); }
