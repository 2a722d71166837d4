/*
 * Builds a notification from a name, an object and optional user info, then hands it to the given
 * centre's main-thread post that waits for delivery.
 */
#include "app/NotificationCenterMainThread.h"

void NotificationCenterMainThread::postNotificationOnMainThread(const foundation::Notification& notification,
                                                                foundation::NotificationCenter& center)
{
    // The caller resumes only after every observer ran, so any state the observers change is
    // visible as soon as this returns.
    center.postOnMainThreadAndWait(notification);
}

void NotificationCenterMainThread::postNotificationOnMainThreadName(const std::string& name,
                                                                    std::shared_ptr<foundation::Object> object,
                                                                    foundation::NotificationCenter& center)
{
    // The empty braces give a notification without user info.
    postNotificationOnMainThread(foundation::Notification{name, std::move(object), {}}, center);
}

void NotificationCenterMainThread::postNotificationOnMainThreadName(const std::string& name,
                                                                    std::shared_ptr<foundation::Object> object,
                                                                    const foundation::Dictionary& userInfo,
                                                                    foundation::NotificationCenter& center)
{
    postNotificationOnMainThread(foundation::Notification{name, std::move(object), userInfo}, center);
}
