/*
 * Keeps one process per home. The process holds an exclusive flock on the home's lock file for as
 * long as an InstanceLock exists, and a Unix socket lets others reach it; the socket's abstract
 * name comes from the MD5 of the canonical home path. acquire creates the object and stores the
 * home, and listen binds the address derived from that home; askToComeForward is the client side.
 * A Listener thread accepts connections, posts the handler to the main run loop for each exact
 * request and replies. Destruction stops that thread through a wake pipe before any descriptor is
 * closed.
 */
#include "platform/foundation/InstanceLock.h"

#include "platform/foundation/Md5.h"
#include "platform/foundation/RunLoop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

namespace foundation {

namespace {

constexpr char kRequest[] = "come-forward\n";
constexpr char kAnswer[] = "ok\n";
// Each side waits at most this long for the other's message.
constexpr int kAnswerWaitMilliseconds = 2000;

// The home as one name, whichever way it was spelled.
std::string canonicalHome(const std::string& home)
{
    std::error_code ec;
    // On any error the home is hashed as it was given.
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(home, ec), ec);
    return ec ? home : canonical.string();
}

// The socket's address in the abstract namespace, named after the home.
socklen_t addressOf(const std::string& home, sockaddr_un& address)
{
    // The address must be zeroed first, because sun_path[0] must be 0 and the name is matched byte
    // for byte.
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string name = "zelvo-" + Md5::hex(canonicalHome(home));
    // sun_path[0] stays 0: the abstract namespace.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    // The length covers the leading zero byte and the name, with no terminator, because an
    // abstract address is compared over exactly these bytes.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// poll is retried after a signal interrupts it; the result is true only when the descriptor became
// ready, and false on timeout or error.
bool waitFor(int fd, short events, int milliseconds)
{
    pollfd p{fd, events, 0};
    int ready;
    do
        ready = ::poll(&p, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace

struct InstanceLock::Listener {
    int fd = -1;
    int wake[2] = {-1, -1};
    std::thread thread;

    ~Listener()
    {
        // The byte wakes the poll in serve, so join cannot hang, and descriptors are closed only
        // after the thread has stopped.
        if (wake[1] >= 0) {
            const char byte = 0;
            (void)!::write(wake[1], &byte, 1);
        }
        if (thread.joinable())
            thread.join();
        for (int f : {fd, wake[0], wake[1]})
            if (f >= 0)
                ::close(f);
    }

    void serve(std::function<void()> handler)
    {
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // The thread stops when the wake pipe is readable, or when poll fails for any reason
            // other than a signal.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // One byte larger than the request and zeroed, so a full read still leaves a
            // terminator for strcmp.
            char buffer[sizeof kRequest] = {};
            ssize_t got = 0;
            if (waitFor(client, POLLIN, kAnswerWaitMilliseconds))
                got = ::read(client, buffer, sizeof buffer - 1);
            // A single read must bring exactly the request; a short or split message gets no
            // answer. The handler is posted so that it runs on the main thread.
            if (got == static_cast<ssize_t>(sizeof kRequest - 1) && std::strcmp(buffer, kRequest) == 0) {
                RunLoop::main().post(handler);
                (void)!::write(client, kAnswer, sizeof kAnswer - 1);
            }
            ::close(client);
        }
    }
};

InstanceLock::Outcome InstanceLock::acquire(const std::string& home, std::unique_ptr<InstanceLock>& lock,
                                            std::string* why)
{
    auto fail = [why](const std::string& text) {
        if (why)
            *why = text + ": " + std::strerror(errno);
        return Outcome::Failed;
    };
    const std::filesystem::path folder = std::filesystem::path(home) / "Library";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = (folder / "zelvo.lock").string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail("cannot open " + path);
    // LOCK_NB makes a held lock answer EWOULDBLOCK at once. close may change errno, so the error
    // is saved before it and restored for fail.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Outcome::HeldElsewhere;
        errno = error;
        return fail("cannot lock " + path);
    }
    // The constructor is private, so make_unique cannot be used here.
    lock.reset(new InstanceLock());
    lock->home_ = home;
    lock->fd_ = fd;
    return Outcome::Taken;
}

bool InstanceLock::askToComeForward(const std::string& home)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const socklen_t length = addressOf(home, address);
    bool heard = false;
    // connect fails at once when no process has bound the home's address.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0
        && ::write(fd, kRequest, sizeof kRequest - 1) == static_cast<ssize_t>(sizeof kRequest - 1)
        && waitFor(fd, POLLIN, kAnswerWaitMilliseconds)) {
        char buffer[sizeof kAnswer] = {};
        heard = ::read(fd, buffer, sizeof buffer - 1) == static_cast<ssize_t>(sizeof kAnswer - 1)
                && std::strcmp(buffer, kAnswer) == 0;
    }
    ::close(fd);
    return heard;
}

bool InstanceLock::listen(std::function<void()> handler)
{
    // A second call returns true without starting another thread. If setup fails, the Listener's
    // destructor closes what was opened, and there is no thread to join.
    if (listener_)
        return true;
    auto listener = std::make_unique<Listener>();
    listener->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener->fd < 0 || ::pipe2(listener->wake, O_CLOEXEC) != 0)
        return false;
    sockaddr_un address;
    const socklen_t length = addressOf(home_, address);
    if (::bind(listener->fd, reinterpret_cast<const sockaddr*>(&address), length) != 0
        || ::listen(listener->fd, 4) != 0)
        return false;
    Listener* raw = listener.get();
    // The raw pointer stays valid because the Listener's destructor joins this thread before the
    // Listener is freed.
    listener->thread = std::thread([raw, handler = std::move(handler)] { raw->serve(handler); });
    listener_ = std::move(listener);
    return true;
}

InstanceLock::~InstanceLock()
{
    // The listener is reset first so its thread stops before closing fd_ releases the lock.
    listener_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace foundation
