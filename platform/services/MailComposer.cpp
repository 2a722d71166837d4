/*
 * Hands a mail to the desktop's mail program by running it with the message as separate arguments,
 * and finds out whether that program is on PATH. Two process-wide hooks, guarded by one mutex, can
 * replace the start of the program and the PATH search. present builds the arguments, starts the
 * program through the hook or a detached fork and exec, and reports to the completion before
 * returning.
 */
#include "platform/services/MailComposer.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace services {

namespace {

std::mutex& hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

MailComposer::Launcher& launcherHook()
{
    static MailComposer::Launcher hook;
    return hook;
}

std::optional<bool>& canSendHook()
{
    static std::optional<bool> hook;
    return hook;
}

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    // Only a regular file the process may execute counts; a directory of that name does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Starts the program detached: a child forks the grandchild that execs and
// exits at once, so the program is never left a zombie of ours. True when the
// program was found and executed.
bool spawnDetached(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The grandchild reports a failed exec through a close-on-exec pipe.
    int fds[2];
    // The write end closes on a successful exec, so the parent's read sees end of file; a failed
    // exec writes one byte first.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (child == 0) {
        ::close(fds[0]);
        // The middle child exits right after this fork and the parent reaps it at once, so the
        // grandchild is never a child of this process left to reap.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            ::execvp(args[0], args.data());
            const char failed = 1;
            [[maybe_unused]] auto n = ::write(fds[1], &failed, 1);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(fds[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    char failed = 0;
    ssize_t n;
    do {
        n = ::read(fds[0], &failed, 1);
    } while (n < 0 && errno == EINTR);
    ::close(fds[0]);
    // Success needs the middle child to exit 0 (its fork worked) and read to return 0 (no failure
    // byte, every write end closed).
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == 0;
}

} // namespace

bool MailComposer::canSendMail()
{
    {
        std::lock_guard lock(hookMutex());
        if (canSendHook())
            return *canSendHook();
    }
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string folders(path);
    std::size_t start = 0;
    // An empty PATH entry means the current folder, whether from a leading, doubled or trailing
    // colon: "/usr/bin::/bin" searches "/usr/bin", "." and "/bin".
    while (start <= folders.size()) {
        const auto end = folders.find(':', start);
        std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (folder.empty())
            folder = ".";
        if (isExecutableFile(folder + "/" + kProgram))
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

std::vector<std::string> MailComposer::arguments() const
{
    // Options come before the recipients, and an empty subject or body adds no option.
    std::vector<std::string> argv{kProgram, "--utf8"};
    if (!subject_.empty()) {
        argv.push_back("--subject");
        argv.push_back(subject_);
    }
    if (!body_.empty()) {
        argv.push_back("--body");
        argv.push_back(body_);
    }
    for (const auto& recipient : recipients_)
        argv.push_back(recipient);
    return argv;
}

void MailComposer::present(const Completion& completion) const
{
    Launcher launcher;
    {
        std::lock_guard lock(hookMutex());
        launcher = launcherHook();
    }
    const auto argv = arguments();
    const bool started = launcher ? launcher(argv) : spawnDetached(argv);
    if (!completion)
        return;
    if (started)
        completion(Result::Other, std::nullopt);
    else
        completion(Result::Failed, std::string("Could not start ") + kProgram);
}

void MailComposer::setLauncherForTesting(Launcher launcher)
{
    std::lock_guard lock(hookMutex());
    launcherHook() = std::move(launcher);
}

void MailComposer::setCanSendMailOverrideForTesting(std::optional<bool> canSend)
{
    std::lock_guard lock(hookMutex());
    canSendHook() = canSend;
}

} // namespace services
