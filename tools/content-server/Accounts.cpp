#include "tools/content-server/Accounts.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "tools/content-server/RetryIo.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/random.h>
#include <unistd.h>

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
    if (first == std::string::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Compares without stopping at the first difference, so the time taken does
// not tell how much of a guess was right.
bool sameSecret(const std::string& a, const std::string& b)
{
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
    std::size_t filled =
        transferAll(count, 0, [&](std::size_t at) { return ::getrandom(bytes + at, count - at, 0); });
    if (filled == count)
        return true;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    filled = transferAll(count, filled, [&](std::size_t at) { return ::read(fd, bytes + at, count - at); });
    ::close(fd);
    return filled == count;
}

} // namespace

std::string Accounts::randomToken()
{
    std::array<unsigned char, 32> bytes{};
    if (!readRandom(bytes.data(), bytes.size()))
        throw std::runtime_error("no random bytes for a token");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 0x0F];
    }
    return token;
}

std::optional<std::int64_t> Accounts::add(Account account)
{
    account.email = trimmed(account.email);
    if (account.email.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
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
        if (account.email.empty() || account.password.empty())
            return fail(path + ": every account needs an e-mail and a password");
        add(std::move(account));   // a repeated e-mail keeps the first
    }
    return true;
}

std::optional<Account> Accounts::byEmail(const std::string& email) const
{
    std::lock_guard lock(mutex_);
    auto it = byEmail_.find(lowered(trimmed(email)));
    if (it == byEmail_.end())
        return std::nullopt;
    return accounts_[it->second];
}

std::optional<Account> Accounts::authenticate(const std::string& email, const std::string& password) const
{
    auto account = byEmail(email);
    if (!account || account->password.empty() || !sameSecret(account->password, password))
        return std::nullopt;
    return account;
}

std::optional<Account> Accounts::byToken(const std::string& token) const
{
    if (token.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(token);
    if (it == tokens_.end())
        return std::nullopt;
    for (const auto& account : accounts_) {
        if (account.id == it->second)
            return account;
    }
    return std::nullopt;
}

std::string Accounts::issueToken(std::int64_t accountId)
{
    std::lock_guard lock(mutex_);
    bool known = std::any_of(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.id == accountId; });
    if (!known)
        return {};
    std::string token = randomToken();
    tokens_[token] = accountId;
    return token;
}

void Accounts::revokeTokens()
{
    std::lock_guard lock(mutex_);
    tokens_.clear();
}

} // namespace contentserver
