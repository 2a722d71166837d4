/*
 * Tests the UserDefaults store against a real sandbox folder. Values set through the typed setters
 * are seen in memory at once and reach the preferences file only through synchronize. A test
 * simulates a restart by moving the sandbox root to a scratch folder and back, which makes the
 * store load the file again, so what it reads afterwards is what was saved. The one test that
 * moves to other roots on its own ends by going back to root().
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

using namespace foundation;

namespace {

// The fixture supplies root() and scratchFolder(); restart() needs a key that was set under root()
// beforehand.
class UserDefaultsTest : public testsupport::SandboxTest {
protected:
    // Leaves the current root and comes back, as a restart of the app would:
    // the store must read the file again. `present` is a key set before, which
    // the other root must not know.
    void restart(const std::string& present)
    {
        Sandbox::setRoot(scratchFolder());
        // If the key were still seen here, the store would not have dropped its cached values on
        // the root change, and the reads after restart would prove nothing.
        EXPECT_FALSE(UserDefaults::standard().objectForKey(present));
        Sandbox::setRoot(root());
    }
};

// Every kind of value is written once, saved, reloaded and compared, including values nested
// inside arrays and dictionaries.
TEST_F(UserDefaultsTest, ValuesOfEveryKindSurviveARestart)
{
    auto& defaults = UserDefaults::standard();
    // The list mixes an integer, a string and a Date, so element kinds must survive nesting in the
    // file.
    const Array list{Value(1), Value("two"), Value(Date{1767225600.5})};
    const Dictionary nested{{"name", Value("Ana")}, {"inner", Value(Dictionary{{"n", Value(2.25)}})}};
    defaults.setBool("flag", true);
    // INT64_MAX has no exact double, so the value only reads back equal if integers are kept as
    // integers in the file.
    defaults.setInteger("count", std::numeric_limits<std::int64_t>::max());
    defaults.setInteger("negative", -42);
    // 0.1 has no exact binary form; the exact EXPECT_EQ on read-back needs the written text to
    // parse back to the very same double.
    defaults.setDouble("ratio", 0.1);
    // The quote and the newline must be escaped in the file and unescaped on load.
    defaults.setString("title", "Caf\xC3\xA9 \"quoted\"\n");
    defaults.setObject("since", Value(Date{1767225600.25}));
    defaults.setObject("list", Value(list));
    defaults.setObject("nested", Value(nested));
    // ASSERT, because every check after the restart reads what this call wrote.
    ASSERT_TRUE(defaults.synchronize());

    // One finished file and no temporary left behind.
    EXPECT_EQ(Files::listDirectory(Sandbox::preferences()), std::vector<std::string>{"defaults.json"});

    restart("flag");

    EXPECT_TRUE(defaults.boolForKey("flag"));
    EXPECT_EQ(defaults.integerForKey("count"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(defaults.integerForKey("negative"), -42);
    EXPECT_EQ(defaults.doubleForKey("ratio"), 0.1);
    EXPECT_EQ(defaults.stringForKey("title"), "Caf\xC3\xA9 \"quoted\"\n");
    auto since = defaults.objectForKey("since");
    ASSERT_TRUE(since && since->isDate());
    EXPECT_EQ(since->date()->seconds, 1767225600.25);
    EXPECT_EQ(defaults.objectForKey("list"), Value(list));
    // Equality of the whole list is checked above; this also checks that its third element comes
    // back as a Date and not as a plain number.
    ASSERT_TRUE(defaults.objectForKey("list")->array()->at(2).isDate());
    EXPECT_EQ(defaults.objectForKey("nested"), Value(nested));
}

TEST_F(UserDefaultsTest, ChangesAreSeenAtOnceButReachDiskOnlyWhenSynchronized)
{
    auto& defaults = UserDefaults::standard();
    defaults.setString("kept", "yes");
    ASSERT_TRUE(defaults.synchronize());

    defaults.setString("pending", "in memory");
    // A removal, like a set, is seen in memory at once.
    defaults.removeObject("kept");
    EXPECT_EQ(defaults.stringForKey("pending"), "in memory");
    EXPECT_FALSE(defaults.objectForKey("kept"));

    restart("pending");   // the unsaved changes are lost, the saved value is back
    EXPECT_FALSE(defaults.objectForKey("pending"));
    EXPECT_EQ(defaults.stringForKey("kept"), "yes");

    // The second removal is saved; "marker" is set only because restart() needs a key that exists
    // under root(), and "kept" no longer does.
    defaults.removeObject("kept");
    defaults.setBool("marker", true);
    ASSERT_TRUE(defaults.synchronize());
    restart("marker");
    EXPECT_FALSE(defaults.objectForKey("kept"));
}

// Absent keys read as false, 0, 0.0 and an empty optional; numbers convert between the numeric
// readers but never to text.
TEST_F(UserDefaultsTest, TypedReadsOfAbsentAndMismatchedValues)
{
    auto& defaults = UserDefaults::standard();
    EXPECT_FALSE(defaults.boolForKey("absent"));
    EXPECT_EQ(defaults.integerForKey("absent"), 0);
    EXPECT_EQ(defaults.doubleForKey("absent"), 0.0);
    EXPECT_FALSE(defaults.stringForKey("absent"));

    defaults.setInteger("number", 7);
    EXPECT_FALSE(defaults.stringForKey("number"));   // numbers are not text
    EXPECT_EQ(defaults.doubleForKey("number"), 7.0);
    defaults.setDouble("fraction", 3.9);
    // 3.9 reads as 3: the conversion to an integer truncates rather than rounds.
    EXPECT_EQ(defaults.integerForKey("fraction"), 3);

    defaults.setObject("number", Value());   // null removes
    EXPECT_FALSE(defaults.objectForKey("number"));
    // A value holding an Object is not kept: the key reads as absent, as after the null above.
    defaults.setObject("object", Value(std::make_shared<Object>()));
    EXPECT_FALSE(defaults.objectForKey("object"));
}

// The cases are a truncated document, a top-level array instead of a dictionary, an empty file and
// three raw bytes. Each must load as an empty store and stay on disk unchanged until synchronize
// overwrites it.
TEST_F(UserDefaultsTest, UnreadableFileLoadsEmptyAndIsReplacedOnlyBySynchronize)
{
    // Each case switches to a fresh root, so the store loads the bad file.
    for (const std::string& bad : {std::string("{\"flag\": tru"), std::string("[1, 2]"), std::string(),
                                  std::string("\x00\xff\xfe", 3)}) {
        SCOPED_TRACE(testing::PrintToString(bad));
        Sandbox::setRoot(scratchFolder());
        // Taken after setRoot, so the path lies inside the new root.
        const std::string path = UserDefaults::filePath();
        ASSERT_TRUE(Files::writeFileAtomically(path, bad));

        auto& defaults = UserDefaults::standard();
        // Both reads run inside the capture; exactly one log line means the bad file is reported
        // once per load, not once per read.
        auto lines = testsupport::captureLog([&] {
            EXPECT_FALSE(defaults.boolForKey("flag"));
            EXPECT_FALSE(defaults.objectForKey("other"));
        });
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(Files::readFile(path), bad);   // reading never destroys it

        defaults.setBool("flag", true);
        ASSERT_TRUE(defaults.synchronize());
        // The saved file holds only "flag": nothing of the bad content is merged into what
        // synchronize writes.
        auto saved = parseTaggedJson(*Files::readFile(path));
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, Value(Dictionary{{"flag", Value(true)}}));
    }
    // Back to the fixture's root, where the test began.
    Sandbox::setRoot(root());
}

// With a plain file where the preferences folder should be, the save cannot succeed.
TEST_F(UserDefaultsTest, SynchronizeAnswersFalseWhenTheFileCannotBeWritten)
{
    auto& defaults = UserDefaults::standard();
    defaults.setBool("flag", true);
    // A file where the preferences folder belongs: no folder can be made there.
    ASSERT_TRUE(Files::removeRecursively(Sandbox::preferences()));
    ASSERT_TRUE(Files::writeFileAtomically(Sandbox::preferences(), "in the way"));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(defaults.boolForKey("flag"));   // still in memory
}

// Four threads write 200 keys each, 800 in all, and each calls synchronize at k = 0, 50, 100 and
// 150, so saves interleave with other threads' writes.
TEST_F(UserDefaultsTest, WritersOnSeveralThreadsLoseNothing)
{
    auto& defaults = UserDefaults::standard();
    constexpr int kThreads = 4;
    constexpr int kKeys = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&defaults, t] {
            for (int k = 0; k < kKeys; ++k) {
                // Keys look like "t2.17": unique to each thread and index, so no two threads set
                // the same key, and a lost write reads back as 0, which differs from k for every k
                // except 0.
                defaults.setInteger("t" + std::to_string(t) + "." + std::to_string(k), k);
                if (k % 50 == 0)
                    defaults.synchronize();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Saved once more after every thread has joined, so the file holds all 800 keys.
    ASSERT_TRUE(defaults.synchronize());
    restart("t0.0");
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k)
            ASSERT_EQ(defaults.integerForKey("t" + std::to_string(t) + "." + std::to_string(k)), k);
}

} // namespace
