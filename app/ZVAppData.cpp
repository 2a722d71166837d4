/*
 * Keeps the active user in memory and its id in user defaults, so sign-in, sign-out and a later
 * restore agree on who is signed in.
 */
#include "app/ZVAppData.h"

#include "app/api/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"

ZVAppData::ZVAppData() : coverPageImage_(ui::Image::imageNamed("gradient.png")) {}

void ZVAppData::signedIn(std::shared_ptr<User> user)
{
    activeUser_ = std::move(user);
    auto& defaults = foundation::UserDefaults::standard();
    // A null user, or one without an id, clears the stored key instead of leaving an old id
    // behind.
    if (auto id = activeUser_ ? activeUser_->userId() : std::nullopt)
        defaults.setInteger(kActiveUserIdKey, *id);
    else
        defaults.removeObject(kActiveUserIdKey);
    defaults.synchronize();
}

bool ZVAppData::restoreActiveUser()
{
    if (activeUser_)
        return true;
    auto remembered = foundation::UserDefaults::standard().objectForKey(kActiveUserIdKey);
    // A missing or non-numeric stored value means there is nobody to restore.
    if (!remembered || !remembered->isNumber())
        return false;
    auto found = User::whereFormat("userId == %d", remembered->intValue());
    if (!found || found->empty())
        return false;
    activeUser_ = found->front();
    return true;
}

void ZVAppData::signedOut()
{
    activeUser_.reset();
    auto& defaults = foundation::UserDefaults::standard();
    defaults.removeObject(kActiveUserIdKey);
    defaults.synchronize();
}
