/*
 * Checks the shared AnalyticsRouter: events are dropped before setup, queued after it, handed to
 * listeners at once, and flushed as one batch when the queue reaches flushAt or flush is called.
 * Each flush sends the batch to every added sink and appends it as JSON lines to the events file.
 * The router is a singleton, so SetUp and TearDown reset it and SetUp adds a fresh recording sink,
 * keeping tests from seeing each other's events or settings.
 */
#include "platform/services/AnalyticsRouter.h"
#include "platform/services/RecordingAnalyticsSink.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/Files.h"
#include "tests/support/SandboxFixture.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace {

using services::AnalyticsConfiguration;
using services::AnalyticsEvent;
using services::AnalyticsRouter;
using services::RecordingAnalyticsSink;

using testsupport::readFile;
using testsupport::readLines;

class AnalyticsRouterTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        router().resetForTesting();
        router().addSink(sink);
    }
    void TearDown() override
    {
        router().resetForTesting();
        SandboxTest::TearDown();
    }
    static AnalyticsRouter& router() { return AnalyticsRouter::shared(); }

    std::shared_ptr<RecordingAnalyticsSink> sink = std::make_shared<RecordingAnalyticsSink>();
};

TEST_F(AnalyticsRouterTest, FlushesWhenTheQueueReachesFlushAt)
{
    std::vector<AnalyticsEvent> seen;
    router().onEvent([&](const AnalyticsEvent& event) { seen.push_back(event); });
    // A write key and a flushAt of 3: the third event triggers the flush.
    router().setup({"wk_live_0123456789abcdef", 3});

    router().screen("Home");
    // Moves the clock two seconds; the timestamps expected below are start, start plus 2 and start
    // plus 3.
    advance(2);
    router().track("Opened Note", {{"count", 2}, {"source", "list"}});

    EXPECT_EQ(router().queuedCount(), 2u);
    // Nothing reaches the disk until a flush.
    EXPECT_FALSE(std::filesystem::exists(AnalyticsRouter::eventsFilePath()));
    EXPECT_EQ(sink->batchCount(), 0u);
    ASSERT_EQ(seen.size(), 2u);   // listeners do not wait for the flush
    EXPECT_EQ(seen[1].name, "Opened Note");

    advance(1);
    router().track("Closed Note");

    EXPECT_EQ(router().queuedCount(), 0u);
    EXPECT_EQ(sink->batchCount(), 1u);
    auto received = sink->events();
    ASSERT_EQ(received.size(), 3u);
    // Listeners and sinks see the same event, down to its messageId.
    EXPECT_EQ(received[0].messageId, seen[0].messageId);

    auto lines = readLines(AnalyticsRouter::eventsFilePath());
    ASSERT_EQ(lines.size(), 3u);
    const double start = 1767225600.0;
    struct Expected { const char* type; const char* name; double timestamp; };
    const Expected expected[] = {{"screen", "Home", start}, {"track", "Opened Note", start + 2}, {"track", "Closed Note", start + 3}};
    std::set<std::string> ids;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        auto object = foundation::parseJson(lines[i]);
        ASSERT_TRUE(object && object->isDictionary());
        EXPECT_EQ(object->find("type")->stringValue(), expected[i].type);
        EXPECT_EQ(object->find("name")->stringValue(), expected[i].name);
        EXPECT_DOUBLE_EQ(object->find("timestamp")->doubleValue(), expected[i].timestamp);
        ASSERT_TRUE(object->find("properties") && object->find("properties")->isDictionary());
        ids.insert(object->find("messageId")->stringValue());
    }
    // Three distinct, non-empty ids: each event gets its own.
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_FALSE(ids.contains(""));
    auto second = foundation::parseJson(lines[1]);
    ASSERT_TRUE(second);
    // findPath takes a dotted path, reaching into the properties object.
    EXPECT_EQ(second->findPath("properties.count")->intValue(), 2);
    EXPECT_EQ(second->findPath("properties.source")->stringValue(), "list");

    // The next batch is appended, not written over the first.
    for (const char* name : {"A", "B", "C"})
        router().track(name);
    // The three earlier lines plus three new ones make six.
    EXPECT_EQ(readLines(AnalyticsRouter::eventsFilePath()).size(), 6u);

    // The write key is never logged whole.
    EXPECT_EQ(readFile(foundation::Sandbox::logs() + "/zelvo.log").find("wk_live_0123456789abcdef"), std::string::npos);
}

TEST_F(AnalyticsRouterTest, FlushAtZeroMeansTheDefault)
{
    router().setup({std::nullopt, 0});
    // A flushAt of 0 falls back to the default; the counts below show that default is 20, as 19
    // events stay queued and the twentieth flushes all of them.
    EXPECT_EQ(router().flushAt(), AnalyticsRouter::kDefaultFlushAt);

    for (int i = 0; i < 19; ++i)
        router().track("Tick");
    EXPECT_EQ(router().queuedCount(), 19u);
    EXPECT_EQ(sink->batchCount(), 0u);

    router().track("Tick");
    EXPECT_EQ(router().queuedCount(), 0u);
    EXPECT_EQ(sink->events().size(), 20u);
    EXPECT_EQ(readLines(AnalyticsRouter::eventsFilePath()).size(), 20u);
}

TEST_F(AnalyticsRouterTest, ExplicitFlushSendsWhatIsQueuedAndRemovedSinksHearNothing)
{
    router().setup({std::nullopt, 20});
    router().flush();   // nothing queued: no empty batch
    EXPECT_EQ(sink->batchCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(AnalyticsRouter::eventsFilePath()));

    auto removed = std::make_shared<RecordingAnalyticsSink>();
    router().addSink(removed);
    // A sink added and then removed receives nothing from later flushes.
    router().removeSink(removed);

    router().screen("Settings");
    router().flush();
    EXPECT_EQ(router().queuedCount(), 0u);
    EXPECT_EQ(sink->events().size(), 1u);
    EXPECT_EQ(removed->batchCount(), 0u);
    EXPECT_EQ(readLines(AnalyticsRouter::eventsFilePath()).size(), 1u);
}

TEST_F(AnalyticsRouterTest, EventsBeforeSetupAreDropped)
{
    int heard = 0;
    router().onEvent([&](const AnalyticsEvent&) { ++heard; });

    // Both calls before setup are counted as dropped and reach no listener; the flush finds
    // nothing to send.
    router().screen("Launch");
    router().track("Early");
    router().flush();

    EXPECT_FALSE(router().isSetUp());
    EXPECT_EQ(router().droppedCount(), 2u);
    EXPECT_EQ(router().queuedCount(), 0u);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(sink->batchCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(AnalyticsRouter::eventsFilePath()));

    router().setup({std::nullopt, 20});
    router().track("Late");
    EXPECT_EQ(router().queuedCount(), 1u);
    // Setup does not reset the dropped count, and the new event reaches the listener registered
    // before setup.
    EXPECT_EQ(router().droppedCount(), 2u);
    EXPECT_EQ(heard, 1);
}

TEST_F(AnalyticsRouterTest, UnwritableFolderStillReachesTheSinks)
{
    // A regular file where the folder should be: neither it nor events.jsonl can be made.
    std::ofstream(foundation::Sandbox::caches() + "/analytics") << "in the way";
    auto logged = testsupport::captureLog([&] {
        // A flushAt of 2, so the second track flushes while the write to disk fails.
        router().setup({std::nullopt, 2});
        router().track("One");
        router().track("Two");
    });

    // The failed write does not stop delivery to the sinks, and the queue is still emptied.
    EXPECT_EQ(sink->events().size(), 2u);
    EXPECT_EQ(router().queuedCount(), 0u);
    // The blocking file is left as it was, not replaced by a folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(foundation::Sandbox::caches() + "/analytics"));
    // The log names how many events could not be written.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                            [](const std::string& line) { return line.find("Could not write 2 analytics events") != std::string::npos; }));
}

} // namespace
