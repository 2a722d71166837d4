#pragma once

#include "platform/foundation/Value.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace foundation {

struct Notification {
    std::string name;
    std::shared_ptr<Object> object;   // the sender, may be none
    Dictionary userInfo;
};

// Keeps an observer registered while it lives; dropping it removes the observer.
class ObserverToken {
public:
    virtual ~ObserverToken() = default;
};

// Synchronous notifications: `post` delivers on the posting thread, in
// registration order, to the observers registered when the post began. An
// observer lives as long as its owner: once the owner is gone it is skipped
// and dropped. Observers may post and register from inside a delivery.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // `name` empty = every name; `sender` null = any sender, else only posts
    // whose object is that sender.
    void addObserver(std::weak_ptr<const void> owner, const std::string& name, Handler handler,
                     const Object* sender = nullptr);
    // The token is the owner: the observer lives until the token is dropped.
    [[nodiscard]] std::shared_ptr<ObserverToken> observe(const std::string& name, Handler handler,
                                                         const Object* sender = nullptr);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const std::string& name);

    void post(const Notification& notification);
    void post(const std::string& name, std::shared_ptr<Object> object = nullptr, Dictionary userInfo = {});

    // Posts on the main thread and returns once every observer ran: at once
    // when called on the main thread, else the caller blocks until the main
    // run loop delivered it.
    void postOnMainThreadAndWait(const Notification& notification);

    // Live observers for a name (tests).
    std::size_t observerCount(const std::string& name) const;
    // Forget every observer (tests between cases).
    void removeAllObservers();

private:
    struct Entry {
        std::uint64_t id;
        std::weak_ptr<const void> owner;
        const void* ownerKey;
        std::string name;
        const Object* sender;
        std::shared_ptr<Handler> handler;
        std::shared_ptr<std::atomic<bool>> registered;
    };
    void dropEntry(std::uint64_t id);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

} // namespace foundation
