/*
 * Declares the Exercise record, which is both a managed store object and an ActiveRecord over
 * itself, with one optional-valued getter and setter pair per scalar attribute and one list pair
 * for its Asset photos.
 */
#pragma once

#include "app/api/ActiveRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Asset appears here only inside shared_ptr, so a declaration suffices; Exercise.cpp includes the
// full type for the photo accessors.
class Asset;

// One exercise of a sequence, with its photos in order.
class Exercise : public store::ManagedObject, public ActiveRecord<Exercise> {
public:
    // Static, so the entity's name can be read without an Exercise object.
    static const char* entityName() { return "Exercise"; }

    std::optional<std::string> bodyPosition() const;
    void setBodyPosition(std::optional<std::string> value);
    std::optional<std::int64_t> exerciseId() const;
    void setExerciseId(std::optional<std::int64_t> value);
    std::optional<std::string> instructions() const;
    void setInstructions(std::optional<std::string> value);
    std::optional<std::string> name() const;
    void setName(std::optional<std::string> value);
    std::optional<bool> publicExercise() const;
    void setPublicExercise(std::optional<bool> value);
    std::optional<int> reps() const;
    void setReps(std::optional<int> value);
    std::optional<std::string> status() const;
    void setStatus(std::optional<std::string> value);
    std::optional<std::string> tempo() const;
    void setTempo(std::optional<std::string> value);
    std::optional<std::string> thumbnail() const;
    void setThumbnail(std::optional<std::string> value);
    std::optional<int> count() const;
    void setCount(std::optional<int> value);
    std::vector<std::shared_ptr<Asset>> photos() const;
    void setPhotos(const std::vector<std::shared_ptr<Asset>>& value);
};
