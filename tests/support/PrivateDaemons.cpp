/*
 * Starts a private dbus-daemon or PulseAudio server as a child process for tests, and ends it when
 * its object goes. Both start the same way. spawn runs the program with its output on a pipe,
 * readAll reads until that output closes, and exitStatus reaps the first process. The pid of the
 * process that stays comes from the printed output or from a pid file. Each object saves the
 * environment variable it replaces and puts it back in its destructor, before end sends SIGTERM.
 */
#include "tests/support/PrivateDaemons.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

// The parent's environment, copied for each child so that extra variables only add to it.
extern char** environ;

namespace testsupport {

namespace {

// Runs the program with its standard output into a pipe (standard error
// into the void) and answers the child's pid; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, int* outputFd, const std::vector<std::string>& extraEnv = {})
{
    int pipeFds[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 action still gives it the write end as
    // standard output, because dup2 clears that flag on the copy.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** entry = environ; entry && *entry; ++entry)
        envStrings.emplace_back(*entry);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> env;
    for (auto& entry : envStrings)
        env.push_back(entry.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    // The argument and environment arrays point into argv and envStrings, which must stay alive
    // through this call.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The parent's write end was closed just above in every case, so readAll meets end of file
    // once the child's side closes. On failure the read end is closed too.
    if (rc != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    *outputFd = pipeFds[0];
    return pid;
}

// Everything the child writes until it closes its output.
std::string readAll(int fd)
{
    std::string text;
    char buffer[512];
    for (;;) {
        // Retries when a signal interrupts the read; end of file or any other error stops it, and
        // the text read so far is returned.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return text;
}

int exitStatus(pid_t pid)
{
    int status = 0;
    // A child ended by a signal gives -1 rather than a status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<std::string> currentValue(const char* name)
{
    const char* value = std::getenv(name);
    // A null pointer stands for an unset variable, so restore can unset it rather than set it
    // empty.
    return value ? std::make_unique<std::string>(value) : nullptr;
}

void restore(const char* name, const std::unique_ptr<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

void end(pid_t pid)
{
    // pid_ is -1 when nothing was started, and atoi gives 0 for unreadable text. Both are skipped,
    // since kill with those values would reach a process group or every process.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    // A daemon that forked away is not our child: nothing to reap.
    ::waitpid(pid, nullptr, WNOHANG);
}

} // namespace

std::unique_ptr<PrivateSessionBus> PrivateSessionBus::start(std::string* why)
{
    // The daemon forks once it listens; its first process prints the address
    // and the pid of the one that stays, and ends.
    int output = -1;
    // Both flags write to descriptor 1, the pipe: the address first, then the pid on the next
    // line.
    const pid_t starter = spawn({"dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1",
                                 "--print-pid=1"},
                                &output);
    if (starter < 0) {
        *why = "dbus-daemon is not installed";
        return nullptr;
    }
    // The output is read to its end before the starter is reaped.
    std::istringstream lines(readAll(output));
    const int status = exitStatus(starter);
    std::string address, pid;
    std::getline(lines, address);
    std::getline(lines, pid);
    if (status != 0 || address.empty() || pid.empty()) {
        *why = "dbus-daemon did not start";
        return nullptr;
    }
    // new rather than make_unique, because the constructor is private.
    auto bus = std::unique_ptr<PrivateSessionBus>(new PrivateSessionBus());
    bus->pid_ = static_cast<pid_t>(std::atoi(pid.c_str()));
    bus->address_ = address;
    // Saved before the overwrite below, so the destructor can put the caller's value back.
    bus->previousAddress_ = currentValue("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return bus;
}

PrivateSessionBus::~PrivateSessionBus()
{
    restore("DBUS_SESSION_BUS_ADDRESS", previousAddress_);
    end(pid_);
}

std::unique_ptr<PrivateSoundServer> PrivateSoundServer::start(const std::string& folder, const std::string& commands,
                                                              std::string* why)
{
    const std::string script = folder + "/server.pa";
    {
        // Scoped so the script is flushed and closed before the server reads it.
        std::ofstream out(script);
        out << "load-module module-native-protocol-unix socket=" << folder << "/native auth-anonymous=1\n"
            << "load-module module-cli-protocol-unix socket=" << folder << "/cli\n"
            << commands << "\n";
    }
    // Everything the server keeps goes into the folder; it daemonizes only
    // once it listens, so its first process ending means it is ready.
    const std::vector<std::string> env = {"HOME=" + folder, "XDG_RUNTIME_DIR=" + folder,
                                          "PULSE_RUNTIME_PATH=" + folder, "PULSE_STATE_PATH=" + folder,
                                          "XDG_CONFIG_HOME=" + folder};
    int output = -1;
    // -n skips the default script, so only the modules of server.pa load. --use-pid-file=yes makes
    // the daemon leave the pid file that is read below.
    const pid_t starter = spawn({"pulseaudio", "-n", "-F", script, "--daemonize=yes", "--use-pid-file=yes",
                                 "--exit-idle-time=-1", "--disable-shm=yes", "--log-target=stderr"},
                                &output, env);
    if (starter < 0) {
        *why = "pulseaudio is not installed";
        return nullptr;
    }
    // The text itself is unused; reading to the end waits for the starter's output to close.
    readAll(output);
    if (exitStatus(starter) != 0) {
        *why = "pulseaudio did not start";
        return nullptr;
    }
    std::string pid;
    // A missing or unreadable file leaves pid empty, which atoi turns into 0.
    std::ifstream(folder + "/pid") >> pid;
    auto server = std::unique_ptr<PrivateSoundServer>(new PrivateSoundServer());
    server->pid_ = static_cast<pid_t>(std::atoi(pid.c_str()));
    server->folder_ = folder;
    server->server_ = "unix:" + folder + "/native";
    // PULSE_SERVER is set before the pid check, so even the early return below restores it when
    // `server` is destroyed.
    server->previousServer_ = currentValue("PULSE_SERVER");
    ::setenv("PULSE_SERVER", server->server_.c_str(), 1);
    if (server->pid_ <= 0) {
        *why = "pulseaudio left no pid";
        return nullptr;
    }
    return server;
}

PrivateSoundServer::~PrivateSoundServer()
{
    restore("PULSE_SERVER", previousServer_);
    end(pid_);
}

bool PrivateSoundServer::run(const std::string& command)
{
    const auto text = answer(command);
    // No answer, or one that contains "fail" or "Unknown", counts as not taken; an empty answer
    // counts as taken.
    return text && text->find("fail") == std::string::npos && text->find("Unknown") == std::string::npos;
}

std::optional<std::string> PrivateSoundServer::answer(const std::string& command)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder_ + "/cli";
    // The path is cut short to fit sun_path, leaving room for its terminating zero, which the
    // zeroed address supplies.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // The command, then the end of input: the server answers and hangs up.
    const std::string line = command + "\n";
    // A short write counts as failure; the command is not resent.
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        ::close(fd);
        return std::nullopt;
    }
    ::shutdown(fd, SHUT_WR);
    // readAll also closes the socket.
    return readAll(fd);
}

} // namespace testsupport
