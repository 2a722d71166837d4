/*
 * Answers the platform's mobile API paths and media URLs over cpp-httplib. route matches the
 * method and path and sends each request to its handler: sign-in, registration, password reset,
 * certification, class list and details, class status, generated media or sample bytes. Handlers
 * read request bodies as JSON objects or form fields, check the TOKEN header through Accounts, and
 * answer in JSON, with user_msg carrying error text. publish builds the Catalog and the
 * pre-serialised class bodies for a base URL, and class and media requests depend on it having
 * run. refuseTokens makes a chosen number of token lookups fail.
 */
#include "tools/content-server/ApiRoutes.h"
#include "tools/content-server/SampleBytes.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Json.h"

#include <httplib.h>

#include <map>
#include <regex>
#include <utility>

namespace contentserver {

using foundation::Dictionary;
using foundation::Value;

namespace {

// regex_match must match the whole path, so "/m/zv/releases/7/status" does not match kClassPath.
// The limit of 15 digits keeps stoll within the int64 range.
const std::regex kClassPath(R"(/m/zv/releases/([0-9]{1,15}))");
const std::regex kStatusPath(R"(/m/zv/releases/([0-9]{1,15})/status)");
// The extension is captured on its own, and route checks it against the one expected for the kind.
const std::regex kMediaPath(R"(/media/(photo|artwork|track|video)/([0-9]{1,15})\.(png|mp3|mp4))");
const std::regex kSampleBytesPath(R"(/media/bytes/([0-9]{1,15})\.bin)");

} // namespace

// Turns "+" into a space and "%XX" into a byte: "x%40y+z" becomes "x@y z". A malformed escape such
// as "%4g", or one cut short at the end, is copied literally.
std::string ApiRoutes::formDecode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && foundation::hexDigitValue(text[i + 1]) >= 0 && foundation::hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(foundation::hexDigitValue(text[i + 1]) * 16 + foundation::hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string ApiRoutes::text(const Value& fields, const std::string& key)
{
    const Value* v = fields.find(key);
    // A missing key reads as an empty string, and the handlers' blank checks then catch it.
    return v ? v->stringValue() : std::string();
}

namespace {

// "a=1&b=x%40y" -> {"a": "1", "b": "x@y"}; nothing when the text is not form fields.
std::optional<Value> parseForm(std::string_view body)
{
    if (body.empty() || body.find('=') == std::string_view::npos)
        return std::nullopt;
    Dictionary fields;
    std::size_t start = 0;
    // The <= lets the last pair after the final '&' be read; a trailing or doubled '&' only yields
    // empty pairs, which are skipped.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            // One pair without '=', or with an empty name, rejects the whole body; a repeated name
            // keeps its last value.
            if (eq == std::string_view::npos || eq == 0)
                return std::nullopt;
            fields[ApiRoutes::formDecode(pair.substr(0, eq))] = ApiRoutes::formDecode(pair.substr(eq + 1));
        }
        start = end + 1;
    }
    return Value(std::move(fields));
}

// A request body as fields: a JSON object, or form fields (the client sends
// either, depending on what its shared HTTP client last used).
std::optional<Value> bodyFields(const httplib::Request& req)
{
    // Only a JSON object counts; a JSON array or scalar falls through to form parsing, which fails
    // unless the body contains '='.
    if (auto json = foundation::parseJson(req.body); json && json->isDictionary())
        return json;
    if (auto form = parseForm(req.body))
        return form;
    return std::nullopt;
}

} // namespace

ApiRoutes::ApiRoutes(const ServerSettings& settings, Accounts& accounts) : settings_(settings), accounts_(accounts) {}

ApiRoutes::~ApiRoutes() = default;

void ApiRoutes::publish(const std::string& baseURL)
{
    // Each call rebuilds the catalog and class bodies for the new base URL. Class bodies are
    // serialised once here and keyed by each class's "id", so requests serve stored text; the
    // media generator is made only once.
    catalog_ = std::make_unique<Catalog>(settings_.catalog, baseURL);
    classListBody_ = foundation::toJson(Dictionary{{"class", catalog_->classes()}});
    classBodies_.clear();
    for (const auto& c : *catalog_->classes().array())
        classBodies_[c.find("id")->intValue()] = foundation::toJson(Dictionary{{"class", c}});
    if (!media_)
        media_ = std::make_unique<MediaGenerator>(settings_.mediaDir, settings_.ffmpeg, settings_.log);
}

// A positive count refuses that many lookups; a negative one refuses every lookup until the count
// is set back to 0.
void ApiRoutes::refuseTokens(int times)
{
    std::lock_guard lock(mutex_);
    tokenRefusals_ = times;
}

void ApiRoutes::answer(httplib::Response& res, int status, const Value& body)
{
    res.status = status;
    res.set_content(foundation::toJson(body), kJsonType);
}

void ApiRoutes::message(httplib::Response& res, int status, const std::string& userMessage)
{
    answer(res, status, Dictionary{{"user_msg", userMessage}});
}

Value ApiRoutes::userObject(const Account& account, const std::string& token)
{
    return Dictionary{{"id", account.id}, {"fname", account.name}, {"token", token}};
}

// The account behind the request's "TOKEN" header, unless a hook refuses it.
std::optional<Account> ApiRoutes::tokenOwner(const std::string& token)
{
    {
        std::lock_guard lock(mutex_);
        // After refuseTokens(2), the first two lookups return nothing and bring the count to 0,
        // and the third reaches accounts_. The block scope releases mutex_ before Accounts takes
        // its own lock.
        if (tokenRefusals_ != 0) {
            if (tokenRefusals_ > 0)
                --tokenRefusals_;
            return std::nullopt;
        }
    }
    return accounts_.byToken(token);
}

std::optional<Account> ApiRoutes::authorize(const httplib::Request& req, httplib::Response& res)
{
    // A missing header gives an empty token, which byToken refuses, so the request gets a 401.
    auto account = tokenOwner(req.get_header_value("TOKEN"));
    if (!account)
        message(res, 401, "Your session has expired. Please sign in again.");
    return account;
}

void ApiRoutes::signIn(const httplib::Request& req, httplib::Response& res)
{
    auto fields = bodyFields(req);
    if (!fields) {
        message(res, 400, "The request could not be read.");
        return;
    }
    // A token in the body is checked and echoed back without issuing a new one; without a token,
    // the e-mail and password are used.
    if (const Value* token = fields->find("token"); token && token->isString()) {
        auto account = tokenOwner(*token->string());
        if (!account) {
            message(res, 401, "Your session has expired. Please sign in again.");
            return;
        }
        answer(res, 200, Dictionary{{"user", userObject(*account, *token->string())}});
        return;
    }
    if (!fields->find("email")) {
        message(res, 400, "The request could not be read.");
        return;
    }
    // An absent password is passed on as an empty string.
    auto account = accounts_.authenticate(text(*fields, "email"), text(*fields, "password"));
    if (!account) {
        message(res, 401, "Invalid e-mail or password.");
        return;
    }
    // Each password sign-in issues a fresh token; earlier tokens stay valid until they expire.
    answer(res, 200, Dictionary{{"user", userObject(*account, accounts_.issueToken(account->id))}});
}

void ApiRoutes::registration(const httplib::Request& req, httplib::Response& res)
{
    auto fields = bodyFields(req);
    const Value* user = fields ? fields->find("user") : nullptr;
    if (!user || !user->isDictionary()) {
        message(res, 400, "The request could not be read.");
        return;
    }
    // Answers 422 with one field error and its code, in the errors array the client reads.
    auto refuse = [&](const std::string& field, const std::string& code, const std::string& userMessage) {
        Value error = Dictionary{{"field", field}, {"messages", foundation::Array{Dictionary{{"code", code}}}}};
        answer(res, 422, Dictionary{{"errors", foundation::Array{error}}, {"user_msg", userMessage}});
    };
    Account account;
    account.email = text(*user, "email");
    account.password = text(*user, "password");
    account.name = text(*user, "name");
    account.country = text(*user, "country");
    // usage_profile is read from the top level of the body, not from inside "user".
    if (const Value* profile = fields->find("usage_profile"))
        account.usageProfile = *profile;
    // Checks run in the order name, e-mail, password, and only the first failure is reported.
    if (account.name.empty()) {
        refuse("name", "name_blank", "Please enter your first name.");
        return;
    }
    if (account.email.empty() || account.email.find('@') == std::string::npos) {
        refuse("email", "email_invalid", "Please enter a valid e-mail address.");
        return;
    }
    if (account.password.empty()) {
        refuse("password", "password_blank", "Please choose a password.");
        return;
    }
    // add returns nothing for an e-mail already registered in any letter case, which is reported
    // as email_taken.
    auto id = accounts_.add(account);
    if (!id) {
        refuse("email", "email_taken", "This e-mail is already registered.");
        return;
    }
    account.id = *id;
    answer(res, 201, Dictionary{{"response", Dictionary{{"user", userObject(account, accounts_.issueToken(*id))}}}});
}

void ApiRoutes::passwordReset(const httplib::Request& req, httplib::Response& res)
{
    auto fields = bodyFields(req);
    if (!fields) {
        message(res, 400, "The request could not be read.");
        return;
    }
    std::string email = text(*fields, "email");
    if (email.empty()) {
        message(res, 422, "Please enter your e-mail.");
        return;
    }
    // The answer depends only on whether the e-mail is known; the handler then returns 201 without
    // doing anything further.
    if (!accounts_.byEmail(email)) {
        message(res, 404, "No account with that e-mail.");
        return;
    }
    answer(res, 201, Dictionary{{"message", "Reset instructions sent."}});
}

void ApiRoutes::certification(const httplib::Request& req, httplib::Response& res)
{
    // Any valid token gets 201 with an empty object; the body is not read.
    if (authorize(req, res))
        answer(res, 201, Dictionary{});
}

void ApiRoutes::classList(const httplib::Request& req, httplib::Response& res)
{
    if (!authorize(req, res))
        return;
    res.status = 200;
    res.set_content(classListBody_, kJsonType);
}

void ApiRoutes::classDetails(const httplib::Request& req, httplib::Response& res, std::int64_t id)
{
    if (!authorize(req, res))
        return;
    auto it = classBodies_.find(id);
    if (it == classBodies_.end()) {
        message(res, 404, "No such class.");
        return;
    }
    res.status = 200;
    res.set_content(it->second, kJsonType);
}

void ApiRoutes::classStatus(const httplib::Request& req, httplib::Response& res, std::int64_t id)
{
    if (!authorize(req, res))
        return;
    // Only checks that the class exists; the body of the PUT is ignored and nothing is stored.
    if (!classBodies_.count(id)) {
        message(res, 404, "No such class.");
        return;
    }
    answer(res, 200, Dictionary{{"status", "ok"}});
}

void ApiRoutes::mediaFile(httplib::Response& res, MediaKind kind, std::int64_t id)
{
    auto asset = catalog_->asset(kind, id);
    if (!asset) {
        message(res, 404, "No such file.");
        return;
    }
    auto file = media_->file(*asset);
    // Unavailable gives 503; any other status that is not Ready, or a file that cannot be read,
    // gives 500.
    if (file.status == MediaGenerator::File::Status::Unavailable) {
        message(res, 503, "Media encoding is not available on this server.");
        return;
    }
    auto bytes = file.status == MediaGenerator::File::Status::Ready ? foundation::Files::readFile(file.path)
                                                                     : std::nullopt;
    if (!bytes) {
        message(res, 500, "The file could not be made.");
        return;
    }
    // Status left unset: httplib answers 200, or 206 with the asked range.
    res.set_header("Accept-Ranges", "bytes");
    // Lets clients cache the file for 86400 seconds, one day.
    res.set_header("Cache-Control", "public, max-age=86400");
    res.set_content(std::move(*bytes), file.contentType);
}

void ApiRoutes::route(const httplib::Request& req, httplib::Response& res)
{
    const std::string& path = req.path;
    const std::string& method = req.method;
    std::smatch m;
    // rfind(prefix, 0) == 0 is a starts-with test. The CUSTOMER check applies only when both the
    // header and the setting are non-empty.
    if (path.rfind(kApiPrefix, 0) == 0) {
        std::string customer = req.get_header_value("CUSTOMER");
        if (!customer.empty() && !settings_.customer.empty() && customer != settings_.customer) {
            message(res, 403, "Unknown customer.");
            return;
        }
        if (method == "POST" && path == "/m/zv/auth.json")
            return signIn(req, res);
        if (method == "POST" && path == "/m/zv/registration")
            return registration(req, res);
        if (method == "POST" && path == "/m/zv/user/password_reset")
            return passwordReset(req, res);
        if (method == "POST" && path == "/m/zv/certifications")
            return certification(req, res);
        if ((method == "GET" || method == "HEAD") && path == "/m/zv/releases")
            return classList(req, res);
        if ((method == "GET" || method == "HEAD") && std::regex_match(path, m, kClassPath))
            return classDetails(req, res, std::stoll(m[1].str()));
        if (method == "PUT" && std::regex_match(path, m, kStatusPath))
            return classStatus(req, res, std::stoll(m[1].str()));
    } else if ((method == "GET" || method == "HEAD") && std::regex_match(path, m, kMediaPath)) {
        static const std::map<std::string, std::pair<MediaKind, std::string>> kinds{
            {"photo", {MediaKind::Photo, "png"}},
            {"artwork", {MediaKind::Artwork, "png"}},
            {"track", {MediaKind::Track, "mp3"}},
            {"video", {MediaKind::Video, "mp4"}}};
        // at() cannot throw, because the regex's first group admits only these four names.
        const auto& [kind, extension] = kinds.at(m[1].str());
        // A mismatched extension such as "/media/track/3.png" falls through to the 404 below.
        if (m[3].str() == extension)
            return mediaFile(res, kind, std::stoll(m[2].str()));
    } else if ((method == "GET" || method == "HEAD") && std::regex_match(path, m, kSampleBytesPath)) {
        return answerSampleBytes(req, res, std::stoull(m[1].str()));
    }
    // Reached by any unmatched path, including a known API path used with the wrong method.
    message(res, 404, "Not found.");
}

} // namespace contentserver
