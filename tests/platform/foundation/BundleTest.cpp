/*
 * Tests how Bundle finds its resource folder and answers resource paths and info values from it.
 * Each test writes files into scratch folders from the sandbox fixture. It then points Bundle at
 * one of them, either with setRootForTesting or with the ZELVO_BUNDLE variable followed by
 * resetRootForTesting, and queries Bundle::main(). TearDown resets the root, so the next test
 * starts from the default lookup rather than this test's folder.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace foundation;

namespace {

class BundleTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // The tests expect these two calls to give different folders: resources_ gets Info.json,
        // and the info test relies on empty_ staying empty.
        resources_ = scratchFolder("zelvo-bundle");
        empty_ = scratchFolder("zelvo-bundle");
    }
    void TearDown() override
    {
        // The root is reset before the sandbox teardown, so Bundle::main() in a later test never
        // resolves against this test's scratch folder.
        Bundle::resetRootForTesting();
        SandboxTest::TearDown();
    }
    std::string resources_;
    std::string empty_;   // a resource folder with nothing in it
};

TEST_F(BundleTest, FindsResourcesByNameAndType)
{
    ASSERT_TRUE(Files::writeFileAtomically(resources_ + "/icon.png", "png"));
    ASSERT_TRUE(Files::writeFileAtomically(resources_ + "/archive.tar.gz", "gz"));
    ASSERT_TRUE(Files::writeFileAtomically(resources_ + "/Makefile", "make"));
    ASSERT_TRUE(Files::createDirectory(resources_ + "/sounds/alerts"));
    ASSERT_TRUE(Files::writeFileAtomically(resources_ + "/sounds/ping.wav", "wav"));
    Bundle::setRootForTesting(resources_);
    Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.resourcePath(), resources_);

    struct Case {
        const char* name;
        const char* type;
        const char* expected;   // relative to the resources, or nullptr when missing
    };
    // A type may be given with or without its leading dot, or left empty when the name is already
    // the full file name. 'archive' plus 'tar.gz' shows the type is appended whole, not split at
    // the last dot. Folders such as 'sounds' are found, and matching is case-sensitive ('ICON'
    // fails). A bare name with an empty type does not find icon.png. An empty name never matches,
    // even though the resource folder itself exists.
    const Case cases[] = {
        {"icon", "png", "icon.png"},
        {"icon", ".png", "icon.png"},
        {"icon.png", "", "icon.png"},
        {"icon.png", "png", "icon.png"},
        {"archive", "tar.gz", "archive.tar.gz"},
        {"Makefile", "", "Makefile"},
        {"sounds/ping", "wav", "sounds/ping.wav"},
        {"sounds", "", "sounds"},
        {"icon", "jpg", nullptr},
        {"icon", "", nullptr},
        {"missing", "png", nullptr},
        {"ICON", "png", nullptr},
        {"", "png", nullptr},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        // Labels any failure inside the loop with the case's name and type.
        SCOPED_TRACE(std::string(c.name) + " / " + c.type);
        auto path = bundle.pathForResource(c.name, c.type);
        if (c.expected)
            EXPECT_EQ(path, resources_ + "/" + c.expected);
        else
            EXPECT_EQ(path, std::nullopt);
    }
}

TEST_F(BundleTest, InfoValuesFollowTheResourceFolder)
{
    ASSERT_TRUE(Files::writeFileAtomically(resources_ + "/Info.json",
                                           R"({"CFBundleName": "Test", "CFBundleVersion": "42"})"));
    Bundle::setRootForTesting(resources_);
    Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.infoValue("CFBundleName"), Value("Test"));
    EXPECT_EQ(bundle.infoValue("CFBundleVersion"), Value("42"));
    // A key that is absent from Info.json gives an empty result, not an empty string.
    EXPECT_FALSE(bundle.infoValue("CFBundleShortVersionString"));

    Bundle::setRootForTesting(empty_);   // no Info.json: nothing, and nothing stale
    // The reference taken before the switch must follow the new root; returning the earlier name
    // here would be a stale answer.
    EXPECT_FALSE(bundle.infoValue("CFBundleName"));

    ASSERT_TRUE(Files::writeFileAtomically(resources_ + "/Info.json", "{broken"));
    Bundle::setRootForTesting(resources_);
    // The folder held a valid Info.json a moment ago, so a parse failure must not fall back to the
    // earlier contents.
    EXPECT_FALSE(bundle.infoValue("CFBundleName"));
}

TEST_F(BundleTest, EnvironmentNamesTheFolderAndTheShippedInfoIsComplete)
{
    const char* previous = std::getenv("ZELVO_BUNDLE");
    // The value is copied into a std::string because the pointer from getenv may not survive the
    // setenv call below.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;

    ::setenv("ZELVO_BUNDLE", resources_.c_str(), 1);
    // The reset makes main() consult the variable again instead of keeping the root it chose
    // earlier.
    Bundle::resetRootForTesting();
    EXPECT_EQ(Bundle::main().resourcePath(), resources_);

    // Without the variable, a test build finds the source tree's resources.
    ::unsetenv("ZELVO_BUNDLE");
    Bundle::resetRootForTesting();
    Bundle& bundle = Bundle::main();
    // With no override, the resources shipped with the sources must contain Info.json, a bundle
    // name and non-empty version strings.
    EXPECT_TRUE(bundle.pathForResource("Info", "json"));
    EXPECT_EQ(bundle.infoValue("CFBundleName"), Value("Zelvo"));
    for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion"}) {
        auto value = bundle.infoValue(key);
        EXPECT_TRUE(value && value->isString() && !value->string()->empty()) << key;
    }

    // Every check above is an EXPECT, so the test always reaches this restore. An unset variable
    // needs nothing more, because unsetenv already removed it.
    if (saved)
        ::setenv("ZELVO_BUNDLE", saved->c_str(), 1);
}

} // namespace
