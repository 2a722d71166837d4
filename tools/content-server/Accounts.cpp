/*
 * Keeps user accounts and their sign-in tokens in memory behind one mutex, and optionally mirrors
 * them to a JSON state file. Public methods take mutex_ and then call the *Locked helpers, which
 * assume the lock is already held. After each change, saveLocked rewrites the whole file from the
 * stateLocked snapshot; persistIn first merges an existing file in through restoreLocked.
 * Passwords become salted PBKDF2 hashes in sealPassword before any lock is taken. Tokens go to the
 * caller as random hex, while only their SHA-256 digest and expiry are stored. byEmail_ maps
 * lowered e-mails to positions in accounts_, which is only ever appended to, so those positions
 * stay valid.
 */
#include "tools/content-server/Accounts.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "tools/content-server/RetryIo.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace contentserver {

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    // A text of only whitespace becomes empty, which add and addOrUpdate then reject as a blank
    // e-mail.
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    // For "  a@b \n", first is 2 and last is 4, so this takes 3 characters and gives "a@b".
    return text.substr(first, last - first + 1);
}

// Compares without stopping at the first difference, so the time taken does
// not tell how much of a guess was right.
bool sameSecret(const std::string& a, const std::string& b)
{
    // A length mismatch starts diff at 1, and the shorter side is padded with zeros up to the
    // longer length, so "ab" against "abc" still walks all three bytes and fails.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff = static_cast<unsigned char>(diff | (x ^ y));
    }
    return diff == 0;
}

bool readRandom(unsigned char* bytes, std::size_t count)
{
    // getrandom fills as much as transferAll manages; if that falls short, /dev/urandom carries on
    // from the same offset rather than starting over.
    std::size_t filled =
        transferAll(count, 0, [&](std::size_t at) { return ::getrandom(bytes + at, count - at, 0); });
    if (filled == count)
        return true;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Starts at filled, so bytes already taken from getrandom are kept and only the rest is read
    // from the device.
    filled = transferAll(count, filled, [&](std::size_t at) { return ::read(fd, bytes + at, count - at); });
    ::close(fd);
    return filled == count;
}

std::string hex(const unsigned char* bytes, std::size_t count)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High nibble first, then low: the byte 0xA7 becomes "a7", so the output is always twice
        // count characters long.
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

// Returns 2*count hex characters: randomHex(16) gives a 32-character salt and randomToken gives 64
// characters. It throws instead of returning a shorter or predictable value.
std::string randomHex(std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    if (!readRandom(bytes.data(), bytes.size()))
        throw std::runtime_error("no random bytes");
    return hex(bytes.data(), bytes.size());
}

// Enough to make a stolen state file slow to guess from, cheap enough for
// the tests' many sign-ins.
constexpr int kHashIterations = 10000;

std::string passwordHash(const std::string& password, const std::string& salt)
{
    std::array<unsigned char, 32> key{};
    // The salt's hex text itself is the PBKDF2 salt, not the decoded bytes, so a stored salt works
    // as it is when checking. The 32-byte key comes out as 64 hex characters.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          kHashIterations, EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1)
        throw std::runtime_error("cannot hash a password");
    return hex(key.data(), key.size());
}

// Tokens are kept by their digest, so the state file cannot be replayed.
std::string tokenDigest(const std::string& token)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 sets length to 32, so every stored digest is 64 hex characters; EVP_MAX_MD_SIZE only
    // sizes the buffer.
    if (EVP_Digest(token.data(), token.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("cannot digest a token");
    return hex(digest, length);
}

// Gives the account a salted hash of the password it came with and forgets
// the password.
void sealPassword(Account& account)
{
    // With an empty password, no new salt or hash is made, and the account keeps whatever salt and
    // hash fields it arrived with.
    if (!account.password.empty()) {
        account.passwordSalt = randomHex(16);
        account.passwordHash = passwordHash(account.password, account.passwordSalt);
    }
    // The password is cleared in every case, so the plaintext never reaches accounts_ or the state
    // file.
    account.password.clear();
}

} // namespace

std::string Accounts::randomToken() { return randomHex(32); }

void Accounts::setClock(std::function<double()> now)
{
    // now() reads clock_ while callers hold mutex_, so the swap is made under the same lock.
    std::lock_guard lock(mutex_);
    clock_ = std::move(now);
}

void Accounts::setTokenLifetime(double seconds)
{
    std::lock_guard lock(mutex_);
    tokenLifetime_ = seconds;
}

double Accounts::now() const
{
    // now() takes no lock of its own; byToken, issueToken and persistIn call it while holding
    // mutex_.
    if (clock_)
        return clock_();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void Accounts::dropExpiredLocked(double at)
{
    // A token whose expiry equals `at` counts as gone, the same rule byToken applies when it
    // checks.
    std::erase_if(tokens_, [at](const auto& entry) { return entry.second.expires <= at; });
}

// Builds the complete state that saveLocked writes; usage_profile is left out when null, and
// tokens appear only as digests with their owner and expiry.
foundation::Value Accounts::stateLocked() const
{
    using foundation::Array;
    using foundation::Dictionary;
    Array accounts;
    for (const auto& account : accounts_) {
        Dictionary entry{{"id", account.id},
                         {"email", account.email},
                         {"name", account.name},
                         {"country", account.country},
                         {"password_salt", account.passwordSalt},
                         {"password_hash", account.passwordHash}};
        if (!account.usageProfile.isNull())
            entry["usage_profile"] = account.usageProfile;
        accounts.push_back(std::move(entry));
    }
    Array tokens;
    for (const auto& [digest, issued] : tokens_)
        tokens.push_back(Dictionary{{"digest", digest}, {"account_id", issued.accountId}, {"expires", issued.expires}});
    return Dictionary{{"next_id", nextId_}, {"accounts", std::move(accounts)}, {"tokens", std::move(tokens)}};
}

// Merges into what is already in memory instead of replacing it. It returns false at the first
// account with a non-positive id or an e-mail already held, and entries before that one stay
// added.
bool Accounts::restoreLocked(const foundation::Value& state)
{
    const foundation::Value* accounts = state.find("accounts");
    const foundation::Value* tokens = state.find("tokens");
    if (!accounts || !accounts->isArray() || !tokens || !tokens->isArray())
        return false;
    for (const auto& entry : *accounts->array()) {
        Account account;
        auto text = [&entry](const char* key) {
            const foundation::Value* v = entry.find(key);
            return v ? v->stringValue() : std::string();
        };
        account.id = entry.find("id") ? entry.find("id")->intValue() : 0;
        account.email = text("email");
        account.name = text("name");
        account.country = text("country");
        account.passwordSalt = text("password_salt");
        account.passwordHash = text("password_hash");
        if (const foundation::Value* profile = entry.find("usage_profile"))
            account.usageProfile = *profile;
        if (account.id <= 0 || !addLocked(std::move(account)))
            return false;
    }
    for (const auto& entry : *tokens->array()) {
        const foundation::Value* digest = entry.find("digest");
        const foundation::Value* owner = entry.find("account_id");
        const foundation::Value* expires = entry.find("expires");
        if (!digest || !digest->isString() || !owner || !expires)
            return false;
        // Owners are not checked against the accounts here; a digest that appears twice keeps its
        // last entry, and byToken finds nothing for an owner that is absent.
        tokens_[*digest->string()] = IssuedToken{owner->intValue(), expires->doubleValue()};
    }
    if (const foundation::Value* next = state.find("next_id"))
        nextId_ = std::max(nextId_, next->intValue());
    return true;
}

bool Accounts::persistIn(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    std::lock_guard lock(mutex_);
    // A missing file (ENOENT) is not an error: the current in-memory state is written there
    // instead. Any other read failure, or content that will not restore, leaves the file
    // untouched.
    if (auto text = foundation::Files::readFile(path)) {
        auto state = foundation::parseJson(*text);
        if (!state || !restoreLocked(*state))
            return fail(path + " is not a state file of accounts; leaving it as it is");
    } else if (errno != ENOENT) {
        return fail("cannot read " + path);
    }
    // For "/var/srv/state.json" the folder is "/var/srv"; a folder that does not exist is created
    // and then limited to its owner (0700).
    const std::string folder = path.substr(0, path.rfind('/'));
    struct stat info {};
    const bool existed = folder.empty() || ::stat(folder.c_str(), &info) == 0;
    if (!existed) {
        if (!foundation::Files::createDirectory(folder))
            return fail("cannot make " + folder);
        ::chmod(folder.c_str(), 0700);
    }
    statePath_ = path;
    // Expired tokens are pruned before the first write, so a restored file does not carry them
    // forward.
    dropExpiredLocked(now());
    // Writes straight away, so the file reflects the merged state even before any change happens.
    saveLocked();
    return true;
}

void Accounts::saveLocked() const
{
    if (statePath_.empty())
        return;
    // A failed write is only reported on stderr; the in-memory state stays as it is, and the next
    // change tries again.
    if (!foundation::Files::writeFileAtomically(statePath_, foundation::toJson(stateLocked()), 0600))
        std::fprintf(stderr, "zelvo-content-server: could not save the accounts to %s\n", statePath_.c_str());
}

std::optional<std::int64_t> Accounts::add(Account account)
{
    account.email = trimmed(account.email);
    if (account.email.empty())
        return std::nullopt;
    // Hashes before locking, so the PBKDF2 work does not hold up other threads.
    sealPassword(account);
    std::lock_guard lock(mutex_);
    auto id = addLocked(std::move(account));
    if (id)
        saveLocked();
    return id;
}

// Same trimming and hashing as add, but an existing e-mail keeps its id, country and usage profile
// and gets only the new salt, hash and name.
void Accounts::addOrUpdate(Account account)
{
    account.email = trimmed(account.email);
    if (account.email.empty())
        return;
    sealPassword(account);
    std::lock_guard lock(mutex_);
    if (auto it = byEmail_.find(lowered(account.email)); it != byEmail_.end()) {
        Account& known = accounts_[it->second];
        known.passwordSalt = account.passwordSalt;
        known.passwordHash = account.passwordHash;
        known.name = account.name;
    } else {
        addLocked(std::move(account));
    }
    // Saves in both branches, even when addLocked refused the account.
    saveLocked();
}

// Refuses a blank or already-held e-mail (compared case-insensitively). With nextId_ at 5, an
// unused id 3 stays 3 and nextId_ stays 5; an id of 9 sets nextId_ to 10; an id of 0, or one
// already taken, gets 5 and nextId_ becomes 6.
std::optional<std::int64_t> Accounts::addLocked(Account account)
{
    if (account.email.empty())
        return std::nullopt;
    std::string key = lowered(account.email);
    if (byEmail_.count(key))
        return std::nullopt;
    for (const auto& other : accounts_) {
        if (account.id > 0 && other.id == account.id)
            account.id = 0;   // taken: give it a fresh one
    }
    if (account.id <= 0)
        account.id = nextId_;
    nextId_ = std::max(nextId_, account.id + 1);
    // Recorded before push_back, so the stored index is the new element's position.
    byEmail_[key] = accounts_.size();
    accounts_.push_back(std::move(account));
    return accounts_.back().id;
}

bool Accounts::load(const std::string& path, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    auto text = foundation::Files::readFile(path);
    if (!text)
        return fail("cannot read " + path);
    std::string parseError;
    auto json = foundation::parseJson(*text, &parseError);
    if (!json)
        return fail(path + " is not JSON: " + parseError);
    // Accepts a bare array or an object's "accounts" member; the pointer points into json, which
    // lives until the function returns.
    const foundation::Value* list = json->isArray() ? &*json : json->find("accounts");
    if (!list || !list->isArray())
        return fail(path + " holds no list of accounts");
    for (const auto& entry : *list->array()) {
        Account account;
        if (const auto* v = entry.find("email"))
            account.email = v->stringValue();
        if (const auto* v = entry.find("password"))
            account.password = v->stringValue();
        if (const auto* v = entry.find("name"))
            account.name = v->stringValue();
        else if (const auto* f = entry.find("fname"))
            account.name = f->stringValue();
        if (const auto* v = entry.find("country"))
            account.country = v->stringValue();
        if (const auto* v = entry.find("id"))
            account.id = v->intValue();
        // Stops at the first entry without an e-mail or password; entries added before it stay
        // added and have already been saved.
        if (account.email.empty() || account.password.empty())
            return fail(path + ": every account needs an e-mail and a password");
        // add's result is ignored, so a refused entry does not make load fail.
        add(std::move(account));   // a repeated e-mail keeps the first
    }
    return true;
}

std::optional<Account> Accounts::byEmail(const std::string& email) const
{
    std::lock_guard lock(mutex_);
    // Normalises the e-mail the same way add does (trim, then lower), so lookups match however the
    // address was typed.
    auto it = byEmail_.find(lowered(trimmed(email)));
    if (it == byEmail_.end())
        return std::nullopt;
    // Returns a copy; its password is always empty because sealPassword cleared it.
    return accounts_[it->second];
}

std::optional<Account> Accounts::authenticate(const std::string& email, const std::string& password) const
{
    auto account = byEmail(email);
    // byEmail releases the lock before the slow hash is computed. An empty stored hash is refused
    // outright, so an account without one cannot sign in by password.
    if (!account || account->passwordHash.empty() ||
        !sameSecret(account->passwordHash, passwordHash(password, account->passwordSalt)))
        return std::nullopt;
    return account;
}

std::optional<Account> Accounts::byToken(const std::string& token) const
{
    if (token.empty())
        return std::nullopt;
    // Digests the token before locking; only the digest is ever compared with the stored keys.
    const std::string digest = tokenDigest(token);
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(digest);
    // An expired entry is ignored but not removed here, since this method is const; removal
    // happens in issueToken and persistIn.
    if (it == tokens_.end() || it->second.expires <= now())
        return std::nullopt;
    for (const auto& account : accounts_) {
        if (account.id == it->second.accountId)
            return account;
    }
    return std::nullopt;
}

std::string Accounts::issueToken(std::int64_t accountId)
{
    std::lock_guard lock(mutex_);
    // An unknown id gets an empty string, and nothing is stored.
    bool known = std::any_of(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.id == accountId; });
    if (!known)
        return {};
    std::string token = randomToken();
    const double at = now();
    // Pruning on every issue keeps the token map and the state file from growing with dead
    // entries.
    dropExpiredLocked(at);
    // The plaintext token goes only to the caller; the map keeps its digest, so earlier tokens of
    // the same account stay valid.
    tokens_[tokenDigest(token)] = IssuedToken{accountId, at + tokenLifetime_};
    saveLocked();
    return token;
}

void Accounts::revokeTokens()
{
    std::lock_guard lock(mutex_);
    // Clears the tokens of every account at once, then saves.
    tokens_.clear();
    saveLocked();
}

} // namespace contentserver
