#pragma once

#include <string_view>

namespace testsupport {

// Whether the whole text has the shape: in `shape`, '#' stands for a run of
// one or more decimal digits, '*' for a run of one or more characters that
// are not white space, and every other character for itself.
//   matchesShape("crash-1767225600.txt", "crash-#.txt")
bool matchesShape(std::string_view text, std::string_view shape);

// An upper-case random (version 4) UUID: "7C9E6679-7425-40DE-944B-E07FC1F90AE7".
bool isRandomUuid(std::string_view text);

} // namespace testsupport
