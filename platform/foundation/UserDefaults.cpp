#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Sandbox.h"

#include <cerrno>
#include <cstring>

namespace foundation {

namespace {

bool holdsObject(const Value& value)
{
    if (value.isObject())
        return true;
    if (const Array* a = value.array()) {
        for (const Value& e : *a)
            if (holdsObject(e))
                return true;
    }
    if (const Dictionary* d = value.dictionary()) {
        for (const auto& [k, e] : *d)
            if (holdsObject(e))
                return true;
    }
    return false;
}

} // namespace

UserDefaults& UserDefaults::standard()
{
    // Never destroyed: a task on another thread may still set a value while
    // the process exits.
    static auto* defaults = new UserDefaults();
    return *defaults;
}

std::string UserDefaults::filePath() { return Sandbox::preferences() + "/defaults.json"; }

std::string UserDefaults::loadIfNeeded()
{
    // The generation is read before the path: a root switch in between makes
    // the next call load again instead of keeping an old root's values.
    unsigned generation = Sandbox::generation();
    if (generation_ == generation)
        return {};
    path_ = filePath();
    values_.clear();

    auto text = Files::readFile(path_);
    if (!text && errno != ENOENT) {
        // Not loaded: the next call tries again, and nothing overwrites the file meanwhile.
        return format("Could not read user defaults at %@: %s", path_, std::strerror(errno));
    }
    generation_ = generation;
    if (!text)
        return {};   // no file yet: nothing saved
    // The parser's message quotes the text, which is the user's data; only the
    // path goes into the log.
    auto parsed = parseTaggedJson(*text);
    if (!parsed || !parsed->dictionary())
        return format("Could not read user defaults at %@; starting empty", path_);
    values_ = *parsed->dictionary();
    return {};
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key)
{
    std::string note;
    std::optional<Value> result;
    {
        std::lock_guard lock(mutex_);
        note = loadIfNeeded();
        if (auto it = values_.find(key); it != values_.end())
            result = it->second;
    }
    if (!note.empty())
        DIAG("%@", note);
    return result;
}

void UserDefaults::store(const std::string& key, std::optional<Value> value)
{
    std::string note;
    {
        std::lock_guard lock(mutex_);
        note = loadIfNeeded();
        if (value)
            values_[key] = std::move(*value);
        else
            values_.erase(key);
    }
    if (!note.empty())
        DIAG("%@", note);
}

bool UserDefaults::boolForKey(const std::string& key)
{
    auto v = objectForKey(key);
    return v && v->boolValue();
}

std::int64_t UserDefaults::integerForKey(const std::string& key)
{
    auto v = objectForKey(key);
    return v ? v->intValue() : 0;
}

double UserDefaults::doubleForKey(const std::string& key)
{
    auto v = objectForKey(key);
    return v ? v->doubleValue() : 0.0;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key)
{
    auto v = objectForKey(key);
    return v ? v->string() : std::nullopt;
}

void UserDefaults::setBool(const std::string& key, bool value) { store(key, Value(value)); }
void UserDefaults::setInteger(const std::string& key, std::int64_t value) { store(key, Value(value)); }
void UserDefaults::setDouble(const std::string& key, double value) { store(key, Value(value)); }
void UserDefaults::setString(const std::string& key, const std::string& value) { store(key, Value(value)); }
void UserDefaults::removeObject(const std::string& key) { store(key, std::nullopt); }

void UserDefaults::setObject(const std::string& key, const Value& value)
{
    if (value.isNull()) {
        store(key, std::nullopt);
        return;
    }
    if (holdsObject(value)) {
        DIAG("Refusing to store an object reference under %@: it cannot be saved", key);
        return;
    }
    store(key, value);
}

bool UserDefaults::synchronize()
{
    std::string note;
    std::string path;
    bool ok = false;
    int error = 0;
    {
        // The write stays under the lock so two synchronizes cannot land in
        // the wrong order and leave the older values on disk.
        std::lock_guard lock(mutex_);
        note = loadIfNeeded();
        path = path_;
        if (generation_ != Sandbox::generation()) {
            error = EIO;   // the saved values could not be read: writing now would lose them
            ok = false;
        } else {
        std::string text = toJson(Value(values_), true, true);
        std::string folder = path.substr(0, path.rfind('/'));
        ok = Files::createDirectory(folder) && Files::writeFileAtomically(path, text);
        error = errno;
        }
    }
    if (!note.empty())
        DIAG("%@", note);
    if (!ok)
        DIAG("Could not save user defaults to %@: %s", path, std::strerror(error));
    return ok;
}

} // namespace foundation
