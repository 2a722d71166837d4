#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace contentserver {

struct Account {
    std::int64_t id = 0;
    std::string email;
    // In the clear only on its way into `add`; the accounts keep the salted
    // hash below and hand out copies without it.
    std::string password;
    std::string name;
    std::string country;
    foundation::Value usageProfile;
    std::string passwordSalt;   // hex
    std::string passwordHash;   // hex, PBKDF2-HMAC-SHA256 of the password with the salt
};

// The platform's users and their sign-in tokens, safe to use from the
// server's threads. E-mail addresses compare without regard to case.
// Tokens are 32 random bytes in hex; a user may hold several at once, each
// valid for the token lifetime from when it was issued.
//
// In memory unless given a state file (`persistIn`): then the accounts (with
// salted password hashes, never the passwords) and the tokens issued (as
// SHA-256 digests, never the tokens) are read from it and written back,
// atomically and readable by the owner only, after every change.
class Accounts {
public:
    static constexpr double kDefaultTokenLifetime = 30 * 24 * 3600.0;

    // Seconds since the epoch; the system clock unless set (tests).
    void setClock(std::function<double()> now);
    void setTokenLifetime(double seconds);

    // Reads the state file when it exists (an unreadable one is an error and
    // is left as it is) and writes every later change there.
    bool persistIn(const std::string& path, std::string* error);

    // The new account's id, or nothing when the e-mail is taken or blank.
    std::optional<std::int64_t> add(Account account);
    // Adds the account, or gives an existing one of the same e-mail the
    // password and name (the demo account of the command line).
    void addOrUpdate(Account account);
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
    struct IssuedToken {
        std::int64_t accountId = 0;
        double expires = 0;   // seconds since the epoch
    };
    double now() const;
    std::optional<std::int64_t> addLocked(Account account);
    void dropExpiredLocked(double at);
    foundation::Value stateLocked() const;
    bool restoreLocked(const foundation::Value& state);
    void saveLocked() const;

    mutable std::mutex mutex_;
    std::vector<Account> accounts_;
    std::map<std::string, std::size_t> byEmail_;   // lower-case e-mail -> index
    std::map<std::string, IssuedToken> tokens_;    // SHA-256 of the token (hex) -> its owner
    std::int64_t nextId_ = 1;
    std::function<double()> clock_;
    double tokenLifetime_ = kDefaultTokenLifetime;
    std::string statePath_;   // empty: in memory only
};

} // namespace contentserver
