#pragma once

// The checks each fuzz target runs on one input. libFuzzer drives them
// (FuzzMain.cpp, built by scripts/fuzz with clang); the seed corpora run
// through them as ordinary tests too (tests/fuzz).

#include <stdexcept>
#include <string>
#include <string_view>

namespace fuzz {

// What a check throws when the code under test breaks one of its promises.
struct CheckFailed : std::logic_error {
    using std::logic_error::logic_error;
};

void check(bool condition, const std::string& what);

void jsonTarget(std::string_view input);
void mappingTarget(std::string_view input);
void markdownTarget(std::string_view input);
void htmlTarget(std::string_view input);
void predicateTarget(std::string_view input);

// The target of a name ("json", "mapping", "markdown", "html", "predicate"),
// or null.
using Target = void (*)(std::string_view);
Target targetNamed(std::string_view name);

// Whether text is well-formed UTF-8.
bool isUtf8(std::string_view text);

// A folder of the process's own for files the targets write.
const std::string& scratchFolder();

} // namespace fuzz
