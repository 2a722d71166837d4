/*
 * Declares the User record, a managed store object and an ActiveRecord over itself, with one
 * optional-valued getter and setter pair per attribute and no relations to other records.
 */
#pragma once

#include "app/api/ActiveRecord.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The signed-in user, written by the API client. Never log one: it holds
// the e-mail, the name and the token.
class User : public store::ManagedObject, public ActiveRecord<User> {
public:
    // Static, readable with no User object.
    static const char* entityName() { return "User"; }

    std::optional<bool> admin() const;
    void setAdmin(std::optional<bool> value);
    std::optional<foundation::Date> createdDate() const;
    void setCreatedDate(std::optional<foundation::Date> value);
    std::optional<foundation::Date> customerId() const;
    void setCustomerId(std::optional<foundation::Date> value);
    std::optional<foundation::Date> dob() const;
    void setDob(std::optional<foundation::Date> value);
    std::optional<std::string> email() const;
    void setEmail(std::optional<std::string> value);
    std::optional<std::string> firstName() const;
    void setFirstName(std::optional<std::string> value);
    std::optional<std::string> gender() const;
    void setGender(std::optional<std::string> value);
    std::optional<std::string> lastName() const;
    void setLastName(std::optional<std::string> value);
    std::optional<std::string> photo() const;
    void setPhoto(std::optional<std::string> value);
    std::optional<std::string> token() const;
    void setToken(std::optional<std::string> value);
    // std::int64_t, matching the 64-bit id that the sign-in code stores and looks users up by.
    std::optional<std::int64_t> userId() const;
    void setUserId(std::optional<std::int64_t> value);
};
