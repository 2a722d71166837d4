#pragma once

#include "platform/foundation/Value.h"
#include "tools/content-server/Accounts.h"
#include "tools/content-server/Catalog.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/MediaGenerator.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}

namespace contentserver {

// The platform's answers: the API under /m/zv/ and the generated media under
// /media/. The HTTP side (ContentServer) hands it every request that no test
// hook answered, on the server's threads. What it answers from is made by
// `publish` before serving starts and is not changed while serving.
class ApiRoutes {
public:
    static constexpr const char* kJsonType = "application/json; charset=utf-8";
    static constexpr const char* kApiPrefix = "/m/zv/";

    // Both are kept by reference and must outlive the routes.
    ApiRoutes(const ServerSettings& settings, Accounts& accounts);
    ~ApiRoutes();
    ApiRoutes(const ApiRoutes&) = delete;
    ApiRoutes& operator=(const ApiRoutes&) = delete;

    // Makes the catalog (its URLs start with `baseURL`) and the class answers
    // anew, and the media generator the first time.
    void publish(const std::string& baseURL);
    // Null before the first `publish`.
    const Catalog* catalog() const { return catalog_.get(); }
    const MediaGenerator* media() const { return media_.get(); }

    // The next `times` token checks fail with 401 whatever the token
    // (negative: all of them until changed; 0: none).
    void refuseTokens(int times);

    // Answers the request: the API's answer, or 404.
    void route(const httplib::Request& req, httplib::Response& res);

    // A JSON answer, and one with just a "user_msg".
    static void answer(httplib::Response& res, int status, const foundation::Value& body);
    static void message(httplib::Response& res, int status, const std::string& userMessage);
    // The field's value as text; empty when there is no such field.
    static std::string text(const foundation::Value& fields, const std::string& key);
    // Undoes form encoding: '+' is a space, "%40" is '@'.
    static std::string formDecode(std::string_view text);

private:
    static foundation::Value userObject(const Account& account, const std::string& token);
    std::optional<Account> tokenOwner(const std::string& token);
    std::optional<Account> authorize(const httplib::Request& req, httplib::Response& res);

    void signIn(const httplib::Request& req, httplib::Response& res);
    void registration(const httplib::Request& req, httplib::Response& res);
    void passwordReset(const httplib::Request& req, httplib::Response& res);
    void certification(const httplib::Request& req, httplib::Response& res);
    void classList(const httplib::Request& req, httplib::Response& res);
    void classDetails(const httplib::Request& req, httplib::Response& res, std::int64_t id);
    void classStatus(const httplib::Request& req, httplib::Response& res, std::int64_t id);
    void mediaFile(httplib::Response& res, MediaKind kind, std::int64_t id);

    const ServerSettings& settings_;
    Accounts& accounts_;

    std::unique_ptr<Catalog> catalog_;
    std::string classListBody_;
    std::map<std::int64_t, std::string> classBodies_;
    std::unique_ptr<MediaGenerator> media_;

    std::mutex mutex_;   // guards tokenRefusals_
    int tokenRefusals_ = 0;
};

} // namespace contentserver
