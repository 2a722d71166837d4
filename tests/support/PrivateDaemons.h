#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace testsupport {

// A session bus of the test's own (dbus-daemon), never the bus of a
// desktop the tests happen to run in. While it lives,
// DBUS_SESSION_BUS_ADDRESS names it; the variable is restored and the
// daemon ended when it goes.
class PrivateSessionBus {
public:
    // Nothing when the daemon is not installed or does not start; `why`
    // then says what went wrong (for a skip message).
    static std::unique_ptr<PrivateSessionBus> start(std::string* why);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    PrivateSessionBus() = default;
    pid_t pid_ = -1;
    std::string address_;
    std::unique_ptr<std::string> previousAddress_;
};

// A sound server of the test's own (PulseAudio, which a PipeWire desktop
// imitates), listening on a socket in a scratch folder, with the outputs
// that the given script of server commands makes (`load-module
// module-null-sink ...`). While it lives, PULSE_SERVER names it; the
// variable is restored and the server ended when it goes.
class PrivateSoundServer {
public:
    // `folder`: an empty scratch folder for the socket and the server's files.
    static std::unique_ptr<PrivateSoundServer> start(const std::string& folder, const std::string& commands,
                                                     std::string* why);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // "unix:" and the socket's path.
    const std::string& server() const { return server_; }
    // Runs one more command of the server's command language (through its
    // command-line module); answers whether it was taken.
    bool run(const std::string& command);
    // What the server answers to a command ("list-sink-inputs"...);
    // nothing when it could not be asked. A command that worked may answer
    // nothing.
    std::optional<std::string> answer(const std::string& command);

private:
    PrivateSoundServer() = default;
    pid_t pid_ = -1;
    std::string folder_;
    std::string server_;
    std::unique_ptr<std::string> previousServer_;
};

} // namespace testsupport
