#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace services {

// Writes a small report when the process dies of SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE or SIGILL, or of an uncaught exception: the signal, the time and a
// backtrace, to <caches>/CrashReports/crash-<epoch>.txt. The signal is then
// raised again so the process still dies of it. Reports stay on disk until
// something uploads and removes them.
class CrashReporter {
public:
    static CrashReporter& shared();

    // Installs the handlers once; later calls do nothing. A missing key still
    // starts the reporter (reports are kept locally).
    void start(const std::optional<std::string>& apiKey);
    bool isStarted() const;

    // Where reports go: the folder fixed at `start`, else the current sandbox's.
    std::string reportsDirectory() const;
    // The report files in that folder, sorted by name.
    std::vector<std::string> pendingReports() const;

    // Puts back the handlers that were there before `start`.
    void resetForTesting();

private:
    CrashReporter() = default;

    mutable std::mutex mutex_;
    bool started_ = false;
    std::string directory_;
};

} // namespace services
