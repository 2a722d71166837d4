#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class User;
namespace ui {
class Image;
}

// The app-wide state of one run: the signed-in user, the downloads under way
// and the markers the class screen's tables read, the class whose music is
// loaded, the player's cover image and the last location. Main thread only.
class ZVAppData {
public:
    ZVAppData();

    std::shared_ptr<User> activeUser() const { return activeUser_; }
    void setActiveUser(std::shared_ptr<User> user) { activeUser_ = std::move(user); }

    // Where the signed-in user's id is kept between runs (user defaults), so
    // that a start with a stored token knows whose it is before, or without,
    // the server answering.
    static constexpr const char* kActiveUserIdKey = "com.pranvel.zelvo.activeUserId";
    // A user the API client signed in: the active user, remembered by id.
    void signedIn(std::shared_ptr<User> user);
    // Without an active user: the remembered one from the object store.
    // True when there is an active user afterwards.
    bool restoreActiveUser();
    // Signed out: no active user, nobody remembered.
    void signedOut();

    std::optional<foundation::Date> loggedInDate() const { return loggedInDate_; }
    void setLoggedInDate(std::optional<foundation::Date> date) { loggedInDate_ = date; }

    std::shared_ptr<ui::Image> coverPageImage() const { return coverPageImage_; }
    void setCoverPageImage(std::shared_ptr<ui::Image> image) { coverPageImage_ = std::move(image); }

    // Class id (decimal text) -> what the sync of that class collected.
    foundation::Dictionary& classesDownloading() { return classesDownloading_; }

    float latitude() const { return latitude_; }
    void setLatitude(float v) { latitude_ = v; }
    float longitude() const { return longitude_; }
    void setLongitude(float v) { longitude_ = v; }

    bool progressbarInSequence() const { return progressbarInSequence_; }
    void setProgressbarInSequence(bool v) { progressbarInSequence_ = v; }
    bool progressbarInPlaylist() const { return progressbarInPlaylist_; }
    void setProgressbarInPlaylist(bool v) { progressbarInPlaylist_ = v; }
    // Row of the table whose progress bar shows; -1 for none.
    int progressbarInRow() const { return progressbarInRow_; }
    void setProgressbarInRow(int v) { progressbarInRow_ = v; }
    // -1 for none.
    int presentlyDownloadingClassId() const { return presentlyDownloadingClassId_; }
    void setPresentlyDownloadingClassId(int v) { presentlyDownloadingClassId_ = v; }
    // -1 for none.
    int presentlyPlayingClassId() const { return presentlyPlayingClassId_; }
    void setPresentlyPlayingClassId(int v) { presentlyPlayingClassId_ = v; }

    // Ids (decimal text) of the classes whose sync is under way.
    std::vector<std::string>& downloadingClasses() { return downloadingClasses_; }

private:
    std::shared_ptr<User> activeUser_;
    std::optional<foundation::Date> loggedInDate_;
    std::shared_ptr<ui::Image> coverPageImage_;
    foundation::Dictionary classesDownloading_;
    float latitude_ = 0;
    float longitude_ = 0;
    bool progressbarInSequence_ = false;
    bool progressbarInPlaylist_ = false;
    int progressbarInRow_ = -1;
    int presentlyDownloadingClassId_ = -1;
    int presentlyPlayingClassId_ = -1;
    std::vector<std::string> downloadingClasses_;
};
