#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// The file's lines without their line ends; none when it cannot be read.
std::vector<std::string> readLines(const std::string& path);
// Whether a shared library whose file name holds `name` ("libcurl") is
// loaded in this process.
bool libraryLoaded(const char* name);

} // namespace testsupport
