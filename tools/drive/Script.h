#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drive {

// What one line of a script asks for.
enum class Command {
    WaitText,       // wait-text "T" [SECONDS]
    WaitNoText,     // wait-no-text "T" [SECONDS]
    ExpectText,     // expect-text "T"
    ExpectNoText,   // expect-no-text "T"
    TapText,        // tap-text "T"
    TapLabel,       // tap-label "L"
    TapTag,         // tap-tag N
    Type,           // type "TEXT"
    Clear,          // clear
    Return,         // return
    ScrollToText,   // scroll-to-text "T"
    Advance,        // advance SECONDS
    WaitNetwork,    // wait-network SECONDS
    SetNetwork,     // set-network wifi|cellular|none
    Screenshot,     // screenshot FILE.png
    Dump,           // dump FILE
    Quit,           // quit
};

// One step, with its argument already checked: `text` holds the text, file
// or network name; `number` the seconds or the tag.
struct Step {
    int line = 0;
    Command command = Command::Quit;
    std::string source;   // the line as written, trimmed
    std::string text;
    double number = 0;
};

// Splits a line into words. A word in double quotes keeps its spaces and
// reads backslash escapes (\" \\ \n \t); elsewhere a backslash is an
// ordinary character. Answers nullopt with `error` set for an unclosed
// quote, an unknown escape or a quote glued to other characters.
std::optional<std::vector<std::string>> splitWords(std::string_view line, std::string* error);

// Parses one line. Blank lines and lines starting with '#' answer nullopt
// with `error` empty; a malformed step answers nullopt with `error` saying why.
std::optional<Step> parseLine(std::string_view line, int lineNumber, std::string* error);

// The default seconds of wait-text.
inline constexpr double kDefaultWaitSeconds = 5;

} // namespace drive
