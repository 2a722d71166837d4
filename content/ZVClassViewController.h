#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ZVClass;
class ZVClassSync;
namespace foundation {
class Timer;
}
namespace ui {
class Button;
struct Color;
class Image;
class ImageView;
class Label;
class ProgressView;
class TapGestureRecognizer;
class View;
} // namespace ui

// One class: the header with its artwork, name, summary and action buttons
// ("Watch Video", and "Start Class" or "Sync Class"), the "Sequence Plan" and
// "Playlist" tabs over their tables, the options menu that slides up from the
// bottom, and the loading overlay while the class's details are fetched.
// A class list makes it, sends `setSelectedClass` and then `setup`, and
// pushes it on the releases stack.
//
// The screen also runs the sync of its class: "Sync Class" checks the free
// space and hands the class to `ZVClassSync`; the relayed download
// notifications move the progress bar and the tabs; the end of the sync turns
// the button into "Start Class" (or gives "Sync Class" back); a network change
// cancels the downloads.
class ZVClassViewController : public ui::ViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
public:
    static constexpr int kWatchVideoTag = 4401;
    static constexpr int kStartClassTag = 4402;
    static constexpr const char* kTutorialShownKey = "com.pranvel.zelvo.choreographyTutorialShown";
    static constexpr double kRowHeight = 50;

    // Starts the class screen's coach marks: content's registration installs
    // the coach-mark overlay; without a presenter starting them is only logged.
    using TutorialPresenter = std::function<void(ZVClassViewController&)>;
    static void setTutorialPresenter(TutorialPresenter presenter);
    // The coach marks the presenter started over this screen, kept by it.
    const std::shared_ptr<ui::ViewController>& tutorialViewController() const { return tutorialViewController_; }
    void setTutorialViewController(std::shared_ptr<ui::ViewController> tutorial)
    {
        tutorialViewController_ = std::move(tutorial);
    }

    void init() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    const std::shared_ptr<ZVClass>& selectedClass() const { return selectedClass_; }
    void setSelectedClass(std::shared_ptr<ZVClass> cls);
    void setFramesForSelectedClass(const std::shared_ptr<ZVClass>& cls);
    void setup();

    // --- action area ---
    // A class shows "Watch Video" when its first sequence has a video URL.
    static bool shouldShowVideoButtonForClass(const std::shared_ptr<ZVClass>& cls);
    ui::Rect rectForActionWithVideo(bool video) const;
    ui::Rect rectForActionWithVideo() const;
    ui::Rect rectForActionWithoutVideo() const;
    ui::Rect rectForSyncLabel() const;
    ui::Rect rectForMusicLabel() const;
    ui::Rect rectForSyncImage() const;
    static std::shared_ptr<ui::Image> imageWithColor(const ui::Color& color);
    // The size in points the class's artwork is decoded for: the whole
    // window, which covers the header it fills and the music player's
    // background it becomes (a larger picture is never kept whole).
    static std::pair<double, double> artworkDrawnSize();

    // --- details, overlay, coach marks ---
    // Shows the action controls again and makes the two tables once.
    void loadClassDetails();
    void showLoadingOverlay();
    void hideLoadingOverlay();
    void showFirstTimeHelp();
    // "%d Sequences | %d Tracks %02d:%02d" (minutes not wrapped into hours).
    static std::string summaryText(const ZVClass& cls);

    // --- tabs and menu ---
    void setTabSelectionIndicator();
    void tappedTab(int index);
    void createMenuView();
    void showClassOptions();
    void dismissMenu();
    void showClassDescription();
    void pop();

    // --- class actions ---
    // Plays at once on Wi-Fi, else after the user agreed.
    void watchVideo(ui::Button& sender);
    // The video player from the class's first sequence with a video.
    void playVideo();
    // Stops the music and, unless the class is syncing, asks the platform to
    // record the class as not downloaded; once it agreed (200), the class's
    // files and its record go and the screen pops. Anything else leaves all
    // as it was.
    void removeClass();
    // Empties the class's download folder (the folder stays). Symbolic links
    // are removed, never followed.
    void deleteAssets();
    static void deleteAssets(int classId);
    // Whether a sync of the class is under way (its files are being written).
    static bool isSyncing(int classId);
    void shareClassInFacebook();
    // The share sheet with the text, the class's link and, once fetched, its
    // artwork (http and https only).
    void shareToFacebook();
    // "http://<public web host>/#release/view/<id>"; nothing when the
    // configuration names no usable host.
    static std::optional<std::string> classLink(int classId);
    static constexpr const char* kPublicWebHostSetting = "public_web_host";
    static constexpr const char* kShareText = "Check out the class from Zelvo";
    static constexpr const char* kRemovalOverlayText = "Please Wait..";
    // The alert of a class whose details could not be fetched.
    static constexpr const char* kDetailsFailedTitle = "Class not loaded";
    static constexpr const char* kDetailsFailedMessage
        = "This class could not be loaded. Please check your connection and try again.";
    // The alert of a class shown from the store whose fresh details could
    // not be fetched.
    static constexpr const char* kDetailsNotRefreshedTitle = "Class not updated";
    static constexpr const char* kDetailsNotRefreshedMessage
        = "The latest version of this class could not be loaded, so it shows what this device holds. Please check "
          "your connection and try again.";
    // The alert of "Start Class" for a class without music.
    static constexpr const char* kNoMusicTitle = "No music";
    static constexpr const char* kNoMusicMessage = "This class has no music to play.";

    // --- sync ---
    // Free megabytes of the Documents volume (0 when unknown).
    static float getFreeDiskspace();
    // The bytes a sync of the class needs: the playlist's size and every
    // photo at the mean size of the photos held (ZVDiskSpace::bytesToSync).
    static std::uint64_t bytesNeededToSync(const ZVClass& cls);
    void downloadTracks(ui::Button& sender);
    void startTimer();
    void resetTimer(bool finished);
    void handleDownloadExceptions();
    void resetApiCallCount() { calledAPICount_ = 0; }
    void alertUserOfNetworkStateChange(const foundation::Notification& notification);
    void resetDownload();
    void downloadStarted(const foundation::Notification& notification);
    void downloadProgress(const foundation::Notification& notification);
    void downloadFinished(const foundation::Notification& notification);
    // The sync of this class ended: "Start Class" when every file arrived,
    // "Sync Class" again otherwise.
    void syncEnded(const foundation::Notification& notification);
    // The class lost a file it names (another class's sync or removal, a
    // moved file): "Sync Class" again, and the rows dimmed.
    void downloadRevoked(const foundation::Notification& notification);
    void startClass(ui::Button& sender);

    // --- tables ---
    int numberOfSections(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView& table, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<ui::IndexPath> willSelectRow(ui::TableView&, const ui::IndexPath& indexPath) override
    {
        return indexPath;
    }
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    // "%02d:%02d" of whole seconds, minutes not wrapped into hours.
    static std::string minutesAndSeconds(int seconds);

    // --- what the screen shows (tests and the driver read these) ---
    int selectedTabIndex() const { return selectedTabIndex_; }
    bool menuShowing() const { return menuShowing_; }
    bool playlistDownloading() const { return playlistDownloading_; }
    bool showPlaylistWhenDownloading() const { return showPlaylistWhenDownloading_; }
    int downloadTime() const { return downloadTime_; }
    const std::shared_ptr<foundation::Timer>& timer() const { return timer_; }
    const std::shared_ptr<ui::View>& vwHeader() const { return vwHeader_; }
    const std::shared_ptr<ui::TableView>& sequenceTableView() const { return sequenceTableView_; }
    const std::shared_ptr<ui::TableView>& playListTableView() const { return playListTableView_; }
    const std::shared_ptr<ui::View>& loadingView() const { return loadingView_; }
    const std::shared_ptr<ui::Button>& btnSyncClass() const { return btnSyncClass_; }
    const std::shared_ptr<ui::Button>& btnStartClass() const { return btnStartClass_; }
    const std::shared_ptr<ui::Button>& btnWatchVideo() const { return btnWatchVideo_; }
    const std::shared_ptr<ui::Label>& lblSyncImage() const { return lblSyncImage_; }
    const std::shared_ptr<ui::Label>& lblMusicImage() const { return lblMusicImage_; }
    const std::shared_ptr<ui::Label>& lblVideoImage() const { return lblVideoImage_; }
    const std::shared_ptr<ui::Label>& lblClassSequences() const { return lblClassSequences_; }
    const std::shared_ptr<ui::ImageView>& syncImage() const { return syncImage_; }
    const std::shared_ptr<ui::ProgressView>& progressBar() const { return progressBar_; }
    const std::shared_ptr<ui::View>& menuView() const { return menuView_; }
    const std::shared_ptr<ui::View>& tabSelectionIndicatorView() const { return tabSelectionIndicatorView_; }
    const std::vector<std::shared_ptr<ui::Label>>& tabLabels() const { return tabLabels_; }

private:
    bool isDownloadingHere() const;
    int classIdValue() const;
    // Whether a relayed notification is about this screen's class.
    bool isForThisClass(const foundation::Notification& notification) const;
    void makeHeaderControls();
    void makeActionControls();
    // Swaps "Start Class" and "Sync Class" when the class's state changed.
    void refreshActionControls();
    // Whether opening the class fetches its details.
    static bool needsDetails(const ZVClass& cls);
    void showSyncingLook();
    void showSyncClassLook();
    void showStartClass();
    void makeTabBar();
    std::shared_ptr<ui::TableView> makeTable();
    std::shared_ptr<ui::ProgressView> makeProgressBar() const;
    void selectPlaylistWhileDownloading();
    bool isOnTop();

    std::shared_ptr<ZVClass> selectedClass_;
    std::shared_ptr<ui::Label> lblClassSequences_;
    std::vector<std::shared_ptr<ui::Label>> tabLabels_;
    std::shared_ptr<ui::View> tabSelectionIndicatorView_;
    int selectedTabIndex_ = 0;
    int calledAPICount_ = 0;
    int downloadTime_ = 0;
    std::shared_ptr<ui::View> vwHeader_;
    std::shared_ptr<ui::TableView> sequenceTableView_;
    std::shared_ptr<ui::TableView> playListTableView_;
    std::shared_ptr<ui::View> loadingView_;
    std::shared_ptr<ui::Button> btnSyncClass_;
    std::shared_ptr<ui::Button> btnStartClass_;
    std::shared_ptr<ui::Button> btnWatchVideo_;
    std::shared_ptr<ui::Label> lblSyncImage_;
    std::shared_ptr<foundation::Timer> timer_;
    std::shared_ptr<ui::ImageView> syncImage_;
    std::shared_ptr<ui::Label> lblVideoImage_;
    std::shared_ptr<ui::ProgressView> progressBar_;
    std::shared_ptr<ui::View> menuView_;
    bool menuShowing_ = false;
    bool playlistDownloading_ = false;
    bool showPlaylistWhenDownloading_ = true;
    std::shared_ptr<ui::Label> lblMusicImage_;

    std::shared_ptr<ui::ImageView> artworkView_;
    std::shared_ptr<ui::View> tabBar_;
    std::shared_ptr<ui::Button> backButton_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> optionsButton_;
    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::ViewController> tutorialViewController_;
};
