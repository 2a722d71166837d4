/*
 * Drives the API mapper's account calls (sign-in, token re-validation, sign-up, password reset and
 * the certification report) against the local test server. Each test checks what a call leaves
 * behind: the callback it runs, the keychain token, the active user and stored user records, the
 * headers and JSON bodies sent, and the log. The run helper wraps each account call, notes the
 * keychain token and active user at the moment the callback fires, and insists the callback runs
 * exactly once and only after the request call has returned. Many tests reshape server answers
 * with status hooks, looping over cases and resetting the hooks before each one.
 */
#include "app/ZVNotifications.h"
#include "app/api/CoreDataManager.h"
#include "platform/store/Context.h"
#include "platform/foundation/Files.h"
#include "platform/services/DeviceIdentifier.h"
#include "tests/support/Text.h"
#include "tests/support/app/ApiServerTest.h"

#include <algorithm>

using foundation::Dictionary;
using foundation::Value;

namespace {

// What one account request delivered, and what the app held when its
// callback ran.
struct AccountOutcome {
    // How many times either callback ran; run() expects exactly one.
    int calls = 0;
    std::optional<Dictionary> success;
    bool failed = false;
    std::shared_ptr<Error> error;
    std::optional<Dictionary> details;
    // Read inside the callback, so comparing it with the keychain afterward shows whether the
    // token was stored before the callback ran.
    std::optional<std::string> tokenAtCallback;
    std::shared_ptr<User> activeUserAtCallback;
};

// The answer a successful sign-in, re-validation or sign-up hands to its success callback in these
// tests.
const Dictionary kUserIdAnswer{{"user_id", Value("")}};

} // namespace

class ZVAPIMapperAccountTest : public ApiServerTest {
protected:
    using Start = std::function<void(ZVAPIMapper::DictionaryCallback, ZVAPIMapper::AccountFailure)>;

    // Takes a function that starts one account request with the two callbacks it builds, and
    // returns a copy of what they recorded.
    AccountOutcome run(const Start& start)
    {
        // Shared so both callbacks write to one record even though they are copied into the
        // request.
        auto outcome = std::make_shared<AccountOutcome>();
        auto seen = [outcome] {
            ++outcome->calls;
            outcome->tokenAtCallback = foundation::Keychain::get(kTokenKeychainItem);
            outcome->activeUserAtCallback = ZVAppDelegate::getAppData()->activeUser();
        };
        start(
            [outcome, seen](const Dictionary& answer) {
                seen();
                outcome->success = answer;
            },
            [outcome, seen](std::shared_ptr<Error> error, std::optional<Dictionary> details) {
                seen();
                outcome->failed = true;
                outcome->error = std::move(error);
                outcome->details = std::move(details);
            });
        EXPECT_EQ(outcome->calls, 0) << "callbacks are queued, never run inside the request";
        // A callback that never comes fails here instead of hanging the test.
        EXPECT_TRUE(runUntil([outcome] { return outcome->calls > 0; }));
        // Lets any further queued work finish, so a second callback would raise the count to 2 and
        // fail the next check.
        runUntilIdle();
        EXPECT_EQ(outcome->calls, 1);
        return *outcome;
    }

    AccountOutcome signIn(const std::string& email, const std::string& password)
    {
        // Capturing by reference is fine: run() does not return until the callback has fired.
        return run([&](auto ok, auto fail) { mapper->authenticateUserWithEmail(email, password, ok, fail); });
    }
    AccountOutcome revalidate(const std::string& token)
    {
        return run([&](auto ok, auto fail) { mapper->checkAutoLoginStatusWith(token, ok, fail); });
    }
    AccountOutcome signUp(const std::string& email, const std::string& name, int option)
    {
        return run([&](auto ok, auto fail) { mapper->signupUserWithEmail(email, name, "s3cret!", option, ok, fail); });
    }

    // Password reset: the decoded answer, or the Error.
    std::pair<std::optional<Value>, std::shared_ptr<Error>> resetPassword(const std::string& email)
    {
        bool done = false;
        std::optional<Value> answer;
        std::shared_ptr<Error> error;
        mapper->resetPassword(
            email,
            [&](const Value& v) {
                answer = v;
                done = true;
            },
            [&](std::shared_ptr<Error> e) {
                error = std::move(e);
                done = true;
            });
        EXPECT_TRUE(runUntil([&] { return done; }));
        EXPECT_TRUE(answer || error);
        return {answer, error};
    }

    // all() can come back without a value when nothing is stored; that case counts as zero.
    std::size_t storedUsers() { return User::all().value_or(User::Objects{}).size(); }

    const std::string demoEmail = "demo@zelvo.test";
    const std::string demoPassword = "zelvo-demo";
};

TEST_F(ZVAPIMapperAccountTest, SignInStoresTheUserAndTheServersTokenBeforeTheCallback)
{
    auto outcome = signIn(demoEmail, demoPassword);

    // The token check below shows the keychain already held the stored token when the callback
    // ran, not only afterward.
    ASSERT_EQ(outcome.success, kUserIdAnswer);
    EXPECT_FALSE(outcome.failed);
    auto token = foundation::Keychain::get(kTokenKeychainItem);
    ASSERT_TRUE(token);
    EXPECT_EQ(outcome.tokenAtCallback, token);

    auto user = ZVAppDelegate::getAppData()->activeUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(outcome.activeUserAtCallback, user);
    EXPECT_EQ(user->email(), demoEmail);
    EXPECT_EQ(user->firstName(), "Demo");
    EXPECT_EQ(user->admin(), false);
    ASSERT_TRUE(user->userId());

    // The server knows the stored token: a re-validation with it succeeds.
    server().clearRequests();
    // Requests are cleared first so the re-validation's own request can be picked out alone.
    EXPECT_EQ(revalidate(*token).success, kUserIdAnswer);

    // The user reached the store file: a second context on it reads it.
    auto file = store::Context::open(CoreDataManager::instance().managedObjectModel(),
                                     CoreDataManager::instance().managedObjectContext()->path());
    ASSERT_TRUE(file);
    auto records = User::all(*file);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->front()->userId(), user->userId());
    EXPECT_EQ(records->front()->email(), demoEmail);
}

TEST_F(ZVAPIMapperAccountTest, TheTypedEmailIsStoredNotTheServersSpelling)
{
    // E-mail addresses compare without regard to case on the server.
    auto outcome = signIn("DEMO@Zelvo.Test", demoPassword);
    ASSERT_EQ(outcome.success, kUserIdAnswer);
    EXPECT_EQ(ZVAppDelegate::getAppData()->activeUser()->email(), "DEMO@Zelvo.Test");
}

TEST_F(ZVAPIMapperAccountTest, SignInSendsTheCredentialsAndTheDeviceFieldsAsJson)
{
    signIn(demoEmail, demoPassword);
    auto request = onlyRequestTo("auth.json");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    Value body = jsonBody(request);
    ASSERT_TRUE(body.isDictionary()) << request.body.size();
    // Exactly five fields: the two credentials and the three device fields, nothing more.
    EXPECT_EQ(body.dictionary()->size(), 5u);
    EXPECT_EQ(body.find("email")->string(), demoEmail);
    EXPECT_EQ(body.find("password")->string(), demoPassword);
    const std::string udid = body.find("udid")->stringValue();
    EXPECT_TRUE(testsupport::isRandomUuid(udid)) << udid;
    EXPECT_EQ(body.find("device_name")->string(), services::DeviceIdentifier::deviceName());
    EXPECT_EQ(body.find("device_type")->string(), services::DeviceIdentifier::modelName());

    // Kept for the installation, filed without the key in the clear.
    auto file = foundation::Files::readFile(services::DeviceIdentifier::storePath());
    ASSERT_TRUE(file);
    EXPECT_NE(file->find(udid), std::string::npos);
    EXPECT_EQ(file->find("Qx4TbnRw2Lp9Kez"), std::string::npos);

    // The identifier is the installation's: the next request sends the same one.
    server().clearRequests();
    revalidate(*foundation::Keychain::get(kTokenKeychainItem));
    EXPECT_EQ(jsonBody(onlyRequestTo("auth.json")).find("udid")->stringValue(), udid);
}

TEST_F(ZVAPIMapperAccountTest, AWrongPasswordFailsWithTheServersMessageAndAnswer)
{
    // A token stored beforehand must survive the failed sign-in unchanged.
    foundation::Keychain::set(kTokenKeychainItem, std::string("earlier"));
    auto outcome = signIn(demoEmail, "wrong");

    ASSERT_TRUE(outcome.failed);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorTitle(), "Error");
    EXPECT_EQ(outcome.error->errorMessage(), "Invalid e-mail or password.");
    ASSERT_TRUE(outcome.error->errorDetails());
    EXPECT_EQ(outcome.error->errorDetails()->at("user_msg").string(), "Invalid e-mail or password.");
    // The server's message reaches the error, but the outcome's separate details stay empty.
    EXPECT_EQ(outcome.error->errorNumber(), 0);   // a 401 is only recognised for a stored token
    EXPECT_FALSE(outcome.details);
    EXPECT_EQ(foundation::Keychain::get(kTokenKeychainItem), "earlier");
    EXPECT_FALSE(ZVAppDelegate::getAppData()->activeUser());
    EXPECT_EQ(storedUsers(), 0u);
}

TEST_F(ZVAPIMapperAccountTest, TwoSignInsOfTheSameUserKeepOneRecord)
{
    ASSERT_EQ(signIn(demoEmail, demoPassword).success, kUserIdAnswer);
    auto first = ZVAppDelegate::getAppData()->activeUser();
    auto firstToken = foundation::Keychain::get(kTokenKeychainItem);
    // Signing in again updates the existing record instead of adding one, and the active user
    // stays the same object.
    ASSERT_EQ(signIn(demoEmail, demoPassword).success, kUserIdAnswer);

    EXPECT_EQ(storedUsers(), 1u);
    EXPECT_EQ(ZVAppDelegate::getAppData()->activeUser(), first);
    EXPECT_NE(foundation::Keychain::get(kTokenKeychainItem), firstToken);   // the newest answer's token
}

TEST_F(ZVAPIMapperAccountTest, RevalidationAcceptedKeepsTheStoredEmail)
{
    ASSERT_EQ(signIn(demoEmail, demoPassword).success, kUserIdAnswer);
    auto user = ZVAppDelegate::getAppData()->activeUser();
    // The stored email is changed locally, so the check after re-validation shows whether the
    // server's answer overwrote it.
    user->setEmail(std::string("kept@example.org"));
    user->save();
    // Cleared so that re-validation itself must find and set the active user again.
    ZVAppDelegate::getAppData()->setActiveUser(nullptr);

    const std::string token = demoToken();
    server().clearRequests();
    auto outcome = revalidate(token);
    ASSERT_EQ(outcome.success, kUserIdAnswer);
    EXPECT_EQ(ZVAppDelegate::getAppData()->activeUser(), user);
    EXPECT_EQ(user->email(), "kept@example.org");
    EXPECT_EQ(foundation::Keychain::get(kTokenKeychainItem), token);
    EXPECT_EQ(storedUsers(), 1u);

    // A re-validation sends the token in place of credentials, along with the same device fields a
    // sign-in sends.
    auto body = jsonBody(onlyRequestTo("auth.json"));
    EXPECT_EQ(body.find("token")->string(), token);
    EXPECT_FALSE(body.find("email"));
    EXPECT_TRUE(body.find("udid") && body.find("device_name") && body.find("device_type"));
}

TEST_F(ZVAPIMapperAccountTest, ARefusedTokenFailsWith401AloneAndLeavesTheKeychain)
{
    foundation::Keychain::set(kTokenKeychainItem, std::string("stale"));
    auto outcome = revalidate("stale");

    ASSERT_TRUE(outcome.failed);
    ASSERT_TRUE(outcome.error);
    // A refused token yields only the status number, with no title, message or details, and writes
    // nothing to the network-error log.
    EXPECT_EQ(outcome.error->errorNumber(), 401);
    EXPECT_FALSE(outcome.error->errorTitle());
    EXPECT_FALSE(outcome.error->errorMessage());
    EXPECT_FALSE(outcome.error->errorDetails());
    EXPECT_FALSE(outcome.details);
    EXPECT_EQ(foundation::Keychain::get(kTokenKeychainItem), "stale");
    EXPECT_EQ(logLinesContaining("NetWork Error"), 0u);
}

TEST_F(ZVAPIMapperAccountTest, RevalidationOfflineLogsOneNetworkErrorWithTheTransportsDescription)
{
    // What the transport says about this dead address, asked directly.
    const std::string dead = baseURL() + "/m/zv/";
    server().stop();
    std::optional<std::string> expected;
    net::HttpClient::create(dead)->request("POST", "auth.json", Dictionary{}, [&](const net::HttpResponse& r) {
        expected = r.error ? r.error->localizedDescription : "";
    });
    ASSERT_TRUE(runUntil([&] { return expected.has_value(); }));
    ASSERT_FALSE(expected->empty());

    logLines.clear();
    auto outcome = revalidate("any");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->errorTitle(), "Error");
    EXPECT_EQ(outcome.error->errorMessage(), *expected);
    EXPECT_EQ(outcome.error->errorNumber(), 0);
    EXPECT_FALSE(outcome.details);
    // Exactly one network-error line is logged, and it names the re-validation call.
    ASSERT_EQ(logLinesContaining("NetWork Error"), 1u);
    EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                            [](const std::string& line) {
                                return testsupport::matchesShape(line,
                                                                 "checkAutoLoginStatusWith [Line #] NetWork Error");
                            }),
              1);
}

TEST_F(ZVAPIMapperAccountTest, RevalidationErrorAnswersOtherThan401)
{
    struct Case {
        const char* body;
        std::optional<std::string> title, message;
        bool details;
    } cases[] = {
        {R"({"error": {"title": "Maintenance", "message": "Back soon."}})", "Maintenance", "Back soon.", true},
        {"<html>Bad gateway</html>", std::nullopt, "Unknown error", false},
    };
    for (const auto& c : cases) {
        server().resetHooks();
        server().hookStatus("/m/zv/auth.json", 502, c.body);
        auto outcome = revalidate(demoToken());
        ASSERT_TRUE(outcome.error) << c.body;
        EXPECT_EQ(outcome.error->errorTitle(), c.title) << c.body;
        EXPECT_EQ(outcome.error->errorMessage(), c.message) << c.body;
        EXPECT_EQ(outcome.error->errorNumber(), 0);
        EXPECT_EQ(outcome.details.has_value(), c.details) << c.body;
        if (c.details) {
            EXPECT_EQ(Value(*outcome.details), foundation::parseJson(c.body));
        }
    }
    EXPECT_EQ(logLinesContaining("NetWork Error"), 0u);
    // No token was stored beforehand, and a 502 must not store one.
    EXPECT_FALSE(foundation::Keychain::get(kTokenKeychainItem));
}

TEST_F(ZVAPIMapperAccountTest, OtherSuccessAnswersFailWithoutAnError)
{
    struct Case {
        int status;
        const char* body;
    } cases[] = {{202, R"({"user": {"id": 1, "fname": "A", "token": "t"}})"}, {200, "not json"}, {200, "[1, 2]"}};
    for (const auto& c : cases) {
        server().resetHooks();
        server().hookStatus("/m/zv/auth.json", c.status, c.body);
        for (bool signingIn : {true, false}) {
            // Each case is run through both sign-in and re-validation, since both read the same
            // endpoint.
            auto outcome = signingIn ? signIn(demoEmail, demoPassword) : revalidate("t");
            EXPECT_TRUE(outcome.failed) << c.status << c.body;
            // These failures reach the failure callback with no Error at all and no details.
            EXPECT_FALSE(outcome.error) << c.status << c.body;
            EXPECT_FALSE(outcome.details) << c.status << c.body;
        }
    }
    EXPECT_EQ(storedUsers(), 0u);
    EXPECT_FALSE(foundation::Keychain::get(kTokenKeychainItem));
}

TEST_F(ZVAPIMapperAccountTest, ASuccessAnswerWithoutAUsableUserStoresNothing)
{
    struct Case {
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"auth.json", 200, R"({"user": {"id": 7, "fname": "A"}})"},
        {"auth.json", 200, R"({"user": {"id": 7, "fname": "A", "token": null}})"},
        {"auth.json", 200, R"({"user": {"id": 7, "fname": "A", "token": ""}})"},
        {"auth.json", 200, R"({"user": {"fname": "A", "token": "t"}})"},
        {"auth.json", 200, R"({"user": {"id": "seven", "fname": "A", "token": "t"}})"},
        // Ids beyond 64 bits: none may be capped into another user's id.
        {"auth.json", 200, R"({"user": {"id": 9223372036854775808, "fname": "A", "token": "t"}})"},
        {"auth.json", 200, R"({"user": {"id": 18446744073709551615, "fname": "A", "token": "t"}})"},
        {"auth.json", 200, R"({"user": {"id": 18446744073709551616, "fname": "A", "token": "t"}})"},
        {"auth.json", 200, R"({"user": {"id": -1e19, "fname": "A", "token": "t"}})"},
        {"auth.json", 200, R"({"user": {"id": "99999999999999999999", "fname": "A", "token": "t"}})"},
        {"auth.json", 200, R"({"user": {"id": 7.5, "fname": "A", "token": "t"}})"},
        {"registration", 201, R"({"response": {"user": {"id": 9223372036854775808, "fname": "A", "token": "t"}}})"},
        {"auth.json", 200, R"({"user": "nobody"})"},
        {"auth.json", 200, R"({})"},
        {"registration", 201, R"({"response": {"user": {"id": 7, "fname": "A"}}})"},
        {"registration", 201, R"({"user": {"id": 7, "fname": "A", "token": "t"}})"},
    };
    // Set once before the loop; the checks after it show that no case replaced it.
    foundation::Keychain::set(kTokenKeychainItem, std::string("earlier"));
    for (const auto& c : cases) {
        server().resetHooks();
        server().hookStatus(std::string("/m/zv/") + c.path, c.status, c.body);
        const bool signUp = std::string(c.path) == "registration";
        std::vector<AccountOutcome> outcomes;
        if (signUp) {
            outcomes.push_back(this->signUp("new@example.org", "New", 2));
        } else {
            outcomes.push_back(signIn(demoEmail, demoPassword));
            outcomes.push_back(revalidate("t"));
        }
        for (const auto& outcome : outcomes) {
            // Each case, by either path, fails with title "Error", message "Unknown error" and no
            // details, and leaves no user behind.
            ASSERT_TRUE(outcome.error) << c.body;
            EXPECT_EQ(outcome.error->errorTitle(), "Error") << c.body;
            EXPECT_EQ(outcome.error->errorMessage(), "Unknown error") << c.body;
            EXPECT_FALSE(outcome.details) << c.body;
        }
    }
    EXPECT_EQ(storedUsers(), 0u);
    EXPECT_FALSE(ZVAppDelegate::getAppData()->activeUser());
    EXPECT_EQ(foundation::Keychain::get(kTokenKeychainItem), "earlier");
}

TEST_F(ZVAPIMapperAccountTest, TheLargestUserIdIsFoundAgainByRevalidation)
{
    // 9223372036854775807 is INT64_MAX, the largest id the store keeps exactly; the cases above
    // one higher are refused.
    server().hookStatus("/m/zv/auth.json", 200,
                        R"({"user": {"id": 9223372036854775807, "fname": "A", "token": "t"}})");
    ASSERT_EQ(signIn(demoEmail, demoPassword).success, kUserIdAnswer);
    ASSERT_EQ(revalidate("t").success, kUserIdAnswer);
    // Re-validation finds the record from the sign-in by this id, so only one record exists.
    EXPECT_EQ(storedUsers(), 1u);
    auto user = ZVAppDelegate::getAppData()->activeUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userId(), INT64_MAX);
}

TEST_F(ZVAPIMapperAccountTest, SignUpStoresTheNewUserWithTheTypedEmail)
{
    auto outcome = signUp("Newcomer@Example.org", "Nia", 3);
    ASSERT_EQ(outcome.success, kUserIdAnswer);
    auto user = ZVAppDelegate::getAppData()->activeUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email(), "Newcomer@Example.org");
    EXPECT_EQ(user->firstName(), "Nia");
    EXPECT_EQ(user->admin(), false);
    EXPECT_GT(user->userId().value_or(0), 0);

    Value body = jsonBody(onlyRequestTo("registration"));
    // The user object carries exactly four fields; country is sent as "AU" although the sign-up
    // helper never passes one.
    EXPECT_EQ(body.find("user")->dictionary()->size(), 4u);
    EXPECT_EQ(body.findPath("user.name")->string(), "Nia");
    EXPECT_EQ(body.findPath("user.email")->string(), "Newcomer@Example.org");
    EXPECT_EQ(body.findPath("user.password")->string(), "s3cret!");
    EXPECT_EQ(body.findPath("user.country")->string(), "AU");

    // The stored token is one the server issued.
    server().clearRequests();
    EXPECT_EQ(revalidate(*foundation::Keychain::get(kTokenKeychainItem)).success, kUserIdAnswer);
}

TEST_F(ZVAPIMapperAccountTest, SignUpUsageProfileByOption)
{
    const Dictionary none;
    // The profile values are the strings "true" and "false", not JSON booleans.
    auto profile = [](const char* fitness, const char* health, const char* home) {
        return Dictionary{{"Fitness professional", fitness}, {"Healthcare professional", health}, {"Home Fitness", home}};
    };
    struct Case {
        int option;
        Dictionary want;
    } cases[] = {{2, profile("true", "false", "false")},
                 {3, profile("false", "true", "false")},
                 {4, profile("false", "false", "true")},
                 {1, none},
                 {0, none},
                 {5, none}};
    for (const auto& c : cases) {
        server().clearRequests();
        const std::string email = "option" + std::to_string(c.option) + "@example.org";
        EXPECT_EQ(signUp(email, "Opt", c.option).success, kUserIdAnswer) << c.option;
        const Value body = jsonBody(onlyRequestTo("registration"));
        const Value* received = body.find("usage_profile");
        ASSERT_TRUE(received) << c.option;
        // Comparing the JSON text pins the exact form sent, strings and all.
        EXPECT_EQ(foundation::toJson(*received), foundation::toJson(Value(c.want))) << c.option;
    }
}

TEST_F(ZVAPIMapperAccountTest, SignUpErrorAnswers)
{
    // The server refuses a taken e-mail with 422 and its error list.
    auto taken = signUp(demoEmail, "Again", 2);
    ASSERT_TRUE(taken.error);
    EXPECT_EQ(taken.error->errorMessage(), "email_taken");
    EXPECT_FALSE(taken.error->errorTitle());
    ASSERT_TRUE(taken.details);
    EXPECT_EQ(taken.details->at("user_msg").string(), "This e-mail is already registered.");

    struct Case {
        int status;
        const char* body;
        std::optional<std::string> message;
        bool details;
    } cases[] = {
        {500, "oops", "Unknown error", false},
        {500, "", "Unknown error", false},
        {200, R"({"errors": [{"messages": ["Try later."]}]})", "Try later.", true},
        {200, R"({"done": true})", "Unknown error", true},
        {200, "oops", "Unknown error", false},
    };
    for (const auto& c : cases) {
        server().resetHooks();
        server().hookStatus("/m/zv/registration", c.status, c.body);
        auto outcome = signUp("x@example.org", "X", 1);
        ASSERT_TRUE(outcome.error) << c.status << c.body;
        EXPECT_EQ(outcome.error->errorMessage(), c.message) << c.status << c.body;
        EXPECT_EQ(outcome.details.has_value(), c.details) << c.status << c.body;
    }
    EXPECT_EQ(storedUsers(), 0u);
}

TEST_F(ZVAPIMapperAccountTest, PasswordResetAsTheFirstRequestSetsOnlyTheCustomer)
{
    // Run before any sign-in, so the request carries only the headers the password reset sets
    // itself.
    auto [answer, error] = resetPassword(demoEmail);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->find("message")->string(), "Reset instructions sent.");

    auto request = onlyRequestTo("user/password_reset");
    EXPECT_EQ(request.header("CUSTOMER"), "ZV");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_FALSE(request.header("CONTENT_TYPE"));
    EXPECT_FALSE(request.header("TOKEN"));
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // Form-encoded, so the @ in the address is percent-encoded as %40.
    EXPECT_EQ(request.body, "email=demo%40zelvo.test");
}

TEST_F(ZVAPIMapperAccountTest, PasswordResetFailures)
{
    // An address the server does not know fails with the server's own message and no title.
    auto [answer, unknown] = resetPassword("nobody@example.org");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->errorMessage(), "No account with that e-mail.");
    EXPECT_FALSE(unknown->errorTitle());

    struct Case {
        int status;
        const char* body;
        std::optional<std::string> message;
    } cases[] = {{200, R"({"message": "sent"})", "Unknown error"}, {500, "<p>down</p>", std::nullopt}};
    for (const auto& c : cases) {
        server().resetHooks();
        server().hookStatus("/m/zv/user/password_reset", c.status, c.body);
        auto [ok, error] = resetPassword(demoEmail);
        ASSERT_TRUE(error) << c.body;
        EXPECT_EQ(error->errorMessage(), c.message) << c.body;
        EXPECT_FALSE(error->errorTitle()) << c.body;
    }

    server().stop();
    // An unreachable server fails with the title "Warning" and a non-empty message.
    auto [ok, offline] = resetPassword(demoEmail);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->errorTitle(), "Warning");
    EXPECT_TRUE(offline->errorMessage() && !offline->errorMessage()->empty());
}

TEST_F(ZVAPIMapperAccountTest, HeadersAndEncodingStayOnTheSharedClient)
{
    ASSERT_EQ(signIn(demoEmail, demoPassword).success, kUserIdAnswer);
    // The client holds them in the order the sign-in set them; "ACCEPT"
    // took the place of the client's own "Accept".
    std::vector<std::string> names;
    // Collected in the client's own order, so the expected vector pins that order, not just the
    // set of names.
    for (const auto& header : client()->defaultHeaders())
        names.push_back(header.first);
    EXPECT_EQ(names, (std::vector<std::string>{"ACCEPT", "CUSTOMER", "CONTENT_TYPE"}));
    EXPECT_EQ(client()->parameterEncoding(), net::HttpClient::ParameterEncoding::JSON);

    // A later password reset carries what the sign-in left behind.
    resetPassword(demoEmail);
    auto reset = onlyRequestTo("user/password_reset");
    // The headers and JSON encoding left on the shared client by the sign-in replace the form
    // encoding a first reset uses.
    EXPECT_EQ(reset.header("ACCEPT"), "application/vnd.pranvel-v1+json");
    EXPECT_EQ(reset.header("CONTENT_TYPE"), "application/json");
    EXPECT_EQ(reset.header("Content-Type"), "application/json");
    EXPECT_EQ(jsonBody(reset), Value(Dictionary{{"email", demoEmail}}));
}

TEST_F(ZVAPIMapperAccountTest, CertificationReportCarriesTheTokenAndTheDate)
{
    struct Outcome {
        std::optional<Dictionary> answer;
        std::shared_ptr<Error> error;
        bool done = false;
    };
    auto send = [&] {
        Outcome outcome;
        // 2024-02-29 12:00 UTC: the same day in every time zone but the farthest ones.
        mapper->sendCertificationDetailsWithEmail(
            demoEmail, "NZ", foundation::Date{1709208000},
            [&](const Dictionary& d) {
                outcome.answer = d;
                outcome.done = true;
            },
            [&](std::shared_ptr<Error> e) {
                outcome.error = std::move(e);
                outcome.done = true;
            });
        EXPECT_TRUE(runUntil([&] { return outcome.done; }));
        return outcome;
    };

    // Sent before any token is stored: the request has no TOKEN header and fails with the generic
    // message.
    auto refused = send();   // no stored token: the server refuses
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->errorMessage(), "Unknown error");
    EXPECT_FALSE(onlyRequestTo("certifications").header("TOKEN"));

    server().clearRequests();
    const std::string token = demoToken();
    foundation::Keychain::set(kTokenKeychainItem, token);
    auto accepted = send();
    EXPECT_EQ(accepted.answer, (Dictionary{{"", Value("")}}));
    auto request = onlyRequestTo("certifications");
    // With a token in the keychain, it goes out as the TOKEN header beside the vendor Accept
    // header.
    EXPECT_EQ(request.header("TOKEN"), token);
    EXPECT_EQ(request.header("ACCEPT"), "application/vnd.pranvel-v1+json");
    EXPECT_EQ(jsonBody(request), Value(Dictionary{{"email", demoEmail}, {"country", "NZ"},
                                                  {"certification_date", "29-02-2024"}}));
}
