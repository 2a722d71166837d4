#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <memory>
#include <string>

// The way the app posts its own notifications: on the main thread, with the
// caller waiting until every observer ran (at once when already on main).
struct NotificationCenterMainThread {
    static void postNotificationOnMainThread(const foundation::Notification& notification,
                                             foundation::NotificationCenter& center
                                             = foundation::NotificationCenter::defaultCenter());
    static void postNotificationOnMainThreadName(const std::string& name, std::shared_ptr<foundation::Object> object,
                                                 foundation::NotificationCenter& center
                                                 = foundation::NotificationCenter::defaultCenter());
    static void postNotificationOnMainThreadName(const std::string& name, std::shared_ptr<foundation::Object> object,
                                                 const foundation::Dictionary& userInfo,
                                                 foundation::NotificationCenter& center
                                                 = foundation::NotificationCenter::defaultCenter());
};
