/*
 * Gives each User attribute a getter that reads the stored value by key and a setter that writes
 * it under the same key. The flag, the texts and the 64-bit userId use the matching typed reads,
 * and the three Date-typed accessors use dateForKey. No conversion or check happens here beyond
 * activerecord::toValue on the way in.
 */
#include "app/api/User.h"

std::optional<bool> User::admin() const { return boolForKey("admin"); }
void User::setAdmin(std::optional<bool> value) { setValueForKey("admin", activerecord::toValue(value)); }

std::optional<foundation::Date> User::createdDate() const { return dateForKey("createdDate"); }
void User::setCreatedDate(std::optional<foundation::Date> value) { setValueForKey("createdDate", activerecord::toValue(value)); }

std::optional<foundation::Date> User::customerId() const { return dateForKey("customerId"); }
void User::setCustomerId(std::optional<foundation::Date> value) { setValueForKey("customerId", activerecord::toValue(value)); }

std::optional<foundation::Date> User::dob() const { return dateForKey("dob"); }
void User::setDob(std::optional<foundation::Date> value) { setValueForKey("dob", activerecord::toValue(value)); }

std::optional<std::string> User::email() const { return stringForKey("email"); }
void User::setEmail(std::optional<std::string> value) { setValueForKey("email", activerecord::toValue(value)); }

std::optional<std::string> User::firstName() const { return stringForKey("firstName"); }
void User::setFirstName(std::optional<std::string> value) { setValueForKey("firstName", activerecord::toValue(value)); }

std::optional<std::string> User::gender() const { return stringForKey("gender"); }
void User::setGender(std::optional<std::string> value) { setValueForKey("gender", activerecord::toValue(value)); }

std::optional<std::string> User::lastName() const { return stringForKey("lastName"); }
void User::setLastName(std::optional<std::string> value) { setValueForKey("lastName", activerecord::toValue(value)); }

std::optional<std::string> User::photo() const { return stringForKey("photo"); }
void User::setPhoto(std::optional<std::string> value) { setValueForKey("photo", activerecord::toValue(value)); }

// This setter writes only the record's "token" key.
std::optional<std::string> User::token() const { return stringForKey("token"); }
void User::setToken(std::optional<std::string> value) { setValueForKey("token", activerecord::toValue(value)); }

// Read at full 64 bits rather than narrowed to int, so ids beyond int range keep their value; the
// sign-in path files users under a std::int64_t id.
std::optional<std::int64_t> User::userId() const { return integerForKey("userId"); }
void User::setUserId(std::optional<std::int64_t> value) { setValueForKey("userId", activerecord::toValue(value)); }
