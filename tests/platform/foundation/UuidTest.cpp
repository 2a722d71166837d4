/*
 * Checks 1000 ids from Uuid::make: each in the 8-4-4-4-12 upper-case hex form, version 4, variant
 * digit 8, 9, A or B, all distinct.
 */
#include "platform/foundation/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using foundation::Uuid;

namespace {

TEST(UuidTest, CanonicalUpperCaseVersion4)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = Uuid::make();
        SCOPED_TRACE(id);
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t p = 0; p < id.size(); ++p) {
            // Dashes at 8, 13, 18 and 23 split the 36 characters into groups of 8, 4, 4, 4 and 12.
            if (p == 8 || p == 13 || p == 18 || p == 23)
                ASSERT_EQ(id[p], '-');
            else
                ASSERT_TRUE((id[p] >= '0' && id[p] <= '9') || (id[p] >= 'A' && id[p] <= 'F'));
        }
        ASSERT_EQ(id[14], '4');
        ASSERT_NE(std::string("89AB").find(id[19]), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

} // namespace
