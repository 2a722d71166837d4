#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace contentserver {

struct Account {
    std::int64_t id = 0;
    std::string email;
    std::string password;
    std::string name;
    std::string country;
    foundation::Value usageProfile;
};

// The platform's users and their sign-in tokens, in memory, safe to use from
// the server's threads. E-mail addresses compare without regard to case.
// Tokens are 32 random bytes in hex; a user may hold several at once.
class Accounts {
public:
    // The new account's id, or nothing when the e-mail is taken or blank.
    std::optional<std::int64_t> add(Account account);
    // Accounts from a JSON file: an array, or an object with an "accounts"
    // array, of {"email", "password", "name" (or "fname"), "id" (optional)}.
    bool load(const std::string& path, std::string* error);

    std::optional<Account> byEmail(const std::string& email) const;
    // The account when the password matches, else nothing.
    std::optional<Account> authenticate(const std::string& email, const std::string& password) const;
    std::optional<Account> byToken(const std::string& token) const;

    // A fresh token for the account (empty when there is no such account).
    std::string issueToken(std::int64_t accountId);
    void revokeTokens();

    static std::string randomToken();

private:
    mutable std::mutex mutex_;
    std::vector<Account> accounts_;
    std::map<std::string, std::size_t> byEmail_;   // lower-case e-mail -> index
    std::map<std::string, std::int64_t> tokens_;   // token -> account id
    std::int64_t nextId_ = 1;
};

} // namespace contentserver
