/*
 * Tests PerformanceAgent, a shared agent that runs tasks on dispatch queues. Once started, it
 * appends one JSON sample per line to its metrics file for the start, for each task it dispatches
 * and for each metric recorded. The fixture resets the agent before and after each test, because
 * the instance is shared. The sandbox base supplies a clock the tests move with advance and
 * clock()->advance, plus runUntilIdle for the main run loop. readSamples parses the file line by
 * line so tests can check each sample's kind, name, queue label, duration and timestamp.
 */
#include "platform/services/PerformanceAgent.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/Files.h"
#include "tests/support/SandboxFixture.h"

#include <filesystem>

namespace {

using services::PerformanceAgent;

std::vector<foundation::Value> readSamples()
{
    std::vector<foundation::Value> samples;
    for (const std::string& line : testsupport::readLines(PerformanceAgent::metricsFilePath())) {
        auto value = foundation::parseJson(line);
        // A line that is not a JSON dictionary fails the test here. Such lines are not counted
        // unless they still parse, so the size checks below also notice them.
        EXPECT_TRUE(value && value->isDictionary()) << line;
        if (value)
            samples.push_back(*value);
    }
    return samples;
}

class PerformanceAgentTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // The agent is process-wide, so a start or file state left by an earlier test would change
        // what this one records.
        agent().resetForTesting();
    }
    void TearDown() override
    {
        // Reset happens before the sandbox is torn down, so the agent lets go of the metrics file
        // while its directory still exists.
        agent().resetForTesting();
        SandboxTest::TearDown();
    }
    static PerformanceAgent& agent() { return PerformanceAgent::shared(); }
};

TEST_F(PerformanceAgentTest, DispatchAsyncRunsTheTaskAndRecordsIt)
{
    const std::string token = "perf-token-77aa1234bbcc";
    // startedAt records whatever the clock reads at start(), that is, after this 10-second
    // advance.
    advance(10);
    agent().start(token);
    ASSERT_TRUE(agent().startedAt());
    EXPECT_DOUBLE_EQ(*agent().startedAt(), 1767225610.0);

    auto queue = foundation::DispatchQueue::serial("com.zelvo.tests.perf");
    bool ran = false;
    bool ranOnQueue = false;
    // The task moves the clock forward by 0.25 s while it runs, which is what the agent measures
    // as the task's duration.
    agent().dispatchAsync(queue, "load-feed", [&] {
        ran = true;
        ranOnQueue = queue->isCurrent();
        clock()->advance(0.25);   // the task "takes" a quarter second
    });
    // An empty sync on the same serial queue returns only after the task ahead of it, and the
    // agent's sample for it, have finished.
    queue->sync([] {});   // barrier: the task and its sample are done

    EXPECT_TRUE(ran);
    EXPECT_TRUE(ranOnQueue);
    auto samples = readSamples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].find("kind")->stringValue(), "start");
    EXPECT_DOUBLE_EQ(samples[0].find("timestamp")->doubleValue(), 1767225610.0);
    const foundation::Value& task = samples[1];
    EXPECT_EQ(task.find("kind")->stringValue(), "task");
    EXPECT_EQ(task.find("name")->stringValue(), "load-feed");
    EXPECT_EQ(task.find("queue")->stringValue(), "com.zelvo.tests.perf");
    EXPECT_DOUBLE_EQ(task.find("duration")->doubleValue(), 0.25);
    // The timestamp is taken before the task runs, so it equals the start time rather than the
    // time after the 0.25 s.
    EXPECT_DOUBLE_EQ(task.find("timestamp")->doubleValue(), 1767225610.0);

    // No barrier is needed here, because the metric is already in the file when recordMetric
    // returns.
    agent().recordMetric("launch.seconds", 1.5);
    samples = readSamples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[2].find("kind")->stringValue(), "metric");
    EXPECT_EQ(samples[2].find("name")->stringValue(), "launch.seconds");
    EXPECT_DOUBLE_EQ(samples[2].find("value")->doubleValue(), 1.5);

    // The token passed to start() must not be written in any file under the sandbox.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(testsupport::readFile(entry.path().string()).find(token), std::string::npos) << entry.path();
        }
    }
}

TEST_F(PerformanceAgentTest, BeforeStartTasksStillRunButNothingIsRecorded)
{
    auto queue = foundation::DispatchQueue::serial("com.zelvo.tests.perf.idle");
    bool ran = false;
    // Before start() the task still runs, but no sample is written; the metrics file is not even
    // created.
    agent().dispatchAsync(queue, "early", [&] { ran = true; });
    queue->sync([] {});
    agent().recordMetric("early.metric", 3);

    EXPECT_TRUE(ran);
    EXPECT_FALSE(agent().isStarted());
    EXPECT_FALSE(std::filesystem::exists(PerformanceAgent::metricsFilePath()));
}

TEST_F(PerformanceAgentTest, MainQueueTasksRunOnTheRunLoop)
{
    // start() also accepts no token.
    agent().start(std::nullopt);
    bool ran = false;
    agent().dispatchAsync(foundation::DispatchQueue::main(), "refresh-ui", [&] { ran = true; });
    // Dispatching to the main queue from the main thread still defers the task to the run loop.
    EXPECT_FALSE(ran);   // asynchronous, even from the main thread
    runUntilIdle();
    EXPECT_TRUE(ran);
    auto samples = readSamples();
    ASSERT_EQ(samples.size(), 2u);
    // A task on the main queue is labelled "main" in its sample.
    EXPECT_EQ(samples[1].find("queue")->stringValue(), "main");
}

} // namespace
