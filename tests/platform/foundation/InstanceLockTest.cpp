#include "platform/foundation/InstanceLock.h"

#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using foundation::InstanceLock;
using Outcome = InstanceLock::Outcome;

using InstanceLockTest = testsupport::SandboxTest;

// One holder per home, however the home is spelled; a second start finds it
// taken, reaches the holder only while it listens, and changes nothing in the
// home. The kernel's lock goes with its holder.
TEST_F(InstanceLockTest, OneHolderPerHomeAndASecondStartReachesIt)
{
    const std::string home = scratchFolder("home");
    const std::string other = scratchFolder("other");
    std::unique_ptr<InstanceLock> first;
    ASSERT_EQ(InstanceLock::acquire(home, first), Outcome::Taken);
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::filesystem::exists(home + "/Library/zelvo.lock"));

    std::unique_ptr<InstanceLock> second;
    EXPECT_EQ(InstanceLock::acquire(home, second), Outcome::HeldElsewhere);
    EXPECT_EQ(InstanceLock::acquire(home + "/./Library/..", second), Outcome::HeldElsewhere);
    EXPECT_FALSE(second);
    EXPECT_FALSE(InstanceLock::askToComeForward(home)) << "the holder does not listen yet";

    int cameForward = 0;
    ASSERT_TRUE(first->listen([&] { ++cameForward; }));
    EXPECT_TRUE(InstanceLock::askToComeForward(home));
    EXPECT_TRUE(InstanceLock::askToComeForward(home + "/"));
    EXPECT_TRUE(runUntil([&] { return cameForward == 2; }));

    // Another home is another app's.
    std::unique_ptr<InstanceLock> elsewhere;
    EXPECT_EQ(InstanceLock::acquire(other, elsewhere), Outcome::Taken);
    EXPECT_FALSE(InstanceLock::askToComeForward(other));
    elsewhere = nullptr;

    // Gone: the home is free again and nobody answers for it.
    first = nullptr;
    EXPECT_FALSE(InstanceLock::askToComeForward(home));
    EXPECT_EQ(InstanceLock::acquire(home, second), Outcome::Taken);
    runUntilIdle();
    EXPECT_EQ(cameForward, 2);
}
