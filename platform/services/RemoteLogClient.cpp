#include "platform/services/RemoteLogClient.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Uuid.h"

#include <cstdio>

namespace services {

namespace {

std::string keyFingerprint(const std::string& key)
{
    return key.size() >= 12 ? key.substr(0, 4) + "\u2026" : std::string("\u2026");
}

} // namespace

RemoteLogClient& RemoteLogClient::shared()
{
    static RemoteLogClient client;
    return client;
}

void RemoteLogClient::takeOff(const std::optional<std::string>& key)
{
    std::string session;
    {
        std::lock_guard lock(mutex_);
        if (started_)
            return;
        started_ = true;
        sessionId_ = foundation::Uuid::make();
        session = sessionId_;
        // The listener goes through `shared()` rather than capturing state, so
        // a line delivered after `stopForTesting` finds the client stopped.
        listenerId_ = foundation::Log::addListener([](const std::string& line) { RemoteLogClient::shared().append(line); });
    }
    if (key && !key->empty())
        DIAG_NOTE("Remote log took off with key %@, session %@", keyFingerprint(*key), session);
    else
        DIAG_NOTE("Remote log took off without a key, session %@; lines are kept locally", session);
}

bool RemoteLogClient::isStarted() const
{
    std::lock_guard lock(mutex_);
    return started_;
}

std::string RemoteLogClient::sessionId() const
{
    std::lock_guard lock(mutex_);
    return sessionId_;
}

void RemoteLogClient::log(const std::string& line)
{
    append(line);
}

std::string RemoteLogClient::logFilePath()
{
    return foundation::Sandbox::logs() + "/remote-log.txt";
}

void RemoteLogClient::append(const std::string& line)
{
    std::string stamp = foundation::formatDateUTC(foundation::Date{foundation::RunLoop::main().wallNow()});
    std::lock_guard lock(mutex_);
    if (!started_)
        return;
    // A failed write is dropped without a word: reporting it through the Log
    // would come straight back here.
    if (std::FILE* out = std::fopen(logFilePath().c_str(), "a")) {
        std::fprintf(out, "%s [%s] %s\n", stamp.c_str(), sessionId_.c_str(), line.c_str());
        std::fclose(out);
    }
}

void RemoteLogClient::stopForTesting()
{
    int listener = 0;
    {
        std::lock_guard lock(mutex_);
        if (!started_)
            return;
        listener = listenerId_;
        listenerId_ = 0;
        started_ = false;
        sessionId_.clear();
    }
    // Not under our lock: the log holds its delivery lock while our listener
    // runs and takes our lock, so the opposite order could deadlock with a
    // line logged on another thread. Lines arriving meanwhile find us stopped.
    foundation::Log::removeListener(listener);
}

} // namespace services
