/*
 * Drives URLConnection against local servers and records each delegate callback to check the
 * order, content and thread of what it reports. SetUp starts an HTTP server with routes for a
 * large body, empty and missing answers, redirects and an endless trickle; single tests add raw
 * servers that send a cut-short body or nothing at all. The load helper starts a connection
 * without keeping a handle, turns the run loop until the Recorder sees finished or failed, and
 * returns the Recorder. Tests that need the connection itself keep only a weak_ptr, so its expiry
 * shows the connection let itself go.
 */
#include "platform/net/HttpClient.h"
#include "platform/net/URLConnection.h"

#include "platform/foundation/RunLoop.h"
#include "tests/platform/net/LocalServers.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using net::HttpError;
using net::URLConnection;
using net::URLResponse;

// Everything a delegate heard, in order: "response", "data", "finished", "failed".
class Recorder : public net::URLConnectionDelegate {
public:
    // Records the response and, when cancelOnResponse is set, cancels from inside the callback,
    // which lets the cancellation test check that no data or end follows.
    void connectionDidReceiveResponse(URLConnection& c, const URLResponse& r) override
    {
        note("response");
        response = r;
        if (cancelOnResponse)
            c.cancel();
    }
    void connectionDidReceiveData(URLConnection&, std::string_view chunk) override
    {
        // Adds a "data" event only when the previous event was something else, so a body split
        // into fifty chunks still reads response, data, finished however it was chunked.
        if (events.empty() || events.back() != "data")
            note("data");
        body.append(chunk);
    }
    void connectionDidFinishLoading(URLConnection&) override { note("finished"); }
    void connectionDidFailWithError(URLConnection&, const HttpError& e) override
    {
        note("failed");
        error = e;
    }

    // True once a terminal event is last; load polls this to know the connection is done.
    bool ended() const { return !events.empty() && (events.back() == "finished" || events.back() == "failed"); }

    std::vector<std::string> events;   // consecutive chunks count once
    URLResponse response;
    std::string body;
    std::optional<HttpError> error;
    bool cancelOnResponse = false;
    bool offMainThread = false;

private:
    void note(const std::string& event)
    {
        // The |= keeps the flag set once any callback arrives off the main thread, so a single
        // stray callback fails the check.
        offMainThread |= !foundation::RunLoop::isMainThread();
        events.push_back(event);
    }
};

using Events = std::vector<std::string>;

class URLConnectionTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        server_ = std::make_unique<nettest::HttpServer>([this](httplib::Server& s) {
            s.Get("/big", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex_);   // the server's threads may answer two at once
                cacheControl_ = req.get_header_value("Cache-Control");
                res.set_content(bigBody(), "application/octet-stream");
            });
            s.Get("/no-content", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
            s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/octet-stream"); });
            s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
                res.status = 404;
                res.set_content("missing", "application/octet-stream");
            });
            s.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
            s.Get("/new", [](const httplib::Request&, httplib::Response& res) { res.set_content("moved here", "application/octet-stream"); });
            s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x"); });
            // Two bytes every quarter of a second for as long as anyone listens.
            s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
                res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    return sink.write("..", 2);
                });
            });
        });
    }

    void TearDown() override
    {
        server_.reset();
        SandboxTest::TearDown();
    }

    static const std::string& bigBody()
    {
        // Built once on first use: the numbers 0,1,2,... joined by commas until the text reaches
        // 512 KiB, so any lost, doubled or reordered piece changes the text.
        static const std::string body = [] {
            std::string text;
            // The loop stops at the first size of 524288 bytes or more, so the body ends at or
            // just past 512 KiB.
            for (int i = 0; text.size() < 512 * 1024; ++i)
                text += std::to_string(i) + ",";
            return text;
        }();
        return body;
    }

    // Starts a connection without keeping it and waits for its end.
    std::shared_ptr<Recorder> load(const std::string& url, double idleTimeout = 30)
    {
        auto recorder = std::make_shared<Recorder>();
        URLConnection::start(url, recorder, idleTimeout);
        // Fails the expectation, naming the URL, if no end arrives within 15 seconds; nothing here
        // holds the connection, so it can only finish by keeping itself alive.
        EXPECT_TRUE(runUntil([&] { return recorder->ended(); }, 15)) << url;
        // Lets work still queued on the run loop run before the caller inspects the Recorder.
        runUntilIdle();
        return recorder;
    }

    std::unique_ptr<nettest::HttpServer> server_;
    std::mutex mutex_;
    std::string cacheControl_;

    std::string cacheControl()
    {
        std::lock_guard lock(mutex_);
        return cacheControl_;
    }
};

TEST_F(URLConnectionTest, DeliversResponseThenDataThenFinishedOnTheMainThread)
{
    // Nobody holds the connection: it keeps itself alive until the end.
    auto recorder = load(server_->url("/big"));

    EXPECT_EQ(recorder->events, (Events{"response", "data", "finished"}));
    EXPECT_FALSE(recorder->offMainThread);
    EXPECT_EQ(recorder->response.status, 200);
    // The length comes from the server's Content-Length, so it must equal the body's size exactly.
    EXPECT_EQ(recorder->response.expectedContentLength, static_cast<std::int64_t>(bigBody().size()));
    EXPECT_EQ(recorder->body, bigBody());
    // The /big handler stored the request's Cache-Control header, so this shows the request asked
    // for no-cache.
    EXPECT_EQ(cacheControl(), "no-cache");
}

TEST_F(URLConnectionTest, EveryAnswerGetsAResponseBeforeItsEnd)
{
    struct Case {
        std::string path;
        int status;
        std::int64_t expectedLength;
        std::string body;
        std::string finalPath;
    };
    const Case cases[] = {
        {"/no-content", 204, 0, "", "/no-content"},
        {"/empty", 200, 0, "", "/empty"},
        {"/missing", 404, 7, "missing", "/missing"},   // a status is for the caller to judge
        {"/old", 200, 10, "moved here", "/new"},       // the answer after the redirect
    };
    for (const auto& c : cases) {
        auto recorder = load(server_->url(c.path));
        // Empty bodies deliver no data callback at all, so the expected events differ only by that
        // entry.
        Events expected = c.body.empty() ? Events{"response", "finished"} : Events{"response", "data", "finished"};
        EXPECT_EQ(recorder->events, expected) << c.path;
        EXPECT_EQ(recorder->response.status, c.status) << c.path;
        EXPECT_EQ(recorder->response.expectedContentLength, c.expectedLength) << c.path;
        // For /old the reported URL is the one after the redirect, /new.
        EXPECT_EQ(recorder->response.url, server_->url(c.finalPath)) << c.path;
        EXPECT_EQ(recorder->body, c.body) << c.path;
    }
}

TEST_F(URLConnectionTest, FailuresEndWithAnError)
{
    // Declares 100 bytes but sends only the ten of "only ten b", so a response and some data
    // arrive before the transfer fails.
    nettest::RawServer shortBody("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    struct Case {
        std::string url;
        Events events;
        int code;
        std::string description;
    };
    const Case cases[] = {
        {shortBody.url("/file"), {"response", "data", "failed"}, 18, "The network connection was lost."},
        {"ftp://127.0.0.1/file", {"failed"}, 1, "unsupported URL"},
        {server_->url("/to-ftp"), {"failed"}, 1, "unsupported URL"},
    };
    for (const auto& c : cases) {
        auto recorder = load(c.url);
        EXPECT_EQ(recorder->events, c.events) << c.url;
        ASSERT_TRUE(recorder->error) << c.url;
        EXPECT_EQ(recorder->error->domain, "transport") << c.url;
        EXPECT_EQ(recorder->error->code, c.code) << c.url;
        EXPECT_EQ(recorder->error->localizedDescription, c.description) << c.url;
    }
}

TEST_F(URLConnectionTest, SilentServerTimesOutAfterTheIdleTimeout)
{
    // Sends nothing at all, so only the idle timeout can end the load.
    nettest::RawServer silent(std::nullopt);

    auto recorder = load(silent.url("/stall"), 1);

    EXPECT_EQ(recorder->events, (Events{"failed"}));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code, 28);   // CURLE_OPERATION_TIMEDOUT
    EXPECT_EQ(recorder->error->localizedDescription, "The request timed out.");
}

TEST_F(URLConnectionTest, AnAnswerThatOnlyTricklesTimesOut)
{
    // Eight bytes a second is progress of a sort, but nothing anyone can wait for.
    auto recorder = load(server_->url("/trickle"), 1);

    // Bytes arrive every quarter second, well within the one-second timeout, yet the load still
    // fails with the timeout code, so a steady trickle is not enough to keep it going; only the
    // final event is checked because a response and data may come first.
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->events.back(), "failed");
    EXPECT_EQ(recorder->error->code, 28);   // CURLE_OPERATION_TIMEDOUT
}

TEST_F(URLConnectionTest, CancelInsideTheResponseCallbackEndsEverything)
{
    auto recorder = std::make_shared<Recorder>();
    recorder->cancelOnResponse = true;
    // Kept only weakly, so the test's handle does not keep the cancelled connection alive.
    std::weak_ptr<URLConnection> connection = URLConnection::start(server_->url("/big"), recorder);
    // Waits for the first callback, which is the response that cancels.
    ASSERT_TRUE(runUntil([&] { return !recorder->events.empty(); }, 10));

    // Another load on the same worker runs to its end: the cancelled one had every chance to speak.
    auto later = load(server_->url("/big"));
    EXPECT_EQ(later->events, (Events{"response", "data", "finished"}));

    // Only the response was heard: cancelling stops both the data and the end callbacks.
    EXPECT_EQ(recorder->events, (Events{"response"}));
    EXPECT_EQ(recorder->body, "");
    // With nobody holding it, the cancelled connection has released itself.
    EXPECT_TRUE(connection.expired());
}

TEST_F(URLConnectionTest, TransfersCountAsInFlightUntilTheyEndOrAreCancelled)
{
    nettest::RawServer silent(std::nullopt);
    // Whatever earlier tests started has ended by now.
    ASSERT_TRUE(runUntil([] { return net::transfersInFlight() == 0; }, 10));
    // Zero, since the wait above has just seen the count reach it.
    const std::size_t before = 0;

    // A silent server holds its transfer until cancelled.
    auto recorder = std::make_shared<Recorder>();
    // This one is held so it can be cancelled; the silent server keeps it running until then.
    auto stalled = URLConnection::start(silent.url("/stall"), recorder, 30);
    // The count rises as soon as start returns, before the run loop turns.
    EXPECT_EQ(net::transfersInFlight(), before + 1);
    // One that ends leaves the count as it found it (the worker counts it out
    // just after handing its end to the main loop).
    load(server_->url("/empty"));
    // Polls rather than checking at once, since load can return before the finished transfer is
    // counted out.
    EXPECT_TRUE(runUntil([&] { return net::transfersInFlight() == before + 1; }, 10));
    EXPECT_EQ(net::transfersInFlight(), before + 1);
    stalled->cancel();
    // Cancelling takes the stalled transfer out of the count, bringing it back to zero.
    ASSERT_TRUE(runUntil([&] { return net::transfersInFlight() == before; }, 10));
    // A cancel from outside delivers no callback, not even a failure.
    EXPECT_TRUE(recorder->events.empty());
}

TEST_F(URLConnectionTest, GoneDelegateStopsTheConnection)
{
    auto recorder = std::make_shared<Recorder>();
    std::weak_ptr<URLConnection> connection = URLConnection::start(server_->url("/big"), recorder);
    // Drops the only strong reference to the delegate while the transfer is still under way.
    recorder.reset();

    // A second load turns the run loop long enough for the first connection to notice its delegate
    // is gone; expiry then shows it stopped and let itself go.
    load(server_->url("/empty"));
    ASSERT_TRUE(runUntil([&] { return connection.expired(); }, 10));
}

} // namespace
