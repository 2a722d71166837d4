#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Stands for work still running on another thread while the process exits
// (the start-up task on a global queue): it may reach the user defaults and
// the sandbox after the static destructors ran. This object is built before
// the library's own (the file is linked ahead of it), so it is destroyed
// after them.
struct LateCaller {
    std::string expectedRoot;   // set in the child only

    ~LateCaller()
    {
        if (expectedRoot.empty())
            return;
        foundation::UserDefaults::standard().setBool("late", true);
        if (foundation::Sandbox::root() != expectedRoot)
            _exit(3);
    }
} gLateCaller;

// Named *DeathTest so it runs first, before other tests start worker threads.
TEST(SandboxAtExitDeathTest, RootAndDefaultsOutliveTheStaticDestructors)
{
    const std::string folder = testsupport::makeTempDir();
    // Too long for the string's inline buffer: the root text lives on the heap.
    const std::string root = folder + "/a-root-longer-than-fifteen-characters";
    EXPECT_EXIT(
        {
            foundation::Sandbox::setRoot(root);
            foundation::UserDefaults::standard().setBool("early", true);
            gLateCaller.expectedRoot = root;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    testsupport::removeTree(folder);
}

} // namespace
