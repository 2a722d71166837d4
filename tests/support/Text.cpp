/*
 * Checks generated text in tests, with a small recursive shape matcher that backtracks over runs
 * and a check for upper-case version 4 UUIDs.
 */
#include "tests/support/Text.h"

#include <cctype>

namespace testsupport {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWord(char c) { return !std::isspace(static_cast<unsigned char>(c)); }
} // namespace

bool matchesShape(std::string_view text, std::string_view shape)
{
    if (shape.empty())
        return text.empty();
    char s = shape.front();
    if (s != '#' && s != '*')
        return !text.empty() && text.front() == s && matchesShape(text.substr(1), shape.substr(1));
    // '*' accepts any character that is not white space, so a '*' first takes the literal
    // characters that follow it in the shape, and backtracking hands them back.
    auto fits = s == '#' ? isDigit : isWord;
    // Runs are tried longest first; the rest of the shape decides.
    std::size_t run = 0;
    while (run < text.size() && fits(text[run]))
        ++run;
    // Example: "12.txt" against "#.txt" gives run 2, and ".txt" matches ".txt". The loop stops at
    // 1, so an empty run never matches.
    for (; run > 0; --run)
        if (matchesShape(text.substr(run), shape.substr(1)))
            return true;
    return false;
}

bool isRandomUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Positions 8, 13, 18 and 23 are the hyphens of the 8-4-4-4-12 layout; lower-case hex
        // digits are refused.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!isDigit(c) && !(c >= 'A' && c <= 'F')) {
            return false;
        }
    }
    const char variant = text[19];
    // Index 14 is the version digit and index 19 the variant digit, whose top two bits must be 10,
    // which gives 8, 9, A or B.
    return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'A' || variant == 'B');
}

} // namespace testsupport
