/*
 * Exercises the HTTP client against a local cpp-httplib server whose routes record each request
 * and answer with fixed bodies, redirects, errors, or bodies of a requested size. Requests
 * complete asynchronously. send() issues one, drives the run loop until the completion has run,
 * and checks that it ran once, on the main thread, and not inside request(). Server handlers run
 * on the server's threads, so what they record and the redirect table they read are guarded by
 * mutex_. Each test then compares the response with what the server saw.
 */
#include "platform/net/HttpClient.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "tests/platform/net/LocalServers.h"
#include "tests/support/Files.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

using foundation::Dictionary;
using foundation::Value;
using net::HttpClient;
using net::HttpResponse;

// A request as the server saw it.
struct Seen {
    std::string method;
    std::string path;
    std::string body;
    // cpp-httplib compares header names without regard to case, so count and value below find
    // Accept however it was spelled on the wire.
    httplib::Headers headers;
    httplib::Params params;

    // Zero means the header was absent; more than one means it was sent twice.
    std::size_t count(const std::string& header) const { return headers.count(header); }
    std::string value(const std::string& header) const
    {
        auto it = headers.find(header);
        // A missing header reads as an empty string; with several, whichever the map finds first
        // is returned.
        return it == headers.end() ? std::string() : it->second;
    }
};

class HttpClientTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // routes() installs the handlers. The client's base URL is the server's /api/ path, so
        // tests name paths relative to it.
        server_ = std::make_unique<nettest::HttpServer>([this](httplib::Server& s) { routes(s); });
        client_ = HttpClient::create(server_->url("/api/"));
    }

    void TearDown() override
    {
        server_.reset();
        SandboxTest::TearDown();
    }

    void routes(httplib::Server& s)
    {
        // Registered for GET, POST, PUT and DELETE so tests can inspect each method's body, query
        // and headers.
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // JSON under a type that does not say so: the client decodes it all the same.
            res.set_content(R"({"ok":true})", "text/plain");
        };
        s.Get("/api/echo", echo);
        s.Post("/api/echo", echo);
        s.Put("/api/echo", echo);
        s.Delete("/api/echo", echo);
        s.Get("/api/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content(R"({"error":"no such item"})", "application/json");
        });
        s.Get("/api/nul", [](const httplib::Request&, httplib::Response& res) {
            // Twenty bytes: [1,2], a NUL, then a second JSON object. The explicit length makes the
            // string keep the NUL and everything after it.
            res.set_content(std::string("[1,2]\0{\"more\": true}", 20), "application/json");
        });
        s.Get("/api/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/api/echo"); });
        // Shared by four paths. Each answers with a redirect to redirects_[path], which the test
        // fills in under the same mutex, and with the body moved.
        auto redirect = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.set_redirect(redirects_[req.path]);
            res.set_content("moved", "text/plain");
        };
        for (const char* path : {"/api/away-port", "/api/away-host", "/api/same-by-name", "/api/posted"}) {
            s.Get(path, redirect);
            s.Post(path, redirect);
        }
        // Redirects to a non-web scheme, which the client is expected to refuse rather than
        // follow.
        s.Get("/api/to-ftp",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/file"); });
        s.Get("/api/answered", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
        // A body of the size asked for, announced or sent in chunks of unknown total.
        s.Get("/api/sized", [](const httplib::Request& req, httplib::Response& res) {
            // bytes picks the size; chunked=1 sends the body without an announced length.
            const std::size_t size = std::stoul(req.get_param_value("bytes"));
            if (req.get_param_value("chunked") != "1") {
                res.set_content(std::string(size, ' '), "application/json");
                return;
            }
            res.set_chunked_content_provider("application/json", [size](std::size_t offset, httplib::DataSink& sink) {
                // Each call writes up to 64 KiB (65536 bytes) starting at offset. For example, 1
                // MiB takes 16 calls, and done() is signalled by the call whose chunk reaches the
                // size.
                const std::string chunk(std::min<std::size_t>(64 << 10, size - offset), ' ');
                sink.write(chunk.data(), chunk.size());
                if (offset + chunk.size() >= size)
                    sink.done();
                return true;
            });
        });
        // Runs once the server has handled a request, so answered_ is raised only after
        // /api/answered has been served.
        s.set_logger([this](const httplib::Request& req, const httplib::Response&) {
            if (req.path == "/api/answered")
                answered_.raise();
        });
    }

    // Called from server threads, so the append happens under mutex_.
    void record(const httplib::Request& req)
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.path, req.body, req.headers, req.params});
    }

    Seen lastSeen()
    {
        std::lock_guard lock(mutex_);
        // Returns an empty Seen when nothing has been recorded yet.
        return seen_.empty() ? Seen{} : seen_.back();
    }

    // Runs one request to completion. The callback stores the response; the check right after
    // request() proves it was not called synchronously, and runUntil drives the run loop with a
    // limit of 10 until it arrives. On timeout a failure is recorded and a default HttpResponse is
    // returned.
    HttpResponse send(const std::string& method, const std::string& path,
                      const std::optional<Dictionary>& parameters = std::nullopt)
    {
        std::optional<HttpResponse> response;
        client_->request(method, path, parameters, [&](const HttpResponse& r) {
            EXPECT_TRUE(foundation::RunLoop::isMainThread());
            EXPECT_FALSE(response) << "completion ran twice";
            response = r;
        });
        EXPECT_FALSE(response) << "completion ran inside request()";
        EXPECT_TRUE(runUntil([&] { return response.has_value(); }, 10)) << method << " " << path;
        return response.value_or(HttpResponse{});
    }

    std::unique_ptr<nettest::HttpServer> server_;
    std::shared_ptr<HttpClient> client_;
    nettest::Signal answered_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::map<std::string, std::string> redirects_;   // path -> Location
};

// The transfer library (and the TLS and directory libraries it brings) is
// opened when the first transfer starts, not when the program starts.
TEST_F(HttpClientTest, TheTransferLibraryIsLoadedOnlyWhenATransferStarts)
{
    // Once the library is in the process it cannot be removed, so if any earlier test made a
    // transfer this one can only be skipped.
    if (testsupport::libraryLoaded("libcurl"))
        GTEST_SKIP() << "an earlier test in this process already made a transfer";
    // Creating a client, even for an unreachable address, must not load the library; only the send
    // below does.
    HttpClient::create("http://127.0.0.1:1/");   // a client alone loads nothing
    EXPECT_FALSE(testsupport::libraryLoaded("libcurl"));
    HttpResponse response = send("GET", "echo");
    EXPECT_TRUE(response.succeeded());
    EXPECT_TRUE(testsupport::libraryLoaded("libcurl"));
}

TEST_F(HttpClientTest, FreshClientAsksForJsonAndSendsFormFields)
{
    // Parameters go out sorted by key, true as 1, and the UTF-8 ë as %C3%AB, with the space as %20
    // and the ampersand as %26.
    HttpResponse response = send("POST", "echo", Dictionary{{"name", "Zoë & co"}, {"count", 3}, {"on", true}});

    ASSERT_TRUE(response.succeeded()) << response.error->localizedDescription;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
    ASSERT_TRUE(response.json);
    // The body parses as JSON although the server sent it as text/plain.
    EXPECT_EQ(*response.json, Value(Dictionary{{"ok", true}}));

    Seen seen = lastSeen();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.value("Accept"), "application/json");
    EXPECT_EQ(seen.value("Content-Type"), "application/x-www-form-urlencoded");
    // Keys in order, everything but the unreserved characters escaped.
    EXPECT_EQ(seen.body, "count=3&name=Zo%C3%AB%20%26%20co&on=1");
}

TEST_F(HttpClientTest, SettingAHeaderReplacesItWhateverTheCase)
{
    // ACCEPT replaces the built-in Accept default, and the list keeps the spelling just set.
    client_->setDefaultHeader("ACCEPT", "text/plain");

    EXPECT_EQ(client_->defaultHeaders(), (net::HeaderList{{"ACCEPT", "text/plain"}}));
    send("GET", "echo");
    Seen seen = lastSeen();
    // Exactly one Accept: the old value is not also sent under another case.
    EXPECT_EQ(seen.count("Accept"), 1u);
    EXPECT_EQ(seen.value("Accept"), "text/plain");
}

TEST_F(HttpClientTest, DefaultHeadersAndEncodingStickUntilChanged)
{
    client_->setDefaultHeader("X-Session", "abc");
    // Both settings persist across requests; the loop below sends two with them.
    client_->setParameterEncoding(HttpClient::ParameterEncoding::JSON);

    for (const char* method : {"POST", "PUT"}) {
        send(method, "echo", Dictionary{{"list", foundation::Array{1, "two"}}, {"n", 1.5}});
        Seen seen = lastSeen();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.value("X-Session"), "abc");
        EXPECT_EQ(seen.value("Content-Type"), "application/json");
        // The JSON body is compared after parsing, so key order and spacing do not matter.
        EXPECT_EQ(foundation::parseJson(seen.body),
                  Value(Dictionary{{"list", foundation::Array{1, "two"}}, {"n", 1.5}}));
    }

    // Setting nullopt removes the header, matched without regard to case.
    client_->setDefaultHeader("x-session", std::nullopt);
    send("GET", "echo");
    EXPECT_EQ(lastSeen().count("X-Session"), 0u);
    EXPECT_EQ(client_->defaultHeader("X-Session"), std::nullopt);
}

TEST_F(HttpClientTest, ADefaultContentTypeOverridesTheEncoding)
{
    // An explicit Content-Type default wins over application/json, but the body is still
    // JSON-encoded.
    client_->setDefaultHeader("content-type", "text/x-custom");
    client_->setParameterEncoding(HttpClient::ParameterEncoding::JSON);

    send("POST", "echo", Dictionary{{"a", 1}});
    Seen seen = lastSeen();
    EXPECT_EQ(seen.count("Content-Type"), 1u);
    EXPECT_EQ(seen.value("Content-Type"), "text/x-custom");
    EXPECT_EQ(seen.body, R"({"a":1})");
}

TEST_F(HttpClientTest, HeadersGoOutInTheOrderFirstSetAndUnderscoreNamesAsTheyStand)
{
    // This server answers every request with the same empty 200 and keeps each raw request head,
    // so header order and spelling can be checked.
    nettest::RawServer raw("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto client = HttpClient::create(raw.url("/"));
    client->setDefaultHeader("X-First", "1");
    client->setDefaultHeader("CONTENT_TYPE", "odd");
    client->setDefaultHeader("X-Last", "2");
    // Setting it again under another case updates the first entry in place: the value and spelling
    // change, the position stays.
    client->setDefaultHeader("x-first", "one");   // keeps its place

    std::optional<HttpResponse> response;
    client->request("POST", "things", Dictionary{{"a", "b"}}, [&](const HttpResponse& r) { response = r; });
    ASSERT_TRUE(runUntil([&] { return response.has_value(); }, 10));
    EXPECT_TRUE(response->succeeded());

    ASSERT_EQ(raw.requests().size(), 1u);
    const std::string head = raw.requests().front();
    std::vector<std::string> lines;
    std::istringstream in(head);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\r')));
    // Returns the index of an exact line, or lines.size() when it is absent, so ASSERT_LT against
    // the size checks presence.
    auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_EQ(lines.front(), "POST /things HTTP/1.1");
    ASSERT_LT(at("x-first: one"), lines.size()) << head;
    EXPECT_LT(at("Accept: application/json"), at("x-first: one")) << head;
    EXPECT_LT(at("x-first: one"), at("CONTENT_TYPE: odd")) << head;
    EXPECT_LT(at("CONTENT_TYPE: odd"), at("X-Last: 2")) << head;
    // CONTENT_TYPE with an underscore is a header of its own, so exactly one Content-Type line is
    // sent: the form encoding's.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Content-Type:", 0) == 0; }),
              1)
        << head;
    EXPECT_LT(at("Content-Type: application/x-www-form-urlencoded"), lines.size()) << head;
    // The replaced value and spelling are sent nowhere.
    EXPECT_EQ(head.find("X-First: 1"), std::string::npos);
}

TEST_F(HttpClientTest, ParametersOfGetAndDeleteGoInTheQuery)
{
    for (const char* method : {"GET", "DELETE"}) {
        // Parameters are appended to a path that already has a query, and the server sees all
        // three.
        HttpResponse response = send(method, "echo?x=1", Dictionary{{"q", "a b/c"}, {"n", 2}});
        EXPECT_TRUE(response.succeeded());
        Seen seen = lastSeen();
        EXPECT_EQ(seen.method, method);
        // httplib::Params is a multimap sorted by name, so this comparison does not depend on the
        // order in the query string.
        EXPECT_EQ(seen.params, (httplib::Params{{"x", "1"}, {"n", "2"}, {"q", "a b/c"}}));
        EXPECT_EQ(seen.body, "");
        EXPECT_EQ(seen.count("Content-Type"), 0u);
    }
}

TEST_F(HttpClientTest, PostAndPutWithoutParametersSendAnEmptyBody)
{
    for (const char* method : {"POST", "PUT"}) {
        // With no parameters the request carries Content-Length 0, no body, and no Content-Type.
        send(method, "echo");
        Seen seen = lastSeen();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.value("Content-Length"), "0");
        EXPECT_EQ(seen.body, "");
        EXPECT_EQ(seen.count("Content-Type"), 0u);   // nothing to describe
    }
}

TEST_F(HttpClientTest, StatusOutsideSuccessIsAnErrorThatStillCarriesTheBody)
{
    // A 404 becomes an error in the http domain with the status as its code, while the body, the
    // parsed JSON and the headers are kept.
    HttpResponse response = send("GET", "missing");

    EXPECT_EQ(response.status, 404);
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->domain, "http");
    EXPECT_EQ(response.error->code, 404);
    EXPECT_EQ(response.error->localizedDescription, "Request failed: not found (404)");
    EXPECT_EQ(response.body, R"({"error":"no such item"})");
    ASSERT_TRUE(response.json);
    EXPECT_EQ(response.json->find("error")->stringValue(), "no such item");
    // The lowercase lookup finds the server's Content-Type header.
    EXPECT_EQ(response.header("content-type"), "application/json");
}

TEST_F(HttpClientTest, ABodyIsDecodedOverItsWholeLength)
{
    // A NUL byte after a valid document: the body arrives whole and is not JSON.
    HttpResponse response = send("GET", "nul");
    EXPECT_FALSE(response.error);
    EXPECT_EQ(response.body, std::string("[1,2]\0{\"more\": true}", 20));
    EXPECT_FALSE(response.json) << response.json->description();
}

TEST_F(HttpClientTest, RedirectsAreFollowedToTheFinalAnswer)
{
    // hop redirects within the server to echo; url, status and headers describe only the final
    // request.
    HttpResponse response = send("GET", "hop");

    EXPECT_TRUE(response.succeeded());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.url, server_->url("/api/echo"));
    EXPECT_EQ(response.header("Location"), std::nullopt);   // the redirect's own headers are gone
    EXPECT_EQ(lastSeen().path, "/api/echo");
}

TEST_F(HttpClientTest, RedirectsStayOnTheSameServerAndKeepTheHeadersThere)
{
    std::mutex otherMutex;
    std::vector<std::string> otherSaw;
    nettest::HttpServer other([&](httplib::Server& s) {
        s.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(otherMutex);
            otherSaw.push_back(req.path + " TOKEN=" + req.get_header_value("TOKEN"));
            res.set_content("{}", "application/json");
        });
    });
    const std::string otherPort = other.url("/elsewhere");
    const std::string otherHost = "http://localhost:" + other.url("").substr(std::string("http://127.0.0.1:").size())
                                  + "/elsewhere";
    const std::string here = server_->url("/api/echo");
    // This server's own echo URL under the name localhost: a different host by name, though the
    // same server.
    const std::string hereByName = "http://localhost:" + here.substr(std::string("http://127.0.0.1:").size());
    {
        std::lock_guard lock(mutex_);
        // Filled under mutex_ because server threads read the table.
        redirects_ = {{"/api/away-port", otherPort}, {"/api/away-host", otherHost}, {"/api/same-by-name", hereByName},
                      {"/api/posted", "/api/echo"}};
    }
    client_->setDefaultHeader("TOKEN", "secret-token");

    // To another port or another host name: the redirect is the answer, and
    // the other server hears nothing.
    for (const char* path : {"away-port", "away-host", "same-by-name"}) {
        // Each of these redirects changes the host or the port, so it is returned as a 302 error
        // with its body instead of being followed.
        HttpResponse response = send("GET", path);
        EXPECT_EQ(response.status, 302) << path;
        ASSERT_TRUE(response.error) << path;
        EXPECT_EQ(response.error->domain, "http") << path;
        EXPECT_EQ(response.body, "moved") << path;
    }
    {
        std::lock_guard lock(otherMutex);
        EXPECT_TRUE(otherSaw.empty()) << otherSaw.front();
    }

    // Within the server a redirect is followed, a POST turned into a GET, the token along.
    HttpResponse response = send("POST", "posted", Dictionary{{"a", Value("1")}});
    EXPECT_TRUE(response.succeeded());
    EXPECT_EQ(response.url, here);
    EXPECT_EQ(lastSeen().method, "GET");
    EXPECT_EQ(lastSeen().value("TOKEN"), "secret-token");
}

TEST_F(HttpClientTest, TransportFailuresSayWhatWentWrong)
{
    // A port that refuses connections, giving a connect error.
    nettest::RefusingPort refusing;
    struct Case {
        std::string path;
        int code;
        std::string description;
    };
    const Case cases[] = {
        {refusing.url("/x"), 7, "Could not connect to the server."},   // CURLE_COULDNT_CONNECT
        {"file:///etc/hostname", 1, "unsupported URL"},                 // CURLE_UNSUPPORTED_PROTOCOL
        {"to-ftp", 1, "unsupported URL"},                               // redirected off the web
    };
    for (const auto& c : cases) {
        // Absolute URLs are used as given, so the refused port and the file URL are tried
        // directly; to-ftp goes through the server and is refused at its redirect.
        HttpResponse response = send("GET", c.path);
        ASSERT_TRUE(response.error) << c.path;
        EXPECT_EQ(response.error->domain, "transport") << c.path;
        EXPECT_EQ(response.error->code, c.code) << c.path;
        EXPECT_EQ(response.error->localizedDescription, c.description) << c.path;
        EXPECT_EQ(response.body, "") << c.path;
    }
}

TEST_F(HttpClientTest, AnAnswerLargerThanTheLimitFailsWithoutItsBody)
{
    EXPECT_EQ(client_->largestAnswer(), HttpClient::kLargestAnswer);
    // 256 KiB, 262144 bytes; the cases sit exactly at this size and above it.
    const std::size_t limit = 256 << 10;
    client_->setLargestAnswer(limit);
    struct Case {
        std::size_t bytes;
        bool chunked;
        bool fails;
    };
    // At exactly the limit both forms pass. One byte over is refused by its announced length, and
    // 1 MiB chunked is cut off while arriving; in both failing cases no body is kept.
    const Case cases[] = {
        {limit, false, false},
        {limit, true, false},
        {limit + 1, false, true},     // refused by its announced length
        {4 * limit, true, true},      // cut off once it passes the limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.chunked ? " chunked" : ""));
        HttpResponse response = send("GET", "sized", Dictionary{{"bytes", Value(std::to_string(c.bytes))},
                                                                {"chunked", Value(c.chunked ? "1" : "0")}});
        if (!c.fails) {
            EXPECT_FALSE(response.error);
            EXPECT_EQ(response.body.size(), c.bytes);
            continue;
        }
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->domain, "transport");
        EXPECT_EQ(response.error->code, 63);   // CURLE_FILESIZE_EXCEEDED
        EXPECT_EQ(response.body, "");
    }
}

TEST_F(HttpClientTest, CancelledTaskNeverCompletes)
{
    bool cancelledRan = false;
    // The completion only records that it ran.
    auto task = client_->request("GET", "answered", std::nullopt, [&](const HttpResponse&) { cancelledRan = true; });
    // The answer is on its way (maybe already queued for the main thread) when the task is cancelled.
    ASSERT_TRUE(answered_.wait(10));
    // Cancelled after the server has answered, when the completion may already be queued for the
    // main thread; it must still not run.
    task->cancel();
    EXPECT_TRUE(task->isFinished());

    // A later request on the same worker completes: the cancelled one had its chance.
    send("GET", "echo");
    runUntilIdle();
    EXPECT_FALSE(cancelledRan);
}

TEST(HttpClientURLTest, PathsResolveAgainstTheBaseURL)
{
    struct Case {
        std::string base, path, url;
    };
    // Relative paths join the base whether or not it ends in a slash, and a leading slash still
    // stays under the base path. Anything that starts with a scheme, of any kind and in any case,
    // is kept whole, while a scheme that appears only after the query mark does not count.
    const Case cases[] = {
        {"http://h/api/", "items", "http://h/api/items"},
        {"http://h/api", "items", "http://h/api/items"},
        {"http://h/api/", "/items", "http://h/api/items"},
        {"http://h/api/", "https://other/x", "https://other/x"},
        {"http://h/api/", "HTTP://other/x", "HTTP://other/x"},
        {"http://h/api/", "ftp://other/x", "ftp://other/x"},   // whole, to be refused as unsupported
        {"http://h/api/", "find?next=http://x", "http://h/api/find?next=http://x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpClient::create(c.base)->urlForPath(c.path), c.url) << c.base << " + " << c.path;
}

} // namespace
