#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace services {

// Collects the app's diagnostics for beta testers: after `takeOff` every Log
// line, stamped with the wall time and this session's id, is appended to
// <logs>/remote-log.txt, ready for upload. Any thread may log.
class RemoteLogClient {
public:
    static RemoteLogClient& shared();

    // Starts once (later calls do nothing) and makes a new session id.
    void takeOff(const std::optional<std::string>& key);
    bool isStarted() const;
    // Empty until `takeOff`.
    std::string sessionId() const;

    // Appends one line to the remote log only (not to the app's Log).
    // Dropped before `takeOff`.
    void log(const std::string& line);

    static std::string logFilePath();

    // Stops listening to the Log so the client can take off again.
    void stopForTesting();

private:
    RemoteLogClient() = default;
    void append(const std::string& line);

    mutable std::mutex mutex_;
    bool started_ = false;
    int listenerId_ = 0;
    std::string sessionId_;
};

} // namespace services
