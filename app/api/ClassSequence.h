/*
 * Declares the ClassSequence entity, a ManagedObject that is also an ActiveRecord of itself, with
 * optional-valued accessors for its stored fields and typed accessors for its exercises and video
 * relations.
 */
#pragma once

#include "app/api/ActiveRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Forward declarations are enough because the relations appear here only inside shared_ptr; the
// .cpp includes the full types.
class Asset;
class Exercise;

// One sequence of a class, with its exercises in order and its video.
class ClassSequence : public store::ManagedObject, public ActiveRecord<ClassSequence> {
public:
    // Static, so the entity's name is available without an instance.
    static const char* entityName() { return "ClassSequence"; }

    std::optional<bool> custom() const;
    void setCustom(std::optional<bool> value);
    std::optional<int> duration() const;
    void setDuration(std::optional<int> value);
    std::optional<std::string> inclineLevel() const;
    void setInclineLevel(std::optional<std::string> value);
    std::optional<int> likesCount() const;
    void setLikesCount(std::optional<int> value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::optional<int> noOfExercises() const;
    void setNoOfExercises(std::optional<int> value);
    std::optional<std::string> position() const;
    void setPosition(std::optional<std::string> value);
    std::optional<std::string> pulleyCable() const;
    void setPulleyCable(std::optional<std::string> value);
    std::optional<std::string> pulleyPlacement() const;
    void setPulleyPlacement(std::optional<std::string> value);
    std::optional<std::string> sequenceDescription() const;
    void setSequenceDescription(std::optional<std::string> value);
    // sequenceId is the only 64-bit integer field; duration and the counts are int.
    std::optional<std::int64_t> sequenceId() const;
    void setSequenceId(std::optional<std::int64_t> value);
    std::optional<int> sharesCount() const;
    void setSharesCount(std::optional<int> value);
    std::optional<int> totalNumberOfDownloadRequests() const;
    void setTotalNumberOfDownloadRequests(std::optional<int> value);
    std::optional<int> totalNumberOfDownloadRequestFinished() const;
    void setTotalNumberOfDownloadRequestFinished(std::optional<int> value);
    std::optional<std::string> videoUrl() const;
    void setVideoUrl(std::optional<std::string> value);
    // The relations use shared pointers to forward-declared types, so callers that use them need
    // the full headers.
    std::vector<std::shared_ptr<Exercise>> exercises() const;
    void setExercises(const std::vector<std::shared_ptr<Exercise>>& value);
    std::shared_ptr<Asset> video() const;
    void setVideo(std::shared_ptr<Asset> value);
};
