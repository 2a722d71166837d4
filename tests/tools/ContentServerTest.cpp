/*
 * Tests the loopback content server through its account, class and media endpoints, its request
 * log, its fault hooks, its saved state, its catalog and its standalone executable. Most tests
 * speak HTTP through httplib to the fixture's running server and send the app's own header names.
 * rawExchange writes bytes by hand on a plain socket where httplib would reshape the request.
 * Subclasses change the settings through serverSettings to add a state folder or an encoder-less
 * media folder. The catalog and accounts tests build those objects directly, with no server.
 */
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "tests/support/ContentServerFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Text.h"
#include "tools/content-server/Accounts.h"
#include "tools/content-server/Catalog.h"
#include "tools/content-server/ContentServer.h"
#include "tools/content-server/MediaGenerator.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <functional>
#include <map>

namespace {

using contentserver::Catalog;
using contentserver::CatalogSettings;
using contentserver::MediaGenerator;
using contentserver::MediaKind;
using nlohmann::json;

// The account the sign-in tests and signedInToken use on a freshly started server.
const char* const kDemoEmail = "demo@zelvo.test";
const char* const kDemoPassword = "zelvo-demo";

// The headers the app's API client sends (its names, underscores and all).
httplib::Headers appHeaders(const std::string& token = {})
{
    // The names are sent spelled as the app spells them, with underscores, so the server is tested
    // with exactly those names.
    httplib::Headers headers{{"CUSTOMER", "ZV"},
                             {"ACCEPT", "application/vnd.pranvel-v1+json"},
                             {"CONTENT_TYPE", "application/json"}};
    // With no token the TOKEN header is left out altogether, which is how the 401 cases ask
    // anonymously.
    if (!token.empty())
        headers.emplace("TOKEN", token);
    return headers;
}

json bodyOf(const httplib::Result& result)
{
    // Parsing without exceptions gives a discarded value for a bad body, so the checks fail
    // instead of aborting; result must hold a response.
    return json::parse(result->body, nullptr, /*allow_exceptions=*/false);
}

// One exchange on a fresh connection, byte for byte: what the server sent
// until it closed. For requests httplib's client would tidy up.
std::string rawExchange(int port, const std::string& request)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A ten-second receive timeout bounds the read loop if the server never closes the connection.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string received;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t n;
        // Reads until the peer closes (0), an error occurs or the timeout passes (-1), and keeps
        // whatever arrived before that.
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
            received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return received;
}

int rawStatus(const std::string& response)
{
    const std::string prefix = "HTTP/1.1 ";
    // rfind at position 0 is a prefix test; any other start, an empty response included, gives 0.
    if (response.rfind(prefix, 0) != 0)
        return 0;
    const std::string code = response.substr(prefix.size(), 3);
    // Example: "HTTP/1.1 404 Not Found" gives "404", which is 404. A code that is not all digits
    // gives 0 instead of letting stoi throw.
    return code.size() == 3 && testsupport::matchesShape(code, "#") ? std::stoi(code) : 0;
}

// Each test gets its own httplib client for the fixture's server, with a ten-second read timeout
// so a hung endpoint fails the test instead of blocking it.
class ContentServerApiTest : public testsupport::ContentServerTest {
protected:
    void SetUp() override
    {
        ContentServerTest::SetUp();
        http_ = std::make_unique<httplib::Client>(baseURL());
        http_->set_read_timeout(10, 0);
    }

    httplib::Client& http() { return *http_; }

    httplib::Result signIn(const json& body)
    {
        return http().Post("/m/zv/auth.json", appHeaders(), body.dump(), "application/json");
    }

    std::string signedInToken()
    {
        auto result = signIn({{"email", kDemoEmail}, {"password", kDemoPassword}});
        // An empty token means the sign-in failed; callers assert that it is not empty.
        return result && result->status == 200 ? bodyOf(result)["user"]["token"].get<std::string>() : std::string();
    }

private:
    std::unique_ptr<httplib::Client> http_;
};

// ---- accounts

TEST_F(ContentServerApiTest, SignInIssuesAFreshRandomTokenForTheRightPassword)
{
    // Device fields are accepted alongside the credentials.
    auto first = signIn({{"email", kDemoEmail}, {"password", kDemoPassword}, {"udid", "X"}, {"device_name", "Desk"}});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    json user = bodyOf(first)["user"];
    EXPECT_TRUE(user["id"].is_number_integer());
    EXPECT_EQ(user["fname"], "Demo");
    std::string token = user["token"].get<std::string>();
    // The token must be exactly 64 lower-case hex characters.
    EXPECT_TRUE(token.size() == 64 && std::all_of(token.begin(), token.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                })) << token;

    // Addresses compare without regard to case; every sign-in gets its own token.
    auto second = signIn({{"email", "Demo@Zelvo.Test"}, {"password", kDemoPassword}});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(bodyOf(second)["user"]["id"], user["id"]);
    EXPECT_NE(bodyOf(second)["user"]["token"], token);
}

TEST_F(ContentServerApiTest, SignInRefusesWrongCredentialsAndUnreadableBodies)
{
    struct Case {
        std::string body;
        int status;
    };
    // A wrong, empty or absent password and an unknown address give 401. A body that is not a JSON
    // object, or that has no email, gives 400.
    const Case cases[] = {
        {json{{"email", kDemoEmail}, {"password", "wrong"}}.dump(), 401},
        {json{{"email", kDemoEmail}, {"password", ""}}.dump(), 401},
        {json{{"email", kDemoEmail}}.dump(), 401},
        {json{{"email", "nobody@zelvo.example"}, {"password", kDemoPassword}}.dump(), 401},
        {"{not json", 400},
        {"[1, 2]", 400},
        {json{{"udid", "X"}}.dump(), 400},
        {"", 400},
    };
    for (const auto& c : cases) {
        auto result = http().Post("/m/zv/auth.json", appHeaders(), c.body, "application/json");
        ASSERT_TRUE(result) << c.body;
        EXPECT_EQ(result->status, c.status) << c.body;
        json body = bodyOf(result);
        // Each refusal carries a user_msg and never a user object.
        EXPECT_TRUE(body.contains("user_msg")) << c.body;
        EXPECT_FALSE(body.contains("user")) << c.body;
    }
    auto wrong = signIn({{"email", kDemoEmail}, {"password", "wrong"}});
    EXPECT_EQ(bodyOf(wrong)["user_msg"], "Invalid e-mail or password.");
}

TEST_F(ContentServerApiTest, TokenRevalidationAnswersTheSameUserOr401)
{
    std::string token = signedInToken();
    ASSERT_FALSE(token.empty());

    auto valid = signIn({{"token", token}, {"udid", "X"}});
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->status, 200);
    EXPECT_EQ(bodyOf(valid)["user"]["token"], token);
    EXPECT_EQ(bodyOf(valid)["user"]["fname"], "Demo");

    // A well-formed token that was never issued.
    auto unknown = signIn({{"token", std::string(64, 'a')}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 401);
    EXPECT_TRUE(bodyOf(unknown).contains("user_msg"));

    // revokeTokens invalidates the issued tokens, so the token that was just valid is now refused.
    server().revokeTokens();
    EXPECT_EQ(signIn({{"token", token}})->status, 401);
}

TEST_F(ContentServerApiTest, RegistrationCreatesAnAccountOnceAndReportsATakenAddress)
{
    // The usage_profile values are strings, not booleans.
    json body = {{"user", {{"name", "Ann"}, {"password", "s3cret"}, {"email", "ann@zelvo.example"}, {"country", "AU"}}},
                 {"usage_profile", {{"Fitness professional", "false"}, {"Healthcare professional", "true"}, {"Home Fitness", "false"}}}};
    auto created = http().Post("/m/zv/registration", appHeaders(), body.dump(), "application/json");
    ASSERT_TRUE(created);
    EXPECT_EQ(created->status, 201);
    json user = bodyOf(created)["response"]["user"];
    EXPECT_EQ(user["fname"], "Ann");
    std::string token = user["token"].get<std::string>();
    // The token from registration works at once on a protected endpoint.
    EXPECT_EQ(http().Get("/m/zv/releases", appHeaders(token))->status, 200);
    EXPECT_EQ(signIn({{"email", "ann@zelvo.example"}, {"password", "s3cret"}})->status, 200);

    // Only the case differs, so the clash with the existing address is found without regard to
    // case.
    body["user"]["email"] = "ANN@zelvo.example";
    auto taken = http().Post("/m/zv/registration", appHeaders(), body.dump(), "application/json");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 422);
    json refusal = bodyOf(taken);
    EXPECT_EQ(refusal["errors"][0]["messages"][0]["code"], "email_taken");
    EXPECT_EQ(refusal["user_msg"], "This e-mail is already registered.");

    // Incomplete or unreadable sign-ups are refused without making an account.
    json blank = body;
    blank["user"]["email"] = "";
    // An empty address is a 422 refusal, while a body with no user object is a 400.
    EXPECT_EQ(http().Post("/m/zv/registration", appHeaders(), blank.dump(), "application/json")->status, 422);
    EXPECT_EQ(http().Post("/m/zv/registration", appHeaders(), "{}", "application/json")->status, 400);
}

// A server given a state folder: what a restart must keep.
class ContentServerStateTest : public ContentServerApiTest {
protected:
    // The base settings plus this test's state folder, so every server built from them, restarts
    // included, reads and writes the same accounts file.
    contentserver::ServerSettings serverSettings() const override
    {
        auto settings = ContentServerApiTest::serverSettings();
        settings.stateDir = stateDir_;
        return settings;
    }
    void TearDown() override
    {
        ContentServerApiTest::TearDown();
        testsupport::removeTree(stateDir_);
    }
    std::string stateFile() const { return stateDir_ + "/accounts.json"; }

private:
    // The folder is made when the fixture is constructed, before SetUp starts the server that uses
    // it.
    std::string stateDir_ = testsupport::makeTempDir("zelvo-server-state");
};

TEST_F(ContentServerStateTest, ARestartKeepsAccountsAndTokensButNotRevokedOnes)
{
    json signUp = {{"user", {{"name", "Ann"}, {"password", "s3cret-pass"}, {"email", "ann@zelvo.example"}}}};
    auto created = http().Post("/m/zv/registration", appHeaders(), signUp.dump(), "application/json");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 201);
    const std::string annToken = bodyOf(created)["response"]["user"]["token"].get<std::string>();
    const std::string demoToken = signedInToken();
    ASSERT_FALSE(demoToken.empty());

    // Readable by its owner only, and neither passwords nor tokens in the clear.
    struct stat info {};
    ASSERT_EQ(::stat(stateFile().c_str(), &info), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string saved = testsupport::readFile(stateFile());
    // Each secret is searched for as a substring anywhere in the saved text.
    for (const std::string secret : {"s3cret-pass", "zelvo-demo", annToken.c_str(), demoToken.c_str()})
        EXPECT_EQ(saved.find(secret), std::string::npos) << secret;

    // Stops the fixture's server and starts a new one from the same settings; callers then reach
    // it through the new server's baseURL.
    auto restart = [this] {
        server().stop();
        auto again = std::make_unique<contentserver::ContentServer>(serverSettings());
        EXPECT_TRUE(again->start());
        return again;
    };
    auto restarted = restart();
    httplib::Client client(restarted->baseURL());
    auto tokenCheck = [&client](const std::string& token) {
        auto answer = client.Post("/m/zv/auth.json", appHeaders(), json{{"token", token}}.dump(), "application/json");
        return answer ? answer->status : 0;
    };
    EXPECT_EQ(tokenCheck(annToken), 200);
    EXPECT_EQ(tokenCheck(demoToken), 200);
    EXPECT_EQ(client.Get("/m/zv/releases", appHeaders(annToken))->status, 200);
    auto annAgain = client.Post("/m/zv/auth.json", appHeaders(),
                                json{{"email", "ann@zelvo.example"}, {"password", "s3cret-pass"}}.dump(), "application/json");
    EXPECT_EQ(annAgain->status, 200);
    auto wrong = client.Post("/m/zv/auth.json", appHeaders(),
                             json{{"email", "ann@zelvo.example"}, {"password", "s3cret"}}.dump(), "application/json");
    // A wrong password for this account is still refused after the restart.
    EXPECT_EQ(wrong->status, 401);
    auto taken = client.Post("/m/zv/registration", appHeaders(), signUp.dump(), "application/json");
    // The account survived the restart, so its address is still taken.
    EXPECT_EQ(taken->status, 422);

    // Revoked through the hook: refused after the next restart as well.
    EXPECT_EQ(client.Post("/__admin/hook", R"({"action":"revoke_tokens"})", "application/json")->status, 200);
    restarted->stop();
    // A third server built from the same folder reads what the second one saved after the
    // revocation.
    auto third = std::make_unique<contentserver::ContentServer>(serverSettings());
    ASSERT_TRUE(third->start());
    httplib::Client last(third->baseURL());
    auto check = last.Post("/m/zv/auth.json", appHeaders(), json{{"token", annToken}}.dump(), "application/json");
    EXPECT_EQ(check->status, 401);
    third->stop();
}

TEST_F(ContentServerStateTest, AnUnreadableStateFileStopsTheStartAndIsLeftAlone)
{
    server().stop();
    // A state file that is not valid JSON.
    const std::string garbage = "{\"accounts\": [ not json";
    ASSERT_TRUE(foundation::Files::writeFileAtomically(stateFile(), garbage, 0600));
    contentserver::ContentServer again(serverSettings());
    EXPECT_FALSE(again.start());
    // The failed start must neither rewrite nor remove the file.
    EXPECT_EQ(testsupport::readFile(stateFile()), garbage);
}

TEST(ContentServerAccountsTest, TokensExpireAfterTheirLifetimeAcrossARestart)
{
    const std::string folder = testsupport::makeTempDir("zelvo-accounts");
    const std::string path = folder + "/state/accounts.json";
    // A clock driven by hand: the lambda reads now by reference, so changing now moves time for
    // every Accounts that open makes.
    double now = 1000;
    auto open = [&] {
        auto accounts = std::make_unique<contentserver::Accounts>();
        accounts->setClock([&now] { return now; });
        // A 60-second lifetime. A token issued at 1000 is valid at 1059 and expired at 1060, both
        // before and after reopening.
        accounts->setTokenLifetime(60);
        std::string error;
        EXPECT_TRUE(accounts->persistIn(path, &error)) << error;
        return accounts;
    };
    auto accounts = open();
    auto id = accounts->add({0, "kim@zelvo.example", "pw", "Kim", "AU", {}, {}, {}});
    ASSERT_TRUE(id);
    const std::string token = accounts->issueToken(*id);
    now = 1059;
    EXPECT_TRUE(accounts->byToken(token));
    accounts = open();
    EXPECT_TRUE(accounts->byToken(token));
    // Addresses compare without regard to case; passwords compare exactly.
    EXPECT_TRUE(accounts->authenticate("KIM@zelvo.example", "pw"));
    EXPECT_FALSE(accounts->authenticate("kim@zelvo.example", "PW"));
    now = 1060;
    EXPECT_FALSE(accounts->byToken(token));
    accounts = open();
    EXPECT_FALSE(accounts->byToken(token));
    struct stat info {};
    ASSERT_EQ(::stat((folder + "/state").c_str(), &info), 0);
    // The state folder, absent before persistIn, ends up with owner-only access.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    testsupport::removeTree(folder);
}

TEST_F(ContentServerApiTest, PasswordResetTakesJsonOrFormFields)
{
    struct Case {
        std::string body;
        std::string contentType;
        int status;
    };
    // The same address is sent as JSON, as a form, and as a form body labelled JSON; an unknown
    // address gives 404 in every encoding.
    const Case cases[] = {
        {R"({"email":"demo@zelvo.test"})", "application/json", 201},
        {"email=demo%40zelvo.test", "application/x-www-form-urlencoded", 201},
        // The client's sticky JSON content type over a form body.
        {"email=demo%40zelvo.test", "application/json", 201},
        {"email=nobody%40zelvo.example", "application/x-www-form-urlencoded", 404},
        {R"({"email":"nobody@zelvo.example"})", "application/json", 404},
    };
    for (const auto& c : cases) {
        // Only CUSTOMER is sent and no token, as a reset is asked for while signed out.
        auto result = http().Post("/m/zv/user/password_reset", {{"CUSTOMER", "ZV"}}, c.body, c.contentType.c_str());
        ASSERT_TRUE(result) << c.body;
        EXPECT_EQ(result->status, c.status) << c.body;
        json body = bodyOf(result);
        if (c.status == 201)
            EXPECT_EQ(body["message"], "Reset instructions sent.");
        else
            EXPECT_EQ(body["user_msg"], "No account with that e-mail.");
    }
}

TEST_F(ContentServerApiTest, ProtectedRequestsNeedAValidToken)
{
    std::string token = demoToken();
    struct Case {
        std::string method, path;
        // withToken is the status expected with a valid token. Each case is also sent with no
        // token, with a bad one and with a foreign CUSTOMER.
        int withToken;
    };
    const Case cases[] = {
        {"GET", "/m/zv/releases", 200},
        {"GET", "/m/zv/releases/101", 200},
        {"PUT", "/m/zv/releases/101/status?downloaded=false", 200},
        {"POST", "/m/zv/certifications", 201},
    };
    auto send = [&](const Case& c, const httplib::Headers& headers) {
        if (c.method == "GET")
            return http().Get(c.path.c_str(), headers);
        if (c.method == "PUT")
            return http().Put(c.path.c_str(), headers, "", "application/json");
        // Any method other than GET and PUT becomes a POST with a certification body.
        return http().Post(c.path.c_str(), headers, R"({"email":"demo@zelvo.test","country":"AU"})",
                           "application/json");
    };
    for (const auto& c : cases) {
        EXPECT_EQ(send(c, appHeaders())->status, 401) << c.path;
        EXPECT_EQ(send(c, appHeaders("not-a-token"))->status, 401) << c.path;
        auto ok = send(c, appHeaders(token));
        ASSERT_TRUE(ok) << c.path;
        EXPECT_EQ(ok->status, c.withToken) << c.path;
        // Another customer's app is not served.
        httplib::Headers foreign = appHeaders(token);
        // Headers is a multimap, so the entry is erased first; emplace alone would add a second
        // CUSTOMER.
        foreign.erase("CUSTOMER");
        foreign.emplace("CUSTOMER", "XX");
        EXPECT_EQ(send(c, foreign)->status, 403) << c.path;
    }
    EXPECT_EQ(bodyOf(http().Put("/m/zv/releases/101/status?downloaded=false", appHeaders(token), "", "application/json")),
              json({{"status", "ok"}}));
}

TEST_F(ContentServerApiTest, StatusReportWithoutAnyBodyIsAccepted)
{
    // A PUT with neither Content-Length nor a body, as libcurl sends it.
    std::string response = rawExchange(server().port(), "PUT /m/zv/releases/101/status?downloaded=false HTTP/1.1\r\n"
                                                        "Host: 127.0.0.1\r\nTOKEN: " +
                                                            demoToken() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(rawStatus(response), 200) << response;
    auto recorded = server().requestsTo("/m/zv/releases/101/status");
    ASSERT_EQ(recorded.size(), 1u);
    // The query is logged apart from the path, and the absent body is logged as empty.
    EXPECT_EQ(recorded[0].query, "downloaded=false");
    EXPECT_EQ(recorded[0].body, "");
}

// ---- classes

TEST_F(ContentServerApiTest, ReleasesListEveryClassInFull)
{
    auto result = http().Get("/m/zv/releases", appHeaders(demoToken()));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    json classes = bodyOf(result)["class"];
    ASSERT_TRUE(classes.is_array());
    // The list must equal the server's catalogJson exactly, as well as holding the eight classes.
    ASSERT_EQ(classes.size(), 8u);
    EXPECT_EQ(classes, json::parse(foundation::toJson(server().catalogJson())));

    int groups = 0, personal = 0;
    for (const auto& c : classes) {
        // gf_class and pt_class are 0 or 1 for each class, so their sums count the group and
        // personal classes.
        groups += c["gf_class"].get<int>();
        personal += c["pt_class"].get<int>();
        for (const char* key : {"id", "name", "description", "short_description", "information", "created_at",
                                "total_time", "likes_count", "shares_count", "program_id", "public", "status",
                                "pre_chore", "sync_to_mobile", "artwork", "video", "sequences", "playlist"})
            EXPECT_TRUE(c.contains(key)) << key;
        const std::string created = c["created_at"].get<std::string>();
        // Exactly 20 characters in the shape year-month-dayThour:minute:secondZ.
        EXPECT_TRUE(created.size() == 20 && testsupport::matchesShape(created, "#-#-#T#:#:#Z")) << created;
        ASSERT_EQ(c["sequences"].size(), 2u);
        for (std::size_t s = 0; s < c["sequences"].size(); ++s) {
            const json& sequence = c["sequences"][s];
            // Sequence positions are strings counting from 0, while track positions below are
            // numbers counting from 0.
            EXPECT_EQ(sequence["position"], std::to_string(s));
            EXPECT_EQ(sequence["no_of_exercises"], sequence["exercises"].size());
            EXPECT_EQ(sequence["exercises"][0]["photos"].size(), 1u);
        }
        const json& tracks = c["playlist"]["tracks"];
        ASSERT_EQ(tracks.size(), 3u);
        for (std::size_t t = 0; t < tracks.size(); ++t)
            EXPECT_EQ(tracks[t]["position"], t);
        // Asset URLs are absolute, on this server, under /media/artwork/.
        EXPECT_EQ(c["artwork"]["url"].get<std::string>().rfind(baseURL() + "/media/artwork/", 0), 0u);
    }
    EXPECT_EQ(groups, 4);
    EXPECT_EQ(personal, 4);
}

TEST_F(ContentServerApiTest, ClassDetailsAnswerOneClassOr404)
{
    std::string token = demoToken();
    const auto& first = (*server().catalogJson().array())[0];
    // Takes the id of the catalog's first class, so the test follows whatever the catalog holds.
    auto id = first.find("id")->intValue();
    auto result = http().Get(("/m/zv/releases/" + std::to_string(id)).c_str(), appHeaders(token));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(bodyOf(result)["class"], json::parse(foundation::toJson(first)));

    // An unknown id, an id that is not a number and an extra path segment all give 404.
    for (const char* path : {"/m/zv/releases/999999", "/m/zv/releases/abc", "/m/zv/releases/101/extra"}) {
        auto missing = http().Get(path, appHeaders(token));
        ASSERT_TRUE(missing) << path;
        EXPECT_EQ(missing->status, 404) << path;
        EXPECT_TRUE(bodyOf(missing).contains("user_msg")) << path;
    }
    EXPECT_EQ(bodyOf(http().Get("/m/zv/releases/999999", appHeaders(token)))["user_msg"], "No such class.");
}

// ---- the request log

TEST_F(ContentServerApiTest, RequestLogKeepsWhatArrived)
{
    std::string token = demoToken();
    http().Post("/m/zv/certifications", appHeaders(token), R"({"email":"demo@zelvo.test"})", "application/json");
    // The reset drops the certification POST from the log, so only the two GETs below remain.
    http().Post("/__admin/reset", "", "application/json");   // clears the log and is not logged itself
    http().Get("/m/zv/releases", appHeaders(token));
    http().Get("/m/zv/releases", httplib::Headers{{"CUSTOMER", "ZV"}});

    auto log = server().requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/m/zv/releases");
    // Lookup ignores the case of header names.
    EXPECT_EQ(log[0].header("token"), token);   // names compare without regard to case
    EXPECT_EQ(log[0].header("CONTENT_TYPE"), "application/json");
    EXPECT_EQ(log[0].header("ACCEPT"), "application/vnd.pranvel-v1+json");
    EXPECT_EQ(log[1].header("TOKEN"), std::nullopt);
    // Only headers that arrived are logged; the server adds no REMOTE_ADDR of its own.
    EXPECT_EQ(log[1].header("REMOTE_ADDR"), std::nullopt);

    server().clearRequests();
    http().Post("/m/zv/auth.json", appHeaders(), R"({"email":"demo@zelvo.test","password":"zelvo-demo"})",
                "application/json");
    http().Post("/m/zv/auth.json", "email=demo%40zelvo.test&password=zelvo-demo",
                "application/x-www-form-urlencoded");
    // Waits until both requests are logged before reading the log.
    ASSERT_TRUE(server().waitForRequests(2, 5));
    // In the process, the log keeps the password as it was sent.
    EXPECT_EQ(json::parse(server().requests()[0].body)["password"], kDemoPassword);
    // Over HTTP the log hides passwords, in JSON and in form bodies.
    json overHttp = bodyOf(http().Get("/__admin/requests"));
    ASSERT_EQ(overHttp.size(), 2u);
    // The /__admin/requests view replaces the password with *** in a JSON body and in a form body.
    EXPECT_EQ(json::parse(overHttp[0]["body"].get<std::string>())["password"], "***");
    EXPECT_EQ(overHttp[1]["body"], "email=demo%40zelvo.test&password=***");
}

// ---- hooks

TEST_F(ContentServerApiTest, StatusHookAnswersForItsCountThenTheServerAnswersAgain)
{
    std::string token = demoToken();
    // The last argument is the count: the next two requests to exactly this path get a 503 with
    // this body.
    server().hookStatus("/m/zv/releases", 503, R"({"user_msg":"Down for maintenance."})", 2);
    for (int i = 0; i < 2; ++i) {
        auto hooked = http().Get("/m/zv/releases", appHeaders(token));
        ASSERT_TRUE(hooked);
        EXPECT_EQ(hooked->status, 503);
        EXPECT_EQ(bodyOf(hooked)["user_msg"], "Down for maintenance.");
    }
    // The third request is answered normally once the count is used up.
    EXPECT_EQ(http().Get("/m/zv/releases", appHeaders(token))->status, 200);
    // Exact paths only: the hook never touched the details.
    server().hookStatus("/m/zv/releases", 500, "{}");
    EXPECT_EQ(http().Get("/m/zv/releases/101", appHeaders(token))->status, 200);
    server().resetHooks();
    EXPECT_EQ(http().Get("/m/zv/releases", appHeaders(token))->status, 200);
}

TEST_F(ContentServerApiTest, RefusedTokenChecksFailOnceThenPass)
{
    std::string token = demoToken();
    // The next single token check is refused, even for a valid token.
    server().refuseTokens(1);
    auto refused = signIn({{"token", token}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_EQ(signIn({{"token", token}})->status, 200);
    // After the one refusal, protected endpoints accept the token too.
    EXPECT_EQ(http().Get("/m/zv/releases", appHeaders(token))->status, 200);
}

TEST_F(ContentServerApiTest, CutShortAnswerAnnouncesMoreThanItSends)
{
    // The next answer to this path announces a Content-Length but sends fewer body bytes.
    server().hookCutShort("/m/zv/releases", 1);
    std::string response = rawExchange(server().port(), "GET /m/zv/releases HTTP/1.1\r\nHost: 127.0.0.1\r\nTOKEN: " +
                                                            demoToken() + "\r\n\r\n");
    const std::string header = "Content-Length: ";
    const std::size_t at = response.find(header);
    ASSERT_NE(at, std::string::npos) << response.substr(0, 300);
    std::size_t announced = std::stoul(response.substr(at + header.size()));
    // The body bytes actually received are everything after the blank line that ends the headers.
    std::size_t sent = response.size() - (response.find("\r\n\r\n") + 4);
    EXPECT_GT(announced, 0u);
    // For example, an announced length of N with fewer than N bytes after the headers.
    EXPECT_LT(sent, announced);
    EXPECT_EQ(rawStatus(response), 200);

    // httplib's own client sees a failed read; the next request is whole.
    server().hookCutShort("/m/zv/releases", 1);
    auto cut = http().Get("/m/zv/releases", appHeaders(demoToken()));
    // httplib treats the short body as a failed read, so the result is empty.
    EXPECT_FALSE(cut);
    auto whole = http().Get("/m/zv/releases", appHeaders(demoToken()));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
}

TEST_F(ContentServerApiTest, DroppedRequestGetsNoAnswerAtAll)
{
    // The server takes the next auth request and closes without answering it.
    server().hookDrop("/m/zv/auth.json", 1);
    std::string response = rawExchange(server().port(), "POST /m/zv/auth.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                        "Content-Length: 2\r\n\r\n{}");
    // An empty string: the connection closed before any byte came back.
    EXPECT_EQ(response, "");
    EXPECT_EQ(server().requestsTo("/m/zv/auth.json").size(), 1u);   // it did arrive
    EXPECT_EQ(signIn({{"email", kDemoEmail}, {"password", kDemoPassword}})->status, 200);
}

TEST_F(ContentServerApiTest, DelayedAnswerStillArrives)
{
    // Delays the next single answer by 0.2 seconds.
    server().hookDelay("/m/zv/releases", 0.2, 1);
    auto started = std::chrono::steady_clock::now();
    auto delayed = http().Get("/m/zv/releases", appHeaders(demoToken()));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(delayed);
    EXPECT_EQ(delayed->status, 200);
    // Elapsed time comes from steady_clock, so it cannot be shorter than the delay through clock
    // changes.
    EXPECT_GE(elapsed, 0.2);
}

TEST_F(ContentServerApiTest, HeldAnswersWaitForTheirReleaseWhichEndsTheHook)
{
    // Each call starts a request on its own thread with its own client and a 120-second read
    // timeout; it gives -1 when no answer arrives.
    auto get = [this, token = demoToken()] {
        return std::async(std::launch::async, [this, token] {
            httplib::Client client(baseURL());
            client.set_read_timeout(120, 0);
            auto result = client.Get("/m/zv/releases", appHeaders(token));
            return result ? result->status : -1;
        });
    };
    // Without a hook the answer comes at once (and the client library has
    // made its first request before two run side by side).
    EXPECT_EQ(get().get(), 200);

    server().hookHold("/m/zv/releases");
    auto first = get();
    // The log already holds the unhooked request, so 2 means the first held request has arrived.
    ASSERT_TRUE(server().waitForRequests(2, 5));
    // A zero wait only tests readiness: the answer must not be there yet.
    EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "arrived, still held";
    auto second = get();
    ASSERT_TRUE(server().waitForRequests(3, 5));
    // Lets both held answers go and ends the hook.
    server().releaseHeld();
    EXPECT_EQ(first.get(), 200);
    EXPECT_EQ(second.get(), 200);

    // The release ended the hook: the next answer comes at once. A held one
    // is let go by stop.
    EXPECT_EQ(get().get(), 200);
    server().hookHold("/m/zv/releases");
    auto stopped = get();
    // Five logged requests: the three above, the one after the release and this held one.
    ASSERT_TRUE(server().waitForRequests(5, 5));
    server().stop();
    // stop closes the held connection without an answer, so the client gets no result.
    EXPECT_EQ(stopped.get(), -1);
}

TEST_F(ContentServerApiTest, StopWakesADelayedAnswerAndReturnsPromptly)
{
    // A 60-second delay on the next request; stop has to cut it short.
    server().hookDelay("/m/zv/releases", 60);
    auto pending = std::async(std::launch::async, [this, token = demoToken()] {
        httplib::Client client(baseURL());
        client.set_read_timeout(120, 0);
        return static_cast<bool>(client.Get("/m/zv/releases", appHeaders(token)));
    });
    ASSERT_TRUE(server().waitForRequests(1, 5));
    auto started = std::chrono::steady_clock::now();
    server().stop();
    // stop must return long before the delay would end.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5.0);
    EXPECT_FALSE(pending.get());
    EXPECT_FALSE(server().isRunning());
}

TEST_F(ContentServerApiTest, AdminEndpointSetsHooksOverHttp)
{
    // Posts a hook description as JSON to the admin endpoint and returns its answer.
    auto add = [&](const json& hook) { return http().Post("/__admin/hook", hook.dump(), "application/json"); };
    auto ok = add({{"path", "/m/zv/releases"}, {"action", "status"}, {"status", 500},
                   {"body", {{"user_msg", "Boom"}}}, {"times", 1}, {"method", "GET"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    auto hooked = http().Get("/m/zv/releases", appHeaders(demoToken()));
    EXPECT_EQ(hooked->status, 500);
    EXPECT_EQ(bodyOf(hooked)["user_msg"], "Boom");

    // refuse_tokens needs no path; the next token check is refused.
    EXPECT_EQ(add({{"action", "refuse_tokens"}})->status, 200);
    EXPECT_EQ(http().Get("/m/zv/releases", appHeaders(demoToken()))->status, 401);

    // An unknown action, drop without a path, a status outside the HTTP range and a body that is
    // not an object each give 400.
    for (const json& bad : {json{{"path", "/x"}, {"action", "explode"}}, json{{"action", "drop"}},
                            json{{"path", "/x"}, {"action", "status"}, {"status", 42}}, json::array()})
        EXPECT_EQ(add(bad)->status, 400) << bad.dump();

    EXPECT_EQ(add({{"path", "/m/zv/releases"}, {"action", "drop"}})->status, 200);
    // /__admin/reset clears the drop hook just added, so the next request is answered.
    EXPECT_EQ(http().Post("/__admin/reset", "", "application/json")->status, 200);
    EXPECT_EQ(http().Get("/m/zv/releases", appHeaders(demoToken()))->status, 200);
}

// ---- media

class ContentServerMediaTest : public ContentServerApiTest {
protected:
    // The path of the first class's first asset of that kind.
    std::string mediaPath(MediaKind kind)
    {
        // The catalog's first class; the switch walks down to the first asset of the requested
        // kind.
        const auto& c = (*server().catalogJson().array())[0];
        auto first = [](const foundation::Value* list) { return &(*list->array())[0]; };
        const foundation::Value* asset = nullptr;
        switch (kind) {
        case MediaKind::Artwork: asset = c.find("artwork"); break;
        case MediaKind::Video: asset = c.find("video"); break;
        case MediaKind::Track: asset = first(c.findPath("playlist.tracks"))->find("audio"); break;
        case MediaKind::Photo:
            asset = first(first(first(c.find("sequences"))->find("exercises"))->find("photos"));
            break;
        }
        // The URL without the server's base, such as /media/photo/<id>.png, ready for http().Get.
        return asset->find("url")->stringValue().substr(baseURL().size());
    }
};

// The encoder counts as present when running it with -version exits with 0.
bool ffmpegAvailable() { return MediaGenerator::runProgram({"ffmpeg", "-version"}) == 0; }

TEST_F(ContentServerMediaTest, PicturesArePngsOfTheirSize)
{
    struct Case {
        MediaKind kind;
        std::uint32_t width, height;
    };
    // Photos are 320 by 240 and artwork 640 by 640.
    for (const Case& c : {Case{MediaKind::Photo, 320, 240}, Case{MediaKind::Artwork, 640, 640}}) {
        std::string path = mediaPath(c.kind);
        auto result = http().Get(path.c_str());
        ASSERT_TRUE(result) << path;
        ASSERT_EQ(result->status, 200) << path;
        EXPECT_EQ(result->get_header_value("Content-Type"), "image/png");
        const std::string& png = result->body;
        ASSERT_GT(png.size(), 24u);
        // The eight-byte PNG signature.
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // Reads a big-endian 32-bit number at the given offset.
        auto be32 = [&](std::size_t at) {
            return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
                   (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
        };
        // Offsets 16 and 20 hold the width and height in the IHDR chunk that follows the
        // signature.
        EXPECT_EQ(be32(16), c.width) << path;
        EXPECT_EQ(be32(20), c.height) << path;
    }
    // Each picture is its own.
    EXPECT_NE(MediaGenerator::renderPng(MediaKind::Photo, 40001, 320, 240),
              MediaGenerator::renderPng(MediaKind::Photo, 40002, 320, 240));
}

TEST_F(ContentServerMediaTest, ByteRangesAnswer206WithThoseBytes)
{
    std::string path = mediaPath(MediaKind::Photo);
    auto whole = http().Get(path.c_str());
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");

    // Ranges are inclusive, so bytes 10 to 19 are ten bytes.
    auto part = http().Get(path.c_str(), httplib::Headers{{"Range", "bytes=10-19"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, whole->body.substr(10, 10));
    // Content-Range gives the range and then the full length.
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 10-19/" + std::to_string(whole->body.size()));

    // An open-ended range runs to the last byte.
    auto tail = http().Get(path.c_str(), httplib::Headers{{"Range", "bytes=100-"}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->status, 206);
    EXPECT_EQ(tail->body, whole->body.substr(100));
}

TEST_F(ContentServerMediaTest, TracksAndVideosAreRealFiles)
{
    // Tracks and videos are made with the encoder, so the test is skipped where the encoder cannot
    // run.
    if (!ffmpegAvailable())
        GTEST_SKIP() << "no ffmpeg";
    auto track = http().Get(mediaPath(MediaKind::Track).c_str());
    ASSERT_TRUE(track);
    ASSERT_EQ(track->status, 200);
    EXPECT_EQ(track->get_header_value("Content-Type"), "audio/mpeg");
    const std::string& mp3 = track->body;
    ASSERT_GT(mp3.size(), 1000u);
    bool id3 = mp3.compare(0, 3, "ID3") == 0;
    // An MP3 starts with an ID3 tag or with an MPEG frame sync of eleven set bits.
    bool frameSync = std::uint8_t(mp3[0]) == 0xFF && (std::uint8_t(mp3[1]) & 0xE0) == 0xE0;
    EXPECT_TRUE(id3 || frameSync);

    auto video = http().Get(mediaPath(MediaKind::Video).c_str());
    ASSERT_TRUE(video);
    ASSERT_EQ(video->status, 200);
    EXPECT_EQ(video->get_header_value("Content-Type"), "video/mp4");
    // Bytes 4 to 7 of an MP4 file hold the first box type, ftyp.
    EXPECT_EQ(video->body.substr(4, 4), "ftyp");

    auto range = http().Get(mediaPath(MediaKind::Track).c_str(), httplib::Headers{{"Range", "bytes=0-3"}});
    ASSERT_TRUE(range);
    EXPECT_EQ(range->status, 206);
    EXPECT_EQ(range->body, mp3.substr(0, 4));
}

TEST_F(ContentServerMediaTest, OnlyCatalogMediaIsServed)
{
    std::string photo = mediaPath(MediaKind::Photo);                            // /media/photo/<id>.png
    // Strips the 13-character "/media/photo/" prefix and the 4-character ".png" suffix to leave
    // the id.
    std::string photoId = photo.substr(13, photo.size() - 13 - 4);
    std::string artwork = mediaPath(MediaKind::Artwork);
    // "/media/artwork/" is 15 characters long.
    std::string artworkId = artwork.substr(15, artwork.size() - 15 - 4);
    // Paths that climb out of the media folder, plainly or percent-encoded, ids of another kind, a
    // wrong extension, a trailing slash, a negative or unknown id, a kind that does not match the
    // id, and the bare folder.
    const std::string paths[] = {
        "/media/../etc/passwd",
        "/media/photo/../../etc/passwd",
        "/media/photo/..%2F..%2F..%2Fetc%2Fpasswd",
        "/media/photo/%2e%2e/" + photoId + ".png",
        "/media/photo/" + artworkId + ".png",   // an id of another kind
        "/media/photo/" + photoId + ".mp3",     // the wrong extension
        "/media/photo/" + photoId + ".png/",
        "/media/photo/-1.png",
        "/media/photo/99999999.png",
        "/media/track/" + photoId + ".mp3",
        "/media/",
    };
    for (const auto& path : paths) {
        // Sent raw so that ".." segments and percent-encodings reach the server unchanged.
        std::string response = rawExchange(server().port(), "GET " + path +
                                                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        int status = rawStatus(response);
        EXPECT_TRUE(status == 404 || status == 400) << path << " -> " << status;
        // No text from a system password file may appear in any answer.
        EXPECT_EQ(response.find("root:"), std::string::npos) << path;
    }
    // The genuine photo path still answers 200 over the same raw request.
    EXPECT_EQ(rawStatus(rawExchange(server().port(), "GET " + photo +
                                                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")),
              200);
}

// A server whose encoder cannot be run, with an empty media folder.
class ContentServerWithoutFfmpegTest : public ContentServerMediaTest {
protected:
    void SetUp() override
    {
        // The folder must exist before the base SetUp starts the server from serverSettings.
        mediaDir_ = testsupport::makeTempDir("zelvo-media");
        ContentServerMediaTest::SetUp();
    }
    void TearDown() override
    {
        ContentServerMediaTest::TearDown();
        testsupport::removeTree(mediaDir_);
    }
    contentserver::ServerSettings serverSettings() const override
    {
        auto settings = ContentServerMediaTest::serverSettings();
        // A path where no program can be found.
        settings.ffmpeg = "/nonexistent/zelvo-ffmpeg";
        // An empty media folder, so no track or video made earlier can be served.
        settings.mediaDir = mediaDir_;
        return settings;
    }

private:
    std::string mediaDir_;
};

TEST_F(ContentServerWithoutFfmpegTest, TracksAndVideosAre503AndTheRestStillWorks)
{
    for (MediaKind kind : {MediaKind::Track, MediaKind::Video}) {
        // Asked twice, so the second request must also fail instead of finding something the first
        // one left.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto result = http().Get(mediaPath(kind).c_str());
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 503) << contentserver::mediaKindName(kind);
        }
    }
    // PNG pictures need no encoder and are still served.
    EXPECT_EQ(http().Get(mediaPath(MediaKind::Photo).c_str())->status, 200);
    EXPECT_EQ(http().Get("/m/zv/releases", appHeaders(demoToken()))->status, 200);
}

// ---- the catalog itself

TEST(ContentCatalogTest, PersonalTrainingLengthsStraddleEveryDurationFilterBoundary)
{
    // Port 1 only goes into the asset URLs; no server is started.
    Catalog catalog(CatalogSettings{}, "http://127.0.0.1:1");
    std::set<std::int64_t> personal;
    int groups = 0;
    for (const auto& c : *catalog.classes().array()) {
        bool gf = c.find("gf_class")->intValue() == 1, pt = c.find("pt_class")->intValue() == 1;
        // Each class is exactly one of group or personal.
        EXPECT_NE(gf, pt);
        if (pt)
            personal.insert(c.find("total_time")->intValue());
        groups += gf;
    }
    // The default settings give 24 classes.
    EXPECT_EQ(catalog.classes().array()->size(), 24u);
    EXPECT_GT(groups, 0);
    // Each 15-minute mark in seconds (900, 1800, 2700), and the second after it, must be among the
    // personal lengths.
    for (std::int64_t seconds : {900, 901, 1800, 1801, 2700, 2701})
        EXPECT_TRUE(personal.count(seconds)) << seconds;
    // There must also be one length shorter than the first mark and one longer than an hour.
    EXPECT_TRUE(std::any_of(personal.begin(), personal.end(), [](auto s) { return s < 900; }));
    EXPECT_TRUE(std::any_of(personal.begin(), personal.end(), [](auto s) { return s > 3600; }));
}

TEST(ContentCatalogTest, IdsAreUniqueAndEveryAssetUrlLeadsBackToItsAsset)
{
    CatalogSettings settings;
    // Small counts keep the expected totals below easy to work out.
    settings.classes = 5;
    settings.sequences = 3;
    settings.exercises = 3;
    settings.photos = 2;
    settings.tracks = 7;
    const std::string base = "http://127.0.0.1:4321";
    Catalog catalog(settings, base);

    std::map<std::string, std::set<std::int64_t>> ids;
    std::set<std::int64_t> assetIds;
    std::size_t assets = 0;
    // Recursive walk. An array passes its kind to each element; a dictionary with a url is an
    // asset; any other dictionary is an entity whose id must be new for its kind.
    std::function<void(const foundation::Value&, const std::string&)> walk = [&](const foundation::Value& v,
                                                                                 const std::string& kind) {
        if (const auto* list = v.array()) {
            for (const auto& e : *list)
                walk(e, kind);
            return;
        }
        if (!v.isDictionary())
            return;
        if (const auto* url = v.find("url")) {
            ++assets;
            std::int64_t id = v.find("id")->intValue();
            assetIds.insert(id);
            // base/media/<kind>/<id>.<extension>
            const std::string text = url->stringValue();
            const std::string prefix = base + "/media/";
            ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
            const std::string rest = text.substr(prefix.size());
            const std::size_t slash = rest.find('/'), dot = rest.rfind('.');
            // There must be a slash before the extension's dot: <kind>/<id>.<extension>.
            ASSERT_TRUE(slash != std::string::npos && dot != std::string::npos && slash < dot) << text;
            const std::string kindName = rest.substr(0, slash);
            const std::string number = rest.substr(slash + 1, dot - slash - 1);
            ASSERT_TRUE(testsupport::matchesShape(number, "#")) << text;
            EXPECT_EQ(std::stoll(number), id);
            static const std::map<std::string, MediaKind> kinds{{"photo", MediaKind::Photo},
                                                                {"artwork", MediaKind::Artwork},
                                                                {"track", MediaKind::Track},
                                                                {"video", MediaKind::Video}};
            ASSERT_TRUE(kinds.count(kindName)) << text;
            auto asset = catalog.asset(kinds.at(kindName), id);
            ASSERT_TRUE(asset) << text;
            EXPECT_EQ(contentserver::mediaKindExtension(asset->kind), rest.substr(dot + 1));
            return;
        }
        // insert's second is false when the id was already seen for that kind.
        EXPECT_TRUE(ids[kind].insert(v.find("id")->intValue()).second) << kind;
        // Maps the keys that lead to children to the kind of those children. The empty kinds lead
        // only to assets, which return before the kind is used.
        static const std::map<std::string, std::string> kChildren{
            {"sequences", "sequence"}, {"exercises", "exercise"}, {"playlist", "playlist"}, {"tracks", "track"},
            {"artwork", ""},           {"video", ""},             {"photos", ""},           {"audio", ""}};
        for (const auto& [key, child] : *v.dictionary()) {
            if (auto it = kChildren.find(key); it != kChildren.end())
                walk(child, it->second);
        }
    };
    walk(catalog.classes(), "class");
    EXPECT_EQ(ids["class"].size(), 5u);
    // 5 classes times 3 sequences is 15, times 3 exercises is 45, and 5 playlists of 7 tracks give
    // 35.
    EXPECT_EQ(ids["sequence"].size(), 15u);
    EXPECT_EQ(ids["exercise"].size(), 45u);
    EXPECT_EQ(ids["track"].size(), 35u);
    EXPECT_EQ(assets, assetIds.size());   // asset ids are unique across all kinds
    // 45 × 2 counts the two photos of each exercise; the whole sum is 150.
    EXPECT_EQ(assets, 5u * 2 + 15 + 45 * 2 + 35);
    // Looking up a class's id as a photo finds no asset.
    EXPECT_FALSE(catalog.asset(MediaKind::Photo, *ids["class"].begin()));
}

TEST(ContentCatalogTest, PlaylistTotalsAddUpAndTheSeedDecides)
{
    CatalogSettings settings;
    // The same settings give the same output, so generation depends only on the settings.
    Catalog a(settings, "http://h"), b(settings, "http://h");
    EXPECT_EQ(foundation::toJson(a.classes()), foundation::toJson(b.classes()));
    settings.seed = 2;
    Catalog c(settings, "http://h");
    EXPECT_NE(foundation::toJson(a.classes()), foundation::toJson(c.classes()));

    for (const auto& cls : *a.classes().array()) {
        const auto* playlist = cls.find("playlist");
        std::int64_t seconds = 0;
        for (const auto& track : *playlist->find("tracks")->array())
            seconds += track.find("time")->intValue();
        // total_time is a string holding the sum of the track times.
        EXPECT_EQ(playlist->find("total_time")->stringValue(), std::to_string(seconds));
        // Megabytes, as the client's free-space check reads it: a short playlist is well under one.
        double megabytes = std::stod(playlist->find("total_size")->stringValue());
        EXPECT_GT(megabytes, 0.0);
        EXPECT_LT(megabytes, 1.0);
    }
}

// ---- the executable

std::string serverExecutable()
{
    std::error_code ec;
    // The running test binary's path, so the server program is looked for in the same folder; the
    // result is empty when the link cannot be read.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (self.parent_path() / "zelvo-content-server").string();
}

TEST(ContentServerExecutableTest, FirstLineTellsWhereItListens)
{
    std::string program = serverExecutable();
    if (program.empty() || access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << "zelvo-content-server is not built next to the tests";
    std::string mediaDir = testsupport::makeTempDir("zelvo-media");

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // In the child, stdout goes into the pipe and stderr to /dev/null, then the process becomes
    // the server on port 0, in memory, with three classes.
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        execl(program.c_str(), program.c_str(), "--port", "0", "--classes", "3", "--media-dir", mediaDir.c_str(),
              "--in-memory", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit skips the handlers and buffered output copied from
        // the parent.
        _exit(127);
    }
    // Closing the parent's write end lets read see end of file once the child exits.
    close(out[1]);
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    // Reads until a newline arrives, end of file or an error occurs, or ten seconds pass with
    // nothing to read.
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
        char buffer[256];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string announcement = "listening on http://127.0.0.1:";
    // The port is the text between the announcement and the first newline; any other first line
    // leaves it empty.
    const std::string port = line.rfind(announcement, 0) == 0 && line.find('\n') != std::string::npos
                                 ? line.substr(announcement.size(), line.find('\n') - announcement.size())
                                 : std::string();
    // An empty port does not match "#", because a run needs at least one digit.
    bool listening = testsupport::matchesShape(port, "#");
    if (listening) {
        httplib::Client client("127.0.0.1", std::stoi(port));
        auto result = client.Post("/m/zv/auth.json", R"({"email":"demo@zelvo.test","password":"zelvo-demo"})",
                                  "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200);
    }
    // The server has to end cleanly, with status 0, on SIGTERM.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    testsupport::removeTree(mediaDir);
    // The verdicts come after the cleanup, so the child is reaped and the folder removed even when
    // the child never announced a port.
    EXPECT_TRUE(listening) << line;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
