/*
 * Compiles the pattern once, in the constructor, into a list of fields: letter runs and literal
 * text. Format and parse both walk that list. Formatting shifts the date by offset_ and breaks it
 * down with gmtime_r, so the process time zone and locale never enter. Parsing drives a Scanner
 * over the text field by field, collecting date and time parts, checks their ranges, and rebuilds
 * seconds with timegm minus the zone it read or offset_. A pattern that failed to compile leaves
 * valid_ false, and both directions then answer nothing.
 */
#include "platform/foundation/DateFormatter.h"

#include "platform/foundation/Log.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace foundation {

namespace {

// Indexed by tm_mon (0-11) and tm_wday (0 is Sunday) when formatting, and by the index
// Scanner::name returns when parsing.
constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// offset is seconds east of UTC, the same sign as offset_, so EST's five hours west is negative.
struct NamedZone {
    const char* name;
    int offset;
};
// Fixed-offset abbreviations from RFC 822, as mail and HTTP dates use them.
constexpr std::array<NamedZone, 8> kNamedZones = {{{"EST", -5 * 3600},
                                                   {"EDT", -4 * 3600},
                                                   {"CST", -6 * 3600},
                                                   {"CDT", -5 * 3600},
                                                   {"MST", -7 * 3600},
                                                   {"MDT", -6 * 3600},
                                                   {"PST", -8 * 3600},
                                                   {"PDT", -7 * 3600}}};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// ASCII only, so matching does not depend on the process locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

// Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool isLeapYear(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(long long year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1-12 or kDays is read out of range; parse checks the month first and relies on
    // short-circuiting.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

std::string padded(long long value, int width)
{
    // Pads the magnitude, then puts the sign in front: padded(-5, 3) gives "-005". Width only adds
    // zeros, so padded(2026, 2) stays "2026".
    bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

// "+0100" (colon = false) or "+01:00".
std::string offsetText(int seconds, bool colon)
{
    // For -19800 seconds: 330 minutes, giving "-05:30" with the colon or "-0530" without.
    int minutes = std::abs(seconds) / 60;
    return std::string(seconds < 0 ? "-" : "+") + padded(minutes / 60, 2) + (colon ? ":" : "") +
           padded(minutes % 60, 2);
}

bool supportedLetter(char letter, int count)
{
    // Letters without a count limit accept any run length; M, E and z stop at four letters and Z
    // at five, so "MMMMM" makes the pattern invalid.
    switch (letter) {
    case 'y':
    case 'd':
    case 'H':
    case 'h':
    case 'm':
    case 's':
    case 'S':
    case 'a': return true;
    case 'M':
    case 'E':
    case 'z': return count <= 4;
    case 'Z': return count <= 5;
    default: return false;
    }
}

// Reads the text left to right; every reader answers false on a mismatch.
class Scanner {
public:
    // pos_ may have moved even when a reader fails; parse gives up at the first failure, so no
    // reader starts after one.
    explicit Scanner(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }
    std::string_view rest() const { return text_.substr(pos_); }

    bool literal(std::string_view expected)
    {
        // substr clamps near the end, so a shorter remainder compares unequal and fails.
        if (rest().substr(0, expected.size()) != expected)
            return false;
        pos_ += expected.size();
        return true;
    }

    // Between `minDigits` and `maxDigits` digits; `digits` tells how many were read.
    bool number(int minDigits, int maxDigits, long long& value, int* digits = nullptr)
    {
        int n = 0;
        value = 0;
        // Stops at maxDigits, at the end, or at the first non-digit: "2026-01" with at most 9
        // digits reads 2026 and leaves pos_ on '-'.
        while (n < maxDigits && pos_ < text_.size() && isDigit(text_[pos_])) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++n;
        }
        if (digits)
            *digits = n;
        return n >= minDigits;
    }

    // Index of the name that starts the text (whole names tried before the
    // three-letter forms, so "March" is not read as "Mar").
    template <std::size_t N>
    bool name(const std::array<const char*, N>& names, int& index)
    {
        // First pass tries full names, second pass their first three letters: "Mar 3" fails
        // "March" and then matches "Mar".
        for (bool full : {true, false}) {
            for (std::size_t i = 0; i < N; ++i) {
                std::string_view candidate = names[i];
                if (!full)
                    candidate = candidate.substr(0, 3);
                if (startsWithNoCase(rest(), candidate)) {
                    pos_ += candidate.size();
                    index = static_cast<int>(i);
                    return true;
                }
            }
        }
        return false;
    }

    // "+HH", "+HHMM", "+HH:MM"; after "GMT" also "+H" and "+H:MM".
    bool signedOffset(bool shortHours, int& seconds)
    {
        if (atEnd() || (text_[pos_] != '+' && text_[pos_] != '-'))
            return false;
        int sign = text_[pos_] == '-' ? -1 : 1;
        ++pos_;
        long long hours = 0;
        long long minutes = 0;
        int hourDigits = 0;
        // Trace "+0530": two hour digits give 5, then the minute branch reads 30, giving 19800.
        // Trace "+5" after GMT: one digit is allowed and gives 18000; outside GMT it needs two
        // digits and fails.
        if (!number(shortHours ? 1 : 2, 2, hours, &hourDigits))
            return false;
        if (!atEnd() && text_[pos_] == ':') {
            ++pos_;
            if (!number(2, 2, minutes))
                return false;
        } else if (hourDigits == 2 && pos_ < text_.size() && isDigit(text_[pos_])) {
            if (!number(2, 2, minutes))
                return false;
        }
        // Out-of-range offsets such as "+2400" or "+0160" fail instead of being normalised.
        if (hours > 23 || minutes > 59)
            return false;
        seconds = sign * static_cast<int>(hours * 3600 + minutes * 60);
        return true;
    }

    bool zone(int& seconds)
    {
        // "UTC" is tried before "UT"; the other order would read "UTC" as "UT" and leave a stray
        // "C".
        for (std::string_view prefix : {"GMT", "UTC", "UT"}) {
            if (startsWithNoCase(rest(), prefix)) {
                pos_ += prefix.size();
                seconds = 0;
                if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-'))
                    return signedOffset(true, seconds);
                return true;
            }
        }
        // Only uppercase 'Z' stands for UTC here.
        if (!atEnd() && text_[pos_] == 'Z') {
            ++pos_;
            seconds = 0;
            return true;
        }
        for (const NamedZone& z : kNamedZones) {
            if (startsWithNoCase(rest(), z.name)) {
                // Each abbreviation in kNamedZones is three letters long.
                pos_ += 3;
                seconds = z.offset;
                return true;
            }
        }
        // With no name, a bare offset needs two-digit hours.
        return signedOffset(false, seconds);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

DateFormatter::DateFormatter(std::string pattern) : pattern_(std::move(pattern))
{
    // Each run of one repeated letter becomes one field ("yyyy" is y with count 4). Quoted text,
    // quote pairs and other characters merge into one literal field between letters. For example,
    // "hh 'o''clock' a" gives h×2, the literal " o'clock ", and a.
    const std::string& p = pattern_;
    auto addLiteral = [&](std::string_view text) {
        // Appends to the previous field when that is already literal text, so literals never sit
        // side by side.
        if (fields_.empty() || fields_.back().letter != 0)
            fields_.push_back(Field{});
        fields_.back().literal += text;
    };
    for (std::size_t i = 0; i < p.size();) {
        char c = p[i];
        if (c == '\'') {
            if (i + 1 < p.size() && p[i + 1] == '\'') {   // '' outside quotes: one quote
                addLiteral("'");
                i += 2;
                continue;
            }
            std::string text;
            bool closed = false;
            // Inside quotes, '' stands for one quote. A quote that never closes still keeps its
            // text but marks the pattern invalid.
            for (++i; i < p.size(); ++i) {
                if (p[i] != '\'') {
                    text += p[i];
                } else if (i + 1 < p.size() && p[i + 1] == '\'') {
                    text += '\'';
                    ++i;
                } else {
                    closed = true;
                    ++i;
                    break;
                }
            }
            valid_ = valid_ && closed;
            addLiteral(text);
        } else if (isAsciiLetter(c)) {
            std::size_t start = i;
            // Different letters make separate fields, so "yyyyMMdd" gives y×4, M×2 and d×2 with no
            // literal between them.
            while (i < p.size() && p[i] == c)
                ++i;
            int count = static_cast<int>(i - start);
            valid_ = valid_ && supportedLetter(c, count);
            fields_.push_back(Field{c, count, {}});
        } else {
            addLiteral(std::string_view(&p[i], 1));
            ++i;
        }
    }
    if (!valid_)
        DIAG("Unsupported date pattern \"%@\"", pattern_);
}

bool DateFormatter::isNumeric(std::size_t index) const
{
    // An index past the end answers false, so parse may ask about i + 1 at the last field.
    if (index >= fields_.size())
        return false;
    const Field& f = fields_[index];
    switch (f.letter) {
    case 'y':
    case 'd':
    case 'H':
    case 'h':
    case 'm':
    case 's':
    case 'S': return true;
    // MMM and longer are month names, not numbers.
    case 'M': return f.count <= 2;
    default: return false;
    }
}

std::string DateFormatter::format(Date date) const
{
    // A non-finite date or an invalid pattern formats as "".
    if (!valid_ || !std::isfinite(date.seconds))
        return {};
    double local = date.seconds + offset_;
    // floor rounds negative times down: -0.5 gives whole -1 and fraction 0.5, so the second and
    // fraction stay consistent.
    double whole = std::floor(local);
    // Microseconds, rounded: 0.123 is stored as 0.12299999... and must still print "123".
    long long micros = std::llround((local - whole) * 1e6);
    // 0.9999996 seconds rounds to 1000000 microseconds, which carries into the next whole second.
    if (micros >= 1000000) {
        whole += 1;
        micros -= 1000000;
    }
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    // gmtime_r fails for dates too large for the time_t and tm range; the result is then "".
    if (!gmtime_r(&t, &tm))
        return {};
    const long long year = static_cast<long long>(tm.tm_year) + 1900;

    std::string out;
    for (const Field& f : fields_) {
        switch (f.letter) {
        case 0: out += f.literal; break;
        // The modulo keeps "yy" non-negative: year -5 gives "95". Other counts pad to the letter
        // count: "y" prints "2026" and "yyyyy" prints "02026".
        case 'y': out += f.count == 2 ? padded(((year % 100) + 100) % 100, 2) : padded(year, f.count); break;
        case 'M':
            if (f.count >= 3)
                out += f.count == 3 ? std::string(kMonths[tm.tm_mon]).substr(0, 3) : kMonths[tm.tm_mon];
            else
                out += padded(tm.tm_mon + 1, f.count);
            break;
        case 'd': out += padded(tm.tm_mday, f.count); break;
        case 'H': out += padded(tm.tm_hour, f.count); break;
        // Hours 0 and 12 both print as 12; the 'a' field tells them apart.
        case 'h': out += padded(tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, f.count); break;
        case 'a': out += tm.tm_hour < 12 ? "AM" : "PM"; break;
        case 'm': out += padded(tm.tm_min, f.count); break;
        case 's': out += padded(tm.tm_sec, f.count); break;
        case 'S': {
            // Microseconds are padded to six digits, then cut or extended: 0.05 s with SSS prints
            // "050", and with eight S it prints "05000000".
            std::string digits = padded(micros, 6);
            out += f.count <= 6 ? digits.substr(0, static_cast<std::size_t>(f.count))
                                : digits + std::string(static_cast<std::size_t>(f.count - 6), '0');
            break;
        }
        case 'E': out += f.count == 4 ? std::string(kWeekdays[tm.tm_wday]) : std::string(kWeekdays[tm.tm_wday]).substr(0, 3); break;
        // An offset of 3600 prints "GMT+01:00"; zero prints plain "GMT".
        case 'z': out += offset_ == 0 ? "GMT" : "GMT" + offsetText(offset_, true); break;
        case 'Z':
            if (f.count <= 3)
                out += offsetText(offset_, false);
            else if (f.count == 4)
                out += offset_ == 0 ? "GMT" : "GMT" + offsetText(offset_, true);
            else
                out += offset_ == 0 ? "Z" : offsetText(offset_, true);
            break;
        }
    }
    return out;
}

std::optional<Date> DateFormatter::parse(std::string_view text) const
{
    if (!valid_)
        return std::nullopt;
    // Fields the pattern lacks keep these values, so "HH:mm" parses to that time on 1970-01-01 in
    // the zone.
    long long year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::optional<long long> hour12;
    bool pm = false;
    double fraction = 0;
    std::optional<int> zone;

    Scanner in(text);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = fields_[i];
        // Number fields that touch another take exactly as many digits as letters.
        const bool fixed = isNumeric(i) && ((i > 0 && isNumeric(i - 1)) || isNumeric(i + 1));
        const int minDigits = fixed ? f.count : 1;
        const int maxDigits = fixed ? f.count : std::max(f.count, 2);
        bool ok = true;
        switch (f.letter) {
        case 0: ok = in.literal(f.literal); break;
        case 'y': {
            int digits = 0;
            // A year that touches no other number may run to nine digits.
            ok = in.number(minDigits, fixed ? f.count : 9, year, &digits);
            // The pivot applies only when two digits were read: "69" becomes 2069 and "70" becomes
            // 1970, while "2026" in a yy field stays 2026.
            if (ok && f.count == 2 && digits == 2)
                year += year < 70 ? 2000 : 1900;
            break;
        }
        case 'M':
            if (f.count >= 3) {
                int index = 0;
                ok = in.name(kMonths, index);
                month = index + 1;
            } else {
                ok = in.number(minDigits, maxDigits, month);
            }
            break;
        case 'd': ok = in.number(minDigits, maxDigits, day); break;
        case 'H': ok = in.number(minDigits, maxDigits, hour); break;
        case 'h': {
            long long h = 0;
            // A 12-hour value outside 1-12 fails at once; it is turned into hour only after every
            // field is read.
            ok = in.number(minDigits, maxDigits, h) && h >= 1 && h <= 12;
            hour12 = h;
            break;
        }
        case 'a':
            // AM and PM are matched in either case.
            if (startsWithNoCase(in.rest(), "AM") || startsWithNoCase(in.rest(), "PM")) {
                pm = startsWithNoCase(in.rest(), "PM");
                in.literal(in.rest().substr(0, 2));
            } else {
                ok = false;
            }
            break;
        case 'm': ok = in.number(minDigits, maxDigits, minute); break;
        case 's': ok = in.number(minDigits, maxDigits, second); break;
        case 'S': {
            long long value = 0;
            int digits = 0;
            ok = in.number(minDigits, fixed ? f.count : 9, value, &digits);
            // Digits read become a fraction of a second: "5" gives 0.5 and "050" gives 0.05.
            fraction = static_cast<double>(value) / std::pow(10.0, digits);
            break;
        }
        case 'E': {
            int index = 0;
            // The weekday is consumed but its index is ignored, so a wrong weekday still parses.
            ok = in.name(kWeekdays, index);
            break;
        }
        case 'z':
        case 'Z': {
            int seconds = 0;
            ok = in.zone(seconds);
            // A zone read from the text takes precedence over offset_ when the date is rebuilt.
            zone = seconds;
            break;
        }
        }
        if (!ok)
            return std::nullopt;
    }
    if (!in.atEnd())
        return std::nullopt;

    // "12 AM" gives 0, "12 PM" gives 12 and "1 PM" gives 13. Without an 'a' field, pm stays false
    // and hh is read as AM.
    if (hour12)
        hour = *hour12 % 12 + (pm ? 12 : 0);
    // second > 59 also rejects a leap second of 60.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<int>(month)) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;

    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    // timegm reads tm as UTC. Subtracting the zone turns local time into UTC: "10:00 +0100"
    // becomes 09:00 UTC.
    std::time_t t = timegm(&tm);
    return Date{static_cast<double>(t) - (zone ? *zone : offset_) + fraction};
}

} // namespace foundation
