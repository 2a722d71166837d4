/*
 * Keeps a list of observer entries, each tied to a weak owner, an optional name and sender filter,
 * and a shared handler, and delivers posts synchronously. post copies the matching entries under
 * the mutex, then calls the handlers with the lock released, so handlers may post, add or remove
 * observers. Each entry has a shared registered flag, so a removal during a delivery also stops
 * later calls from the same copy. Entries whose owner has expired are dropped when a post reaches
 * them.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>

namespace foundation {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: other threads may still post while the process ends.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

void NotificationCenter::addObserver(std::weak_ptr<const void> owner, const std::string& name, Handler handler,
                                     const Object* sender)
{
    // An owner that is already gone, or an empty handler, registers nothing. The owner's raw
    // address is kept as ownerKey, so removeObserver matches by address without locking the weak
    // pointer.
    auto locked = owner.lock();
    if (!locked || !handler)
        return;
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{nextId_++, owner, locked.get(), name, sender,
                             std::make_shared<Handler>(std::move(handler)), std::make_shared<std::atomic<bool>>(true)});
}

std::shared_ptr<ObserverToken> NotificationCenter::observe(const std::string& name, Handler handler,
                                                           const Object* sender)
{
    auto token = std::make_shared<ObserverToken>();
    // The token converts to a weak owner. The returned pointer is the only strong reference, so
    // dropping it expires the entry.
    addObserver(token, name, std::move(handler), sender);
    return token;
}

void NotificationCenter::removeObserver(const void* owner)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) {
        if (e.ownerKey != owner)
            return false;
        *e.registered = false;
        return true;
    });
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) {
        if (e.ownerKey != owner || e.name != name)
            return false;
        *e.registered = false;
        return true;
    });
}

void NotificationCenter::dropEntry(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<Entry> snapshot;
    {
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_) {
            if (!e.name.empty() && e.name != notification.name)
                continue;
            if (e.sender && e.sender != notification.object.get())
                continue;
            snapshot.push_back(e);
        }
    }
    for (const Entry& e : snapshot) {
        if (!*e.registered)
            continue;   // removed by an earlier observer of this post
        // The locked owner stays alive for the whole handler call; an expired owner gets its entry
        // removed by id instead.
        auto owner = e.owner.lock();
        if (!owner) {
            dropEntry(e.id);
            continue;
        }
        (*e.handler)(notification);
    }
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<Object> object, Dictionary userInfo)
{
    post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::postOnMainThreadAndWait(const Notification& notification)
{
    dispatchSyncMain([&] { post(notification); });
}

std::size_t NotificationCenter::observerCount(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    // Entries whose owner died, but which no post has reached yet, are not counted.
    return std::count_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.name == name && !e.owner.expired(); });
}

void NotificationCenter::removeAllObservers()
{
    std::lock_guard lock(mutex_);
    for (Entry& e : entries_)
        *e.registered = false;
    entries_.clear();
}

} // namespace foundation
