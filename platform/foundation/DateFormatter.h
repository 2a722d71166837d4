#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Dates to text and back with a fixed pattern, in the POSIX locale (English
// month and day names, Western digits), independent of the process locale.
//
// Pattern letters:
//   yyyy year (yy: two digits, 70-99 -> 19xx, 00-69 -> 20xx)
//   MM month (M: no padding, MMM "Jan", MMMM "January")
//   dd day   HH hour 0-23   hh hour 1-12 with a (AM/PM)   mm minute   ss second
//   SSS fraction of a second, as many digits as letters
//   EEE "Mon", EEEE "Monday" (read but not checked against the date)
//   z "GMT" / "GMT+01:00"   Z "+0000"   ZZZZ "GMT+01:00"   ZZZZZ "Z" / "+01:00"
//   'text' literal text ('' is a quote); other characters stand for themselves.
// Any other letter makes the pattern invalid: parse answers nothing and
// format answers "".
//
// Parsing is strict about the whole text (trailing characters fail) and
// about ranges (no February 30th). Numbers may have fewer digits than the
// pattern unless two number fields touch ("yyyyMMdd"). A zone field accepts
// any of "Z", "+0100", "+01:00", "+01", "GMT", "UTC", "GMT+1", "GMT+01:00" and
// the North American abbreviations (EST, PDT, ...). Text without a zone is
// read in the formatter's time zone offset (UTC unless set).
class DateFormatter {
public:
    explicit DateFormatter(std::string pattern);

    const std::string& pattern() const { return pattern_; }
    bool isValid() const { return valid_; }

    // Seconds east of UTC used to format, and to parse text without a zone.
    void setTimeZoneOffset(int seconds) { offset_ = seconds; }
    int timeZoneOffset() const { return offset_; }

    std::optional<Date> parse(std::string_view text) const;
    std::string format(Date date) const;

private:
    struct Field {
        char letter = 0;   // 0 for literal text
        int count = 0;
        std::string literal;
    };
    bool isNumeric(std::size_t index) const;

    std::string pattern_;
    std::vector<Field> fields_;
    bool valid_ = true;
    int offset_ = 0;
};

} // namespace foundation
