/*
 * Exposes each attribute of an Exercise record through a getter that reads a stored value by its
 * key and a setter that writes it back under the same key. Texts, the 64-bit id and the flag come
 * back from the matching typed reads, while reps and count are read as integers and passed through
 * activerecord::narrow<int>. The photos relation is read as a list of Asset pointers and written
 * as a list converted to the base pointer type by activerecord::upcast.
 */
#include "app/api/Exercise.h"

#include "app/api/Asset.h"

// The key text is the only link between a getter and its setter, so both must spell the same key;
// renaming one side alone leaves the getter reading what the setter never wrote.
std::optional<std::string> Exercise::bodyPosition() const { return stringForKey("bodyPosition"); }
void Exercise::setBodyPosition(std::optional<std::string> value) { setValueForKey("bodyPosition", activerecord::toValue(value)); }

std::optional<std::int64_t> Exercise::exerciseId() const { return integerForKey("exerciseId"); }
void Exercise::setExerciseId(std::optional<std::int64_t> value) { setValueForKey("exerciseId", activerecord::toValue(value)); }

std::optional<std::string> Exercise::instructions() const { return stringForKey("instructions"); }
void Exercise::setInstructions(std::optional<std::string> value) { setValueForKey("instructions", activerecord::toValue(value)); }

std::optional<std::string> Exercise::name() const { return stringForKey("name"); }
void Exercise::setName(std::optional<std::string> value) { setValueForKey("name", activerecord::toValue(value)); }

std::optional<bool> Exercise::publicExercise() const { return boolForKey("publicExercise"); }
void Exercise::setPublicExercise(std::optional<bool> value) { setValueForKey("publicExercise", activerecord::toValue(value)); }

std::optional<int> Exercise::reps() const { return activerecord::narrow<int>(integerForKey("reps")); }
void Exercise::setReps(std::optional<int> value) { setValueForKey("reps", activerecord::toValue(value)); }

std::optional<std::string> Exercise::status() const { return stringForKey("status"); }
void Exercise::setStatus(std::optional<std::string> value) { setValueForKey("status", activerecord::toValue(value)); }

std::optional<std::string> Exercise::tempo() const { return stringForKey("tempo"); }
void Exercise::setTempo(std::optional<std::string> value) { setValueForKey("tempo", activerecord::toValue(value)); }

std::optional<std::string> Exercise::thumbnail() const { return stringForKey("thumbnail"); }
void Exercise::setThumbnail(std::optional<std::string> value) { setValueForKey("thumbnail", activerecord::toValue(value)); }

std::optional<int> Exercise::count() const { return activerecord::narrow<int>(integerForKey("count")); }
void Exercise::setCount(std::optional<int> value) { setValueForKey("count", activerecord::toValue(value)); }

std::vector<std::shared_ptr<Asset>> Exercise::photos() const { return objectsForKeyAs<Asset>("photos"); }
void Exercise::setPhotos(const std::vector<std::shared_ptr<Asset>>& value) { setObjectsForKey("photos", activerecord::upcast(value)); }
