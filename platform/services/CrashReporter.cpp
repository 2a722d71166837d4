#include "platform/services/CrashReporter.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <unwind.h>

namespace services {

namespace {

// Everything the handlers read is prepared by `start`: a signal handler may
// only make async-signal-safe calls, so no allocation, no locks, no stdio.
constexpr std::array<int, 5> kSignals{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kPathCapacity = 4096;

char gDirectory[kPathCapacity];
char gKeyNote[64];
volatile std::sig_atomic_t gReportWritten = 0;
struct sigaction gPreviousActions[kSignals.size()];
std::terminate_handler gPreviousTerminate = nullptr;
void* gAltStack = nullptr;   // the alternate signal stack, kept for the process's life

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
    }
}

// Appends `text` to `buffer` (NUL-terminated, truncated at `capacity`).
void append(char* buffer, std::size_t capacity, const char* text)
{
    std::size_t used = std::strlen(buffer);
    while (*text && used + 1 < capacity)
        buffer[used++] = *text++;
    buffer[used] = '\0';
}

void appendNumber(char* buffer, std::size_t capacity, long long value)
{
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    char text[26];
    int i = 0;
    if (negative)
        text[i++] = '-';
    while (n)
        text[i++] = digits[--n];
    text[i] = '\0';
    append(buffer, capacity, text);
}

void writeAll(int fd, const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = ::write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The return addresses of the calling thread's frames, innermost first,
// found by the unwinder the program is linked with (C++ exceptions need it
// anyway). glibc's backtrace() would load libgcc_s for its own copy on first
// use: a library load that a signal handler must not make and that a start
// would pay for. Allocates nothing.
struct FrameWalk {
    void** frames;
    int capacity;
    int count;
};

_Unwind_Reason_Code recordFrame(_Unwind_Context* context, void* argument)
{
    auto* walk = static_cast<FrameWalk*>(argument);
    const _Unwind_Ptr address = _Unwind_GetIP(context);
    if (address == 0 || walk->count >= walk->capacity)
        return _URC_END_OF_STACK;
    walk->frames[walk->count++] = reinterpret_cast<void*>(address);
    return _URC_NO_REASON;
}

int captureFrames(void** frames, int capacity)
{
    FrameWalk walk{frames, capacity, 0};
    _Unwind_Backtrace(recordFrame, &walk);
    return walk.count;
}

// Opens a new report file; a second report in the same second gets a suffix.
int openReport(long long epoch)
{
    for (int attempt = 1; attempt <= 9; ++attempt) {
        char path[kPathCapacity] = {};
        append(path, sizeof path, gDirectory);
        append(path, sizeof path, "/crash-");
        appendNumber(path, sizeof path, epoch);
        if (attempt > 1) {
            append(path, sizeof path, "-");
            appendNumber(path, sizeof path, attempt);
        }
        append(path, sizeof path, ".txt");
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Async-signal-safe. `reason` is one line; `sig` is 0 for an uncaught exception.
void writeReport(int sig, const char* reason)
{
    if (gReportWritten)
        return;
    gReportWritten = 1;

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    int fd = openReport(static_cast<long long>(now.tv_sec));
    if (fd < 0)
        return;

    char header[1024] = {};
    append(header, sizeof header, "Crash report\nsignal: ");
    appendNumber(header, sizeof header, sig);
    append(header, sizeof header, " (");
    append(header, sizeof header, sig ? signalName(sig) : "none");
    append(header, sizeof header, ")\nreason: ");
    append(header, sizeof header, reason);
    append(header, sizeof header, "\ntime: ");
    appendNumber(header, sizeof header, static_cast<long long>(now.tv_sec));
    append(header, sizeof header, "\npid: ");
    appendNumber(header, sizeof header, static_cast<long long>(::getpid()));
    append(header, sizeof header, "\n");
    append(header, sizeof header, gKeyNote);
    append(header, sizeof header, "\nbacktrace:\n");
    writeAll(fd, header);

    void* frames[128];
    int count = captureFrames(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void handleSignal(int sig)
{
    // SA_RESETHAND put the default action back; raising again after the
    // report lets the process die of the original signal.
    writeReport(sig, "fatal signal");
    ::raise(sig);
}

void handleTerminate()
{
    char reason[512] = "uncaught exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            append(reason, sizeof reason, ": ");
            append(reason, sizeof reason, e.what());
        } catch (...) {
            append(reason, sizeof reason, " of unknown type");
        }
    } else {
        append(reason, sizeof reason, " (std::terminate called)");
    }
    // Keep the report to one line.
    for (char* c = reason; *c; ++c)
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    writeReport(0, reason);
    std::abort();   // the SIGABRT handler sees the report is written
}

void installAltStack()
{
    // Allocated once and kept: a stack overflow must still have somewhere to
    // run the handler. It serves the thread that called `start`.
    if (gAltStack)
        return;
    const std::size_t size = std::max<std::size_t>(SIGSTKSZ, 64 * 1024);
    void* memory = std::malloc(size);
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = size;
    if (memory && ::sigaltstack(&stack, nullptr) == 0)
        gAltStack = memory;
    else
        std::free(memory);
}

std::string keyFingerprint(const std::string& key)
{
    return key.size() >= 12 ? key.substr(0, 4) + "\u2026" : std::string("\u2026");
}

} // namespace

CrashReporter& CrashReporter::shared()
{
    static CrashReporter reporter;
    return reporter;
}

void CrashReporter::start(const std::optional<std::string>& apiKey)
{
    std::lock_guard lock(mutex_);
    if (started_)
        return;

    std::string directory = foundation::Sandbox::caches() + "/CrashReports";
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec)
        DIAG("Could not create the crash reports folder %@: %@", directory, ec.message());
    if (directory.size() + 32 >= kPathCapacity) {
        DIAG("Crash reports folder path is too long, crash reporting stays off: %@", directory);
        return;
    }

    bool hasKey = apiKey && !apiKey->empty();
    std::string keyNote = hasKey ? "key: " + keyFingerprint(*apiKey) : std::string("key: none");
    std::memset(gDirectory, 0, sizeof gDirectory);
    std::memset(gKeyNote, 0, sizeof gKeyNote);
    append(gDirectory, sizeof gDirectory, directory.c_str());
    append(gKeyNote, sizeof gKeyNote, keyNote.c_str());
    gReportWritten = 0;

    installAltStack();
    struct sigaction action{};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &gPreviousActions[i]);
    gPreviousTerminate = std::set_terminate(handleTerminate);

    directory_ = directory;
    started_ = true;
    if (!hasKey)
        DIAG("Crash reporter started without an API key; reports are kept in %@", directory);
}

bool CrashReporter::isStarted() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

std::string CrashReporter::reportsDirectory() const
{
    {
        std::lock_guard lock(mutex_);
        if (started_)
            return directory_;
    }
    return foundation::Sandbox::caches() + "/CrashReports";
}

std::vector<std::string> CrashReporter::pendingReports() const
{
    std::vector<std::string> reports;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(reportsDirectory(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError))
            reports.push_back(it->path().string());
    }
    std::sort(reports.begin(), reports.end());
    return reports;
}

void CrashReporter::resetForTesting()
{
    std::lock_guard lock(mutex_);
    if (!started_)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &gPreviousActions[i], nullptr);
    std::set_terminate(gPreviousTerminate);
    gReportWritten = 0;
    started_ = false;
    directory_.clear();
}

} // namespace services
