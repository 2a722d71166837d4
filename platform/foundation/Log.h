#pragma once

#include "platform/foundation/Format.h"

#include <functional>
#include <string>

namespace foundation {

// Diagnostics: every line goes to stderr, to the sandbox's log file
// (Library/Logs/zelvo.log) and to the listeners (the remote-log client,
// test recorders). Never pass a password, a token or a whole user record.
class Log {
public:
    static void write(const std::string& line);
    // A line for the file and the listeners only, never echoed to stderr:
    // what is worth keeping but is no problem (the media engine's warnings).
    static void note(const std::string& line);
    // Returns an id for `removeListener`.
    static int addListener(std::function<void(const std::string&)> listener);
    static void removeListener(int id);
    // Quiet stderr (tests); the file and the listeners still get every line.
    static void setEchoToStderr(bool echo);
};

template <class... Args>
void diag(const char* function, int line, std::string_view fmt, const Args&... args)
{
    Log::write(format("%s [Line %d] ", function, line) + format(fmt, args...));
}

template <class... Args>
void diagNote(const char* function, int line, std::string_view fmt, const Args&... args)
{
    Log::note(format("%s [Line %d] ", function, line) + format(fmt, args...));
}

} // namespace foundation

// DIAG("Failed to save: %@", name): the "%s [Line %d] " prefix, then the message.
#define DIAG(...) ::foundation::diag(__func__, __LINE__, __VA_ARGS__)
// DIAG_NOTE("Started against %@", url): the same line for the log file only,
// for what goes right (standard error is kept for problems).
#define DIAG_NOTE(...) ::foundation::diagNote(__func__, __LINE__, __VA_ARGS__)
