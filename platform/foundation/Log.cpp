#include "platform/foundation/Log.h"

#include "platform/foundation/Sandbox.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace foundation {

namespace {
std::mutex gMutex;
// Held while listeners run, so `removeListener` returns only once its
// listener can no longer be called.
std::recursive_mutex gDeliveryMutex;
// A listener that logs does not reach the listeners again.
thread_local bool tDelivering = false;
using Listeners = std::map<int, std::function<void(const std::string&)>>;
// Never destroyed: work on another thread may still log while the process exits.
Listeners& gListeners = *new Listeners();
int gNextId = 1;
bool gEcho = true;
} // namespace

namespace {
void writeLine(const std::string& line, bool echo);
} // namespace

void Log::write(const std::string& line) { writeLine(line, true); }

void Log::note(const std::string& line) { writeLine(line, false); }

namespace {

void writeLine(const std::string& line, bool echo)
{
    std::string path = Sandbox::logs() + "/zelvo.log";
    {
        std::lock_guard lock(gMutex);
        if (gEcho && echo)
            std::fprintf(stderr, "%s\n", line.c_str());
        if (FILE* f = std::fopen(path.c_str(), "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
    if (tDelivering)
        return;
    std::lock_guard delivery(gDeliveryMutex);
    Listeners listeners;
    {
        std::lock_guard lock(gMutex);
        listeners = gListeners;
    }
    tDelivering = true;
    for (auto& [id, listener] : listeners) {
        bool stillRegistered;
        {
            std::lock_guard lock(gMutex);
            stillRegistered = gListeners.count(id) != 0;
        }
        if (stillRegistered)
            listener(line);
    }
    tDelivering = false;
}

} // namespace

int Log::addListener(std::function<void(const std::string&)> listener)
{
    std::lock_guard lock(gMutex);
    gListeners.emplace(gNextId, std::move(listener));
    return gNextId++;
}

void Log::removeListener(int id)
{
    std::lock_guard delivery(gDeliveryMutex);
    std::lock_guard lock(gMutex);
    gListeners.erase(id);
}

void Log::setEchoToStderr(bool echo)
{
    std::lock_guard lock(gMutex);
    gEcho = echo;
}

} // namespace foundation
