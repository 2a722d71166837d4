/*
 * Holds the process-wide application object and its switches, and forwards background and
 * foreground changes to the delegate. It opens URLs either through a handler the embedder sets or
 * by starting the desktop opener found on PATH. acceptedScheme screens every URL first, findOpener
 * walks PATH, and spawnOpener double-forks and reads a close-on-exec pipe to learn whether exec
 * succeeded.
 */
#include "platform/ui/Application.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ui {

namespace {

constexpr const char* kOpener = "xdg-open";

// The scheme, lower-cased, when the text is a URL we hand on: printable,
// no spaces, and http, https or mailto.
std::optional<std::string> acceptedScheme(const std::string& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    for (unsigned char ch : url) {
        if (ch <= 0x20 || ch == 0x7f)
            return std::nullopt;
    }
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i)
        scheme += char(std::tolower(static_cast<unsigned char>(url[i])));
    if (scheme == "mailto")
        return url.size() > colon + 1 ? std::optional(scheme) : std::nullopt;
    if (scheme == "http" || scheme == "https")
        return url.compare(colon, 3, "://") == 0 && url.size() > colon + 3 ? std::optional(scheme) : std::nullopt;
    return std::nullopt;
}

// The opener's path on $PATH, if it is there and executable.
std::optional<std::string> findOpener()
{
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::string entries = path;
    std::size_t start = 0;
    // The <= lets the entry after the last colon be read; empty entries are skipped rather than
    // taken as the current directory.
    while (start <= entries.size()) {
        std::size_t end = entries.find(':', start);
        if (end == std::string::npos)
            end = entries.size();
        std::string dir = entries.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + kOpener;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Starts the opener detached (a grandchild, so nothing is left to reap) and
// answers whether it could be started.
bool spawnOpener(const std::string& program, const std::string& url)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        close(pipeFds[0]);
        // The intermediate child only forks and exits, so the waitpid below returns promptly and
        // the opener does not stay this process's child.
        pid_t grandchild = fork();
        if (grandchild != 0) {
            // Only a failed second fork writes a byte; on success the intermediate exits silently,
            // closing its copy of the write end.
            char status = grandchild > 0 ? 0 : 1;
            if (status != 0)
                (void)!write(pipeFds[1], &status, 1);
            _exit(0);
        }
        // A new session and /dev/null streams detach the opener from this process's terminal.
        setsid();
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        const char* argv[] = {kOpener, url.c_str(), nullptr};
        execv(program.c_str(), const_cast<char* const*>(argv));
        char status = 1;   // exec failed: the write end is still open
        (void)!write(pipeFds[1], &status, 1);
        _exit(127);
    }
    close(pipeFds[1]);
    int status = 0;
    // After the intermediate is reaped, the read below blocks until the grandchild execs or
    // writes, because the grandchild holds the last write end until then.
    waitpid(child, &status, 0);
    // The pipe closes on a successful exec (close-on-exec); a byte means failure.
    char failed = 0;
    ssize_t n;
    do {
        n = read(pipeFds[0], &failed, 1);
    } while (n < 0 && errno == EINTR);
    close(pipeFds[0]);
    // n == 0 means end of file without a byte, so exec succeeded; a byte or a read error counts as
    // failure.
    return n == 0;
}

} // namespace

Application& Application::shared()
{
    static Application application;
    return application;
}

std::shared_ptr<Window> Application::keyWindow() const { return Window::keyWindow(); }

bool Application::canOpenURL(const std::string& url) const
{
    if (!acceptedScheme(url))
        return false;
    // With a handler set, only the scheme check matters.
    return openURLHandler_ || findOpener().has_value();
}

bool Application::openURL(const std::string& url)
{
    auto scheme = acceptedScheme(url);
    if (!scheme) {
        DIAG("refused to open a URL with scheme other than http, https or mailto");
        return false;
    }
    if (openURLHandler_)
        return openURLHandler_(url);
    auto opener = findOpener();
    if (!opener) {
        DIAG("no %s on the path", kOpener);
        return false;
    }
    return spawnOpener(*opener, url);
}

void Application::enterBackground()
{
    if (inBackground_)
        return;
    inBackground_ = true;
    // The local copy of the shared pointer keeps the delegate alive even if a callback replaces
    // it.
    if (auto delegate = delegate_) {
        delegate->willResignActive(*this);
        delegate->didEnterBackground(*this);
    }
}

void Application::enterForeground()
{
    if (inBackground_)
        resumeFromSleep();
}

void Application::resumeFromSleep()
{
    inBackground_ = false;
    if (auto delegate = delegate_) {
        delegate->willEnterForeground(*this);
        delegate->didBecomeActive(*this);
    }
}

int Application::run(std::shared_ptr<ApplicationDelegate> delegate, const foundation::Dictionary& options)
{
    setDelegate(std::move(delegate));
    // Status 1 when there is no delegate or it declines the launch; the run call returns only once
    // the loop stops.
    if (!delegate_ || !delegate_->didFinishLaunching(*this, options))
        return 1;
    foundation::RunLoop::main().run();
    return 0;
}

} // namespace ui
