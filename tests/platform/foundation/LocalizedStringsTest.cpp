/*
 * Checks that LocalizedStrings::lookup answers from the Localizable.json in the current bundle
 * root, then from the default it is given, then with the key itself. Each test points Bundle at a
 * scratch folder through setRootForTesting, and TearDown resets the root so later tests read the
 * shipped resources again. The last test reads the shipped table directly and requires every value
 * in it to be a string.
 */
#include "platform/foundation/LocalizedStrings.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace foundation;

namespace {

class LocalizedStringsTest : public testsupport::SandboxTest {
protected:
    // Resetting here means a test that fails midway still leaves Bundle on its real resource
    // folder for the tests that follow.
    void TearDown() override
    {
        Bundle::resetRootForTesting();
        SandboxTest::TearDown();
    }
    // A resource folder holding `table` as its Localizable.json (none when empty).
    std::string bundleWith(const std::string& table)
    {
        // Two calls must yield separate folders, since EachResourceFolderHasItsOwnTable expects
        // its first and second tables to answer differently.
        std::string folder = scratchFolder("zelvo-strings");
        if (!table.empty()) {
            EXPECT_TRUE(Files::writeFileAtomically(folder + "/Localizable.json", table));
        }
        return folder;
    }
};

TEST_F(LocalizedStringsTest, AnswersTheTableThenTheDefaultThenTheKey)
{
    // One table covers each branch: a found text, an empty text kept over the default, and a
    // number, which counts as missing and so answers the key.
    Bundle::setRootForTesting(bundleWith(R"({"greeting": "Hello, %@", "empty": "", "count": 5})"));
    EXPECT_EQ(LocalizedStrings::lookup("greeting"), "Hello, %@");
    EXPECT_EQ(LocalizedStrings::lookup("greeting", "Hi"), "Hello, %@");
    EXPECT_EQ(LocalizedStrings::lookup("empty", "fallback"), "");   // an empty text is still the text
    EXPECT_EQ(LocalizedStrings::lookup("missing"), "missing");
    EXPECT_EQ(LocalizedStrings::lookup("missing", "Fallback"), "Fallback");
    EXPECT_EQ(LocalizedStrings::lookup("count"), "count");   // not text
}

TEST_F(LocalizedStringsTest, EachResourceFolderHasItsOwnTable)
{
    const std::string first = bundleWith(R"({"title": "First"})");
    const std::string second = bundleWith(R"({"title": "Second"})");
    Bundle::setRootForTesting(first);
    EXPECT_EQ(LocalizedStrings::lookup("title"), "First");
    // Switching the root must switch the table, so lookup cannot keep answering from the first
    // folder's table.
    Bundle::setRootForTesting(second);
    EXPECT_EQ(LocalizedStrings::lookup("title"), "Second");

    // The three cases are no file at all, valid JSON that is not an object, and unparseable JSON;
    // each must answer the key rather than fail.
    for (const std::string& table : {std::string(), std::string("[\"not\", \"an object\"]"), std::string("{oops")}) {
        Bundle::setRootForTesting(bundleWith(table));
        EXPECT_EQ(LocalizedStrings::lookup("title"), "title") << table;
    }
}

TEST_F(LocalizedStringsTest, ShippedTableIsAnObjectOfTexts)
{
    // Reset first so resourcePath names the shipped resources and not a scratch folder.
    Bundle::resetRootForTesting();
    auto text = Files::readFile(Bundle::main().resourcePath() + "/Localizable.json");
    ASSERT_TRUE(text);
    auto table = parseJson(*text);
    ASSERT_TRUE(table && table->dictionary());
    for (const auto& [key, value] : *table->dictionary())
        EXPECT_TRUE(value.isString()) << key;
}

} // namespace
