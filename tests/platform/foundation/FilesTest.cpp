/*
 * Tests the Files helpers inside the sandboxed documents folder. It covers atomic writes and
 * reads, creating and listing folders, recursive removal that does not follow symbolic links,
 * free-space reporting with a test override, and marking paths as excluded from backup. The backup
 * mark uses a user extended attribute when the file system accepts one. When attributes are
 * refused, or disabled with setXattrDisabledForTesting, the mark goes into a JSON array of paths
 * at backupExclusionsPath. TearDown clears both test overrides so they cannot leak into later
 * tests.
 */
#include "platform/foundation/Files.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Sandbox.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace foundation;

namespace {

// The attribute name is read directly with getxattr, to check where setExcludedFromBackup put the
// mark.
constexpr const char* kAttribute = "user.zelvo.exclude-from-backup";

class FilesTest : public testsupport::SandboxTest {
protected:
    void TearDown() override
    {
        Files::setFreeBytesOverride(std::nullopt);
        Files::setXattrDisabledForTesting(false);
        SandboxTest::TearDown();
    }

    std::string doc(const std::string& name) const { return Files::documentsPath() + "/" + name; }

    // A failed write is reported through EXPECT but still returns the path, so the test can carry
    // on and show later failures.
    std::string make(const std::string& name, const std::string& contents = "x")
    {
        std::string path = doc(name);
        EXPECT_TRUE(Files::writeFileAtomically(path, contents)) << path;
        return path;
    }

    static bool hasAttribute(const std::string& path)
    {
        char value[8] = {};
        // getxattr answers the value's length, or -1 when the attribute is missing. A length above
        // zero counts as marked.
        return ::getxattr(path.c_str(), kAttribute, value, sizeof value) > 0;
    }

    // Reads the fallback record as a list of paths in stored order. A missing file, or content
    // that is not an array, gives an empty list.
    static std::vector<std::string> record()
    {
        std::vector<std::string> paths;
        auto text = Files::readFile(Files::backupExclusionsPath());
        if (!text)
            return paths;
        auto parsed = parseJson(*text);
        if (parsed && parsed->array())
            for (const Value& v : *parsed->array())
                paths.push_back(v.stringValue());
        return paths;
    }
};

TEST_F(FilesTest, WriteAndReadBack)
{
    // The NUL and 0xff bytes check that reads and writes are byte-exact rather than stopping at a
    // NUL.
    const std::string binary("a\0b\xff", 4);
    const std::string path = make("data.bin", binary);
    EXPECT_EQ(Files::readFile(path), binary);
    ASSERT_TRUE(Files::writeFileAtomically(path, "shorter"));
    EXPECT_EQ(Files::readFile(path), "shorter");
    ASSERT_TRUE(Files::writeFileAtomically(path, ""));
    EXPECT_EQ(Files::readFile(path), "");
    // Only the finished file remains; no temporaries beside it.
    EXPECT_EQ(Files::listDirectory(Files::documentsPath()), std::vector<std::string>{"data.bin"});

    // Missing parent folders are not created by a write.
    EXPECT_FALSE(Files::writeFileAtomically(doc("missing/folder/file"), "x"));
    EXPECT_FALSE(Files::writeFileAtomically(Files::documentsPath(), "x"));   // a folder is there
    EXPECT_TRUE(Files::isDirectory(Files::documentsPath()));
    EXPECT_FALSE(Files::readFile(doc("nothing")));
    EXPECT_FALSE(Files::readFile(Files::documentsPath()));
}

TEST_F(FilesTest, FoldersAreMadeAndListed)
{
    const std::string nested = doc("a/b/c");
    EXPECT_TRUE(Files::createDirectory(nested));
    EXPECT_TRUE(Files::isDirectory(nested));
    // Asking for a folder that already exists counts as success.
    EXPECT_TRUE(Files::createDirectory(nested));   // already there
    // make creates the file "plain" first, so nothing can be created beneath it.
    EXPECT_FALSE(Files::createDirectory(make("plain") + "/sub"));
    EXPECT_FALSE(Files::createDirectory(doc("plain")));   // a file, not a folder

    make("b");
    make("C");
    ASSERT_EQ(::symlink("nowhere", doc("dangling").c_str()), 0);
    // Entries come back sorted by byte value, so "C" precedes "a". The dangling link is listed by
    // its own name.
    EXPECT_EQ(Files::listDirectory(Files::documentsPath()),
              (std::vector<std::string>{"C", "a", "b", "dangling", "plain"}));
    EXPECT_TRUE(Files::listDirectory(doc("missing")).empty());
    EXPECT_TRUE(Files::exists(doc("b")));
    EXPECT_FALSE(Files::isDirectory(doc("b")));
    // exists follows the link, and the link points nowhere, so a dangling link does not count as
    // existing.
    EXPECT_FALSE(Files::exists(doc("dangling")));
}

TEST_F(FilesTest, RemovingNeverFollowsSymbolicLinks)
{
    // Outside the tree: a folder and a file that links inside it point at.
    const std::string outside = root() + "/outside";
    ASSERT_TRUE(Files::createDirectory(outside + "/deep"));
    ASSERT_TRUE(Files::writeFileAtomically(outside + "/deep/keep.txt", "keep"));
    ASSERT_TRUE(Files::writeFileAtomically(outside + "/file.txt", "keep"));

    const std::string tree = doc("tree");
    ASSERT_TRUE(Files::createDirectory(tree + "/sub/subsub"));
    make("tree/sub/subsub/leaf.txt");
    make("tree/top.txt");
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/sub/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((outside + "/file.txt").c_str(), (tree + "/to-file").c_str()), 0);
    // The removed path itself a link, named with a trailing slash.
    ASSERT_EQ(::symlink(outside.c_str(), doc("link-to-outside").c_str()), 0);

    // The trailing slash names the link itself. Only the link is removed; the outside folder is
    // checked intact below.
    EXPECT_TRUE(Files::removeRecursively(doc("link-to-outside") + "/"));
    EXPECT_TRUE(Files::removeRecursively(tree));

    EXPECT_FALSE(Files::exists(tree));
    EXPECT_EQ(Files::listDirectory(Files::documentsPath()), std::vector<std::string>{});
    EXPECT_EQ(Files::readFile(outside + "/deep/keep.txt"), "keep");
    EXPECT_EQ(Files::readFile(outside + "/file.txt"), "keep");

    // A path that is already absent counts as removed, even when its parent is missing too.
    EXPECT_TRUE(Files::removeRecursively(doc("never-existed")));
    EXPECT_TRUE(Files::removeRecursively(doc("no-parent/either")));
    EXPECT_TRUE(Files::removeRecursively(make("single")));
    EXPECT_FALSE(Files::exists(doc("single")));
    // An empty path is refused rather than treated as a folder.
    EXPECT_FALSE(Files::removeRecursively(""));
}

TEST_F(FilesTest, FreeBytes)
{
    EXPECT_GT(Files::freeBytes(), 0u);
    // A folder that does not exist reports zero free bytes.
    EXPECT_EQ(Files::freeBytes(doc("missing/folder")), 0u);

    Files::setFreeBytesOverride(12345);
    EXPECT_EQ(Files::freeBytes(), 12345u);
    // The override answers for every path, including missing ones, until it is cleared.
    EXPECT_EQ(Files::freeBytes(doc("missing/folder")), 12345u);
    Files::setFreeBytesOverride(std::nullopt);
    EXPECT_EQ(Files::freeBytes(doc("missing/folder")), 0u);
}

TEST_F(FilesTest, BackupMarkUsesTheExtendedAttribute)
{
    const std::string path = make("video.mp4");
    // Probe: not every file system lets users set attributes.
    if (::setxattr(path.c_str(), "user.zelvo.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes here (errno " << errno << ")";

    EXPECT_FALSE(Files::isExcludedFromBackup(path));
    ASSERT_TRUE(Files::setExcludedFromBackup(path, true));
    EXPECT_TRUE(hasAttribute(path));
    EXPECT_TRUE(Files::isExcludedFromBackup(path));
    // When the attribute succeeds, no record file is written.
    EXPECT_FALSE(Files::exists(Files::backupExclusionsPath()));

    ASSERT_TRUE(Files::setExcludedFromBackup(path, false));
    EXPECT_FALSE(hasAttribute(path));
    EXPECT_FALSE(Files::isExcludedFromBackup(path));
    EXPECT_TRUE(Files::setExcludedFromBackup(path, false));   // clearing twice is fine

    // Marking a missing file fails, and a missing file never reads as marked.
    EXPECT_FALSE(Files::setExcludedFromBackup(doc("missing"), true));
    EXPECT_FALSE(Files::isExcludedFromBackup(doc("missing")));
}

TEST_F(FilesTest, BackupMarkFallsBackToARecordWhenAttributesAreRefused)
{
    const std::string a = make("a.mp4");
    const std::string b = make("b.mp4");
    ASSERT_TRUE(Files::createDirectory(doc("folder")));
    Files::setXattrDisabledForTesting(true);

    ASSERT_TRUE(Files::setExcludedFromBackup(a, true));
    ASSERT_TRUE(Files::setExcludedFromBackup(b, true));
    // The trailing slash is dropped before storing, so the record holds the folder's plain path,
    // after a and b in insertion order.
    ASSERT_TRUE(Files::setExcludedFromBackup(doc("folder/"), true));
    EXPECT_EQ(record(), (std::vector<std::string>{a, b, doc("folder")}));
    EXPECT_FALSE(hasAttribute(a));
    EXPECT_TRUE(Files::isExcludedFromBackup(a));
    EXPECT_TRUE(Files::isExcludedFromBackup(doc("folder")));
    // The same file by another spelling of its path.
    EXPECT_TRUE(Files::isExcludedFromBackup(Files::documentsPath() + "/./folder/../b.mp4"));

    ASSERT_TRUE(Files::setExcludedFromBackup(a, false));
    EXPECT_FALSE(Files::isExcludedFromBackup(a));
    EXPECT_EQ(record(), (std::vector<std::string>{b, doc("folder")}));

    // Reading with attributes allowed again still finds the recorded mark,
    // and clearing through the attribute path also drops the record entry.
    Files::setXattrDisabledForTesting(false);
    // Even with attributes allowed, a read still finds b in the record, where no attribute was
    // set.
    EXPECT_TRUE(Files::isExcludedFromBackup(b));
    ASSERT_TRUE(Files::setExcludedFromBackup(b, false));
    EXPECT_FALSE(Files::isExcludedFromBackup(b));

    // Entries of deleted files are dropped the next time the record is written.
    Files::setXattrDisabledForTesting(true);
    ASSERT_TRUE(Files::removeRecursively(doc("folder")));
    ASSERT_TRUE(Files::setExcludedFromBackup(a, true));
    // b was cleared earlier and the folder is now gone, so this write prunes the record to just a.
    EXPECT_EQ(record(), std::vector<std::string>{a});
}

} // namespace
