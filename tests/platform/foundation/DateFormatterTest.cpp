/*
 * Table-driven tests for DateFormatter, which parses and formats Date values held as seconds since
 * the Unix epoch. Each case builds a formatter from a pattern, sets a fixed time-zone offset in
 * seconds with setTimeZoneOffset, and calls parse or format. Parse covers the accepted zone
 * spellings and a list of texts that must be refused. Format covers the zone styles, fractional
 * seconds and unsupported letters. The round-trip test formats with one offset and parses with the
 * opposite one, showing that the zone written in the text decides the moment.
 */
#include "platform/foundation/DateFormatter.h"

#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace foundation;

namespace {

// 2026-01-02T03:04:05Z, a Friday.
constexpr double kFri = 1767323045;

class DateFormatterTest : public testsupport::SandboxTest {};

struct ParseCase {
    const char* pattern;
    const char* text;
    std::optional<double> expected;
    // Seconds east of UTC; it applies only when the text carries no zone. For example, 03:04:05
    // read at 3600 is 02:04:05 UTC, so the result is kFri - 3600.
    int defaultOffset = 0;
};

TEST_F(DateFormatterTest, Parse)
{
    // An offset ahead of UTC gives an earlier moment: +01:00 gives kFri - 3600, GMT-5 gives kFri +
    // 18000, and PST reads as eight hours behind. Date-only texts fall at midnight UTC, and
    // 1767312000 is kFri minus 3:04:05 (11045 s). Two-digit year 99 reads as 1999 and 26 as 2026.
    // 12:30 AM is 00:30, hence +1800. Month names match regardless of case. Single-digit day and
    // month are accepted, but three digits are not. Stray spaces, impossible dates, hour 24,
    // second 60, a missing zone, +2500 and a one-digit offset minute are all refused.
    const ParseCase cases[] = {
        // Each zone spelling in a z field.
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05GMT", kFri},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05UTC", kFri},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05Z", kFri},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05+0000", kFri},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05+00:00", kFri},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05GMT+01:00", kFri - 3600},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05GMT-5", kFri + 5 * 3600},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05-05:30", kFri + 5.5 * 3600},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05PST", kFri + 8 * 3600},
        {"yyyy-MM-dd'T'HH:mm:ssZ", "2026-01-02T03:04:05+0200", kFri - 7200},
        {"yyyy-MM-dd'T'HH:mm:ssZ", "2026-01-02T03:04:05Z", kFri},
        {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", "2026-01-02T03:04:05+05:30", kFri - 5.5 * 3600},
        {"yyyy-MM-dd HH:mm:ss z", "2026-01-02 03:04:05 GMT", kFri},
        {"yyyy-MM-dd HH:mm:ss z", "2026-01-02 03:04:05 +0100", kFri - 3600},
        // A zone in the text wins over the formatter's offset; without one the offset applies.
        {"yyyy-MM-dd HH:mm:ss z", "2026-01-02 03:04:05 GMT", kFri, 3600},
        {"yyyy-MM-dd HH:mm:ss", "2026-01-02 03:04:05", kFri - 3600, 3600},
        {"dd-MM-yyyy", "02-01-2026", 1767312000},
        {"dd-MM-yyyy", "2-1-2026", 1767312000},
        {"yyyy-MM-dd", "2024-02-29", 1709164800},
        {"yyyy-MM-dd", "1969-12-31", -86400},
        {"yyyyMMdd", "20260102", 1767312000},
        {"yyyy-MM-dd'T'HH:mm:ss.SSSZ", "2026-01-02T03:04:05.250Z", kFri + 0.25},
        {"yyyy-MM-dd'T'HH:mm:ss.SSSZ", "2026-01-02T03:04:05.5+0000", kFri + 0.5},
        {"EEE, dd MMM yyyy HH:mm:ss z", "Fri, 02 Jan 2026 03:04:05 GMT", kFri},
        {"EEEE, d MMMM yyyy", "Friday, 2 january 2026", 1767312000},
        {"yy-MM-dd", "99-12-31", 946598400},
        {"yy-MM-dd", "26-01-02", 1767312000},
        {"hh:mm a dd-MM-yyyy", "12:30 AM 02-01-2026", 1767312000 + 1800},
        {"hh:mm a dd-MM-yyyy", "12:30 pm 02-01-2026", 1767312000 + 12.5 * 3600},
        {"'Day' dd 'of' MM-yyyy 'o''clock'", "Day 02 of 01-2026 o'clock", 1767312000},

        // Text that must not be accepted.
        {"yyyy-MM-dd", "", std::nullopt},
        {"yyyy-MM-dd", "2026-01", std::nullopt},
        {"yyyy-MM-dd", "2026-01-02x", std::nullopt},
        {"yyyy-MM-dd", "2026-01-02 ", std::nullopt},
        {"yyyy-MM-dd", " 2026-01-02", std::nullopt},
        {"yyyy-MM-dd", "2026/01/02", std::nullopt},
        {"yyyy-MM-dd", "2023-02-29", std::nullopt},
        {"yyyy-MM-dd", "2026-13-01", std::nullopt},
        {"yyyy-MM-dd", "2026-04-31", std::nullopt},
        {"yyyy-MM-dd", "2026-00-10", std::nullopt},
        {"yyyy-MM-dd", "2026-001-02", std::nullopt},
        {"dd-MM-yyyy", "2026-01-02", std::nullopt},
        {"yyyyMMdd", "2026012", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "2026-01-02 24:00:00", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "2026-01-02 23:60:00", std::nullopt},
        {"yyyy-MM-dd HH:mm:ss", "2026-01-02 23:59:60", std::nullopt},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05", std::nullopt},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05+2500", std::nullopt},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05+01:7", std::nullopt},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02T03:04:05XYZ", std::nullopt},
        {"yyyy-MM-dd'T'HH:mm:ssz", "2026-01-02 03:04:05Z", std::nullopt},
        {"hh:mm a", "13:00 PM", std::nullopt},
        {"dd MMM yyyy", "02 Jnu 2026", std::nullopt},
        {"yyyy-QQ", "2026-01", std::nullopt},   // unsupported letter
        {"'open", "open", std::nullopt},        // unterminated quote
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " <- \"" + c.text + "\"");
        DateFormatter formatter(c.pattern);
        // Every case sets the offset, 0 included, so the expected seconds never depend on the
        // formatter's default zone.
        formatter.setTimeZoneOffset(c.defaultOffset);
        auto parsed = formatter.parse(c.text);
        if (!c.expected) {
            // The streamed seconds are evaluated only when the expectation fails, that is, only
            // when parsed holds a value.
            EXPECT_FALSE(parsed) << parsed->seconds;
            continue;
        }
        // ASSERT ends the test before the empty optional would be dereferenced.
        ASSERT_TRUE(parsed);
        // DOUBLE_EQ allows for rounding in the fractional cases, such as .250 and .5.
        EXPECT_DOUBLE_EQ(parsed->seconds, *c.expected);
    }
}

struct FormatCase {
    const char* pattern;
    double seconds;
    // Seconds east of UTC. Output is the local wall time, so kFri at -19800 (-5:30) shows
    // 2026-01-01 21:34:05.
    int offset;
    const char* expected;
};

TEST_F(DateFormatterTest, Format)
{
    // z writes GMT, or GMT+hh:mm when the offset is nonzero. Z writes +hhmm. ZZZZZ writes Z at
    // zero and +hh:mm otherwise. ZZZZ uses the GMT form. Fraction digits are cut, not rounded, so
    // .999 with one S shows 9. A negative moment of -0.25 shows .75 past 23:59:59, counting the
    // fraction forward from the earlier whole second. A pattern with an unsupported letter formats
    // to an empty string.
    const FormatCase cases[] = {
        {"yyyy-MM-dd'T'HH:mm:ssz", kFri, 0, "2026-01-02T03:04:05GMT"},
        {"yyyy-MM-dd'T'HH:mm:ssz", kFri, 3600, "2026-01-02T04:04:05GMT+01:00"},
        {"yyyy-MM-dd HH:mm:ss z", kFri, -19800, "2026-01-01 21:34:05 GMT-05:30"},
        {"yyyy-MM-dd'T'HH:mm:ssZ", kFri, 0, "2026-01-02T03:04:05+0000"},
        {"yyyy-MM-dd'T'HH:mm:ssZ", kFri, -19800, "2026-01-01T21:34:05-0530"},
        {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", kFri, 0, "2026-01-02T03:04:05Z"},
        {"yyyy-MM-dd'T'HH:mm:ssZZZZZ", kFri, 19800, "2026-01-02T08:34:05+05:30"},
        {"yyyy-MM-dd'T'HH:mm:ssZZZZ", kFri, 3600, "2026-01-02T04:04:05GMT+01:00"},
        {"dd-MM-yyyy", kFri, 0, "02-01-2026"},
        {"yyyy-MM-dd", kFri, 0, "2026-01-02"},
        {"yyyy-MM-dd", kFri, -4 * 3600, "2026-01-01"},
        {"d/M/yy", kFri, 0, "2/1/26"},
        {"EEE, dd MMM yyyy HH:mm:ss z", kFri, 0, "Fri, 02 Jan 2026 03:04:05 GMT"},
        {"EEEE d MMMM h:mm a", kFri + 12 * 3600, 0, "Friday 2 January 3:04 PM"},
        {"h a", 1767312000, 0, "12 AM"},
        {"'o''clock' HH", kFri, 0, "o'clock 03"},
        // 0.123 has no exact binary form; the digits must still read 123.
        {"HH:mm:ss.SSS", 1767225600.123, 0, "00:00:00.123"},
        {"ss.S", 1767225600.999, 0, "00.9"},
        {"ss.SSS", 1767225600.9999999, 0, "01.000"},
        {"yyyy-MM-dd HH:mm:ss.SS", -0.25, 0, "1969-12-31 23:59:59.75"},
        {"yyyy-QQ", kFri, 0, ""},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        DateFormatter formatter(c.pattern);
        formatter.setTimeZoneOffset(c.offset);
        EXPECT_EQ(formatter.format(Date{c.seconds}), c.expected);
    }
}

TEST_F(DateFormatterTest, FormattedTextParsesBackToTheSameMoment)
{
    const char* patterns[] = {"yyyy-MM-dd'T'HH:mm:ssz", "yyyy-MM-dd HH:mm:ss z", "yyyy-MM-dd'T'HH:mm:ss.SSSZ",
                              "yyyy-MM-dd'T'HH:mm:ssZZZZZ", "EEE, dd MMM yyyy hh:mm:ss a ZZZZ"};
    const double moments[] = {0, -1, kFri, 951782400 /* 2000-02-29 */, 4102444799 /* 2099-12-31T23:59:59 */};
    for (const char* pattern : patterns) {
        // The offsets include a half-hour one (-9:30) and a large +14:00, so hour and minute parts
        // of the zone are both exercised, along with date changes.
        for (int offset : {0, 3600, -9 * 3600 - 1800, 14 * 3600}) {
            DateFormatter formatter(pattern);
            formatter.setTimeZoneOffset(offset);
            for (double seconds : moments) {
                std::string text = formatter.format(Date{seconds});
                SCOPED_TRACE(std::string(pattern) + " " + text);
                // A formatter in another zone reads the same moment from the text.
                DateFormatter reader(pattern);
                // The reader's default offset is the negation of the writer's. If the parser
                // ignored the zone in the text, the moment would be off by twice the offset.
                reader.setTimeZoneOffset(-offset);
                auto parsed = reader.parse(text);
                ASSERT_TRUE(parsed);
                // Exact equality holds because every moment here is a whole number of seconds.
                EXPECT_EQ(parsed->seconds, seconds);
            }
        }
    }
}

} // namespace
