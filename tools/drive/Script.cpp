/*
 * Parses driving-script lines into Steps. splitWords breaks a trimmed line into words, honouring
 * double quotes and their escapes. parseLine looks the first word up in the command table, checks
 * the rest against the argument shape that entry names, and fills a Step with text and/or number.
 * Each error path sets the optional error string and answers nullopt.
 */
#include "tools/drive/Script.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace drive {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Removes the same whitespace set at both ends; a line of only whitespace becomes empty.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// What each command takes after its name.
enum class Argument { None, Text, TextAndOptionalSeconds, Seconds, Tag, Network };

struct CommandInfo {
    std::string_view name;
    Command command;
    Argument argument;
};

// Each name appears once; parseLine finds an entry by exact, case-sensitive comparison with the
// first word.
constexpr CommandInfo kCommands[] = {
    {"wait-text", Command::WaitText, Argument::TextAndOptionalSeconds},
    {"wait-no-text", Command::WaitNoText, Argument::TextAndOptionalSeconds},
    {"expect-text", Command::ExpectText, Argument::Text},
    {"expect-no-text", Command::ExpectNoText, Argument::Text},
    {"tap-text", Command::TapText, Argument::Text},
    {"tap-label", Command::TapLabel, Argument::Text},
    {"tap-tag", Command::TapTag, Argument::Tag},
    {"type", Command::Type, Argument::Text},
    {"clear", Command::Clear, Argument::None},
    {"return", Command::Return, Argument::None},
    {"scroll-to-text", Command::ScrollToText, Argument::Text},
    {"advance", Command::Advance, Argument::Seconds},
    {"wait-network", Command::WaitNetwork, Argument::Seconds},
    {"set-network", Command::SetNetwork, Argument::Network},
    {"screenshot", Command::Screenshot, Argument::Text},
    {"dump", Command::Dump, Argument::Text},
    {"quit", Command::Quit, Argument::None},
};

std::optional<double> parseSeconds(const std::string& word)
{
    double value = 0;
    const char* end = word.data() + word.size();
    // from_chars accepts neither a leading '+' nor leading spaces, and it fails on an empty word,
    // so "+2" and "" are rejected.
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // Infinity, NaN, negatives and trailing text such as "2s" are rejected; "0" and "1.5" pass.
    if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<int> parseTag(const std::string& word)
{
    int value = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // Negative tags are allowed; values beyond int's range fail with result_out_of_range.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// error may be null, in which case only false is returned.
bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

} // namespace

std::optional<std::vector<std::string>> splitWords(std::string_view line, std::string* error)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (isSpace(line[i])) {
            ++i;
            continue;
        }
        std::string word;
        // Inside quotes, the backslash escapes are read and spaces are kept: tap-text "Sign in"
        // gives the words tap-text and Sign in.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    word += c;
                    continue;
                }
                // A backslash as the last character leaves closed false, so it is reported as an
                // unclosed quote.
                if (i >= line.size())
                    break;
                char escaped = line[i++];
                switch (escaped) {
                case '"': word += '"'; break;
                case '\\': word += '\\'; break;
                case 'n': word += '\n'; break;
                case 't': word += '\t'; break;
                default:
                    fail(error, std::string("unknown escape \\") + escaped);
                    return std::nullopt;
                }
            }
            if (!closed) {
                fail(error, "unclosed quote");
                return std::nullopt;
            }
            // "a"b is rejected here, and a"b is rejected in the loop below, so every quote either
            // opens a word at its start or closes it at its end.
            if (i < line.size() && !isSpace(line[i])) {
                fail(error, "a closing quote must end its word");
                return std::nullopt;
            }
        } else {
            while (i < line.size() && !isSpace(line[i])) {
                if (line[i] == '"') {
                    fail(error, "a quote inside a word");
                    return std::nullopt;
                }
                word += line[i++];
            }
        }
        // A quoted "" yields an empty word, and that word is still kept.
        words.push_back(std::move(word));
    }
    return words;
}

std::optional<Step> parseLine(std::string_view line, int lineNumber, std::string* error)
{
    // Clearing error first lets callers tell a skipped blank or comment line (nullopt, empty
    // error) from a malformed one (nullopt, message).
    if (error)
        error->clear();
    std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == '#')
        return std::nullopt;

    // trimmed is non-empty and starts with a non-space, so a successful split holds at least one
    // word and front() below is valid.
    auto words = splitWords(trimmed, error);
    if (!words)
        return std::nullopt;

    const CommandInfo* info = nullptr;
    for (const auto& candidate : kCommands)
        if (candidate.name == words->front())
            info = &candidate;
    if (!info) {
        fail(error, "unknown step \"" + words->front() + "\"");
        return std::nullopt;
    }

    Step step;
    step.line = lineNumber;
    step.command = info->command;
    // The trimmed text is copied because the caller's line does not outlive the Step.
    step.source = std::string(trimmed);
    const std::vector<std::string> args(words->begin() + 1, words->end());
    // Both helpers return std::nullopt, which converts to an empty optional<Step> at each return
    // site.
    auto wrongCount = [&](const char* expected) {
        fail(error, std::string("expects ") + expected);
        return std::nullopt;
    };
    auto notValid = [&](const std::string& arg, const char* expected) {
        fail(error, "\"" + arg + "\" is not " + expected);
        return std::nullopt;
    };

    switch (info->argument) {
    case Argument::None:
        if (!args.empty())
            return wrongCount("no argument");
        break;
    case Argument::Text:
        if (args.size() != 1)
            return wrongCount("one argument");
        step.text = args[0];
        break;
    case Argument::TextAndOptionalSeconds: {
        if (args.empty() || args.size() > 2)
            return wrongCount("a text and optional seconds");
        step.text = args[0];
        // Without a second word, the wait runs for kDefaultWaitSeconds (5 s).
        step.number = kDefaultWaitSeconds;
        if (args.size() == 2) {
            auto seconds = parseSeconds(args[1]);
            if (!seconds)
                return notValid(args[1], "a number of seconds");
            step.number = *seconds;
        }
        break;
    }
    case Argument::Seconds: {
        if (args.size() != 1)
            return wrongCount("a number of seconds");
        auto seconds = parseSeconds(args[0]);
        if (!seconds)
            return notValid(args[0], "a number of seconds");
        step.number = *seconds;
        break;
    }
    case Argument::Tag: {
        if (args.size() != 1)
            return wrongCount("a tag");
        auto tag = parseTag(args[0]);
        if (!tag)
            return notValid(args[0], "a whole number");
        // The int tag is stored in the double number field, which holds it exactly; the caller
        // casts it back.
        step.number = *tag;
        break;
    }
    case Argument::Network:
        // An unknown network name is reported with the argument-count message, "expects wifi,
        // cellular or none".
        if (args.size() != 1 || (args[0] != "wifi" && args[0] != "cellular" && args[0] != "none"))
            return wrongCount("wifi, cellular or none");
        step.text = args[0];
        break;
    }
    return step;
}

} // namespace drive
