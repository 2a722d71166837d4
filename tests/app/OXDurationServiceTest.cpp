/*
 * Checks OXDurationService, a set of stopwatches kept by key. start begins from zero, and time
 * between pause and resume is not counted. duration reads the total without stopping, while stop
 * returns the total and forgets the key. Keys run independently, and an absent key does nothing
 * and reads as 0.
 */
#include "app/services/OXDurationService.h"

#include "platform/foundation/Format.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using OXDurationServiceTest = testsupport::SandboxTest;

TEST_F(OXDurationServiceTest, StopAnswersTheTruePlayTime)
{
    // Wait steps call the fixture's advance, and the expected totals count those seconds only
    // while the watch is running.
    enum class Op { Start, Pause, Resume, Wait };
    struct Step {
        Op op;
        double seconds = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double expected;
    };
    // Traced totals: in "pause, wait, resume" 10 and 3 count but the 5 paused do not, giving 13. A
    // second pause neither resets nor extends, leaving 10. Two play spans give 1 + 2 + 4 = 7,
    // skipping the 9 paused. Resume while running changes nothing, so 2 + 3 = 5. A start after a
    // pause drops the 10 already counted. Resume on a key never started counts nothing.
    const Case cases[] = {
        {"never started", {}, 0},
        {"plain run", {{Op::Start}, {Op::Wait, 7.5}}, 7.5},
        {"second start restarts", {{Op::Start}, {Op::Wait, 4}, {Op::Start}, {Op::Wait, 3}}, 3},
        {"pause, wait, resume",
         {{Op::Start}, {Op::Wait, 10}, {Op::Pause}, {Op::Wait, 5}, {Op::Resume}, {Op::Wait, 3}},
         13},
        {"paused twice", {{Op::Start}, {Op::Wait, 10}, {Op::Pause}, {Op::Wait, 5}, {Op::Pause}, {Op::Wait, 5}}, 10},
        {"two play spans",
         {{Op::Start}, {Op::Wait, 1}, {Op::Pause}, {Op::Resume}, {Op::Wait, 2}, {Op::Pause}, {Op::Wait, 9},
          {Op::Resume}, {Op::Wait, 4}},
         7},
        {"resume while running", {{Op::Start}, {Op::Wait, 2}, {Op::Resume}, {Op::Wait, 3}}, 5},
        {"start after pause forgets", {{Op::Start}, {Op::Wait, 10}, {Op::Pause}, {Op::Start}, {Op::Wait, 2}}, 2},
        {"resume never started", {{Op::Resume}, {Op::Wait, 5}}, 0},
    };
    const std::string key = foundation::format("track_%d", 42);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OXDurationService service;
        for (const auto& step : c.steps) {
            switch (step.op) {
            case Op::Start: service.start(key); break;
            case Op::Pause: service.pause(key); break;
            case Op::Resume: service.resume(key); break;
            case Op::Wait: advance(step.seconds); break;
            }
        }
        EXPECT_NEAR(service.duration(key), c.expected, 1e-6);
        EXPECT_NEAR(service.stop(key), c.expected, 1e-6);
        // Stopping forgets the key: nothing is left to resume.
        service.resume(key);
        advance(1);
        EXPECT_FALSE(service.isRunning(key));
        EXPECT_EQ(service.duration(key), 0);
    }
}

TEST_F(OXDurationServiceTest, DurationLeavesTheStopwatchRunning)
{
    OXDurationService service;
    service.start("video_3");
    advance(2);
    const double sofar = service.duration("video_3");
    EXPECT_NEAR(sofar, 2, 1e-6);
    EXPECT_TRUE(service.isRunning("video_3"));
    EXPECT_GE(service.stop("video_3"), sofar);

    // A start after stop begins again from zero: 2, then 3 once another second passes.
    service.start("video_3");
    advance(2);
    EXPECT_NEAR(service.duration("video_3"), 2, 1e-6);
    advance(1);
    EXPECT_NEAR(service.stop("video_3"), 3, 1e-6);
}

TEST_F(OXDurationServiceTest, KeysAreIndependentAndAbsentKeysDoNothing)
{
    OXDurationService service;
    service.start("video_1");
    advance(3);
    service.start("track_1");
    service.pause("video_1");
    advance(4);
    // Every call with std::nullopt does nothing and answers 0, leaving the other two watches as
    // they were.
    service.start(std::nullopt);
    service.pause(std::nullopt);
    service.resume(std::nullopt);
    EXPECT_EQ(service.duration(std::nullopt), 0);
    EXPECT_EQ(service.stop(std::nullopt), 0);

    EXPECT_NEAR(service.stop("track_1"), 4, 1e-6);
    EXPECT_NEAR(service.stop("video_1"), 3, 1e-6);
}

} // namespace
