/*
 * Wires the content screens into app-wide hooks at start-up: each statement hands a factory or
 * lambda to a registry or static setter owned by another type. Those types can then make the
 * releases, class, audio-player and tutorial screens, and run content's part of sign-out and
 * start-up repair, without including content code. Nothing runs here beyond the assignments; each
 * lambda runs later, when its owner calls it. registerContentScreens must therefore run before any
 * of those owners first asks for its hook, or that hook is not set yet.
 */
#include "content/ZVContentScreens.h"

#include "app/ALNavigationController.h"
#include "app/NotificationCenterMainThread.h"
#include "app/ZVNotifications.h"
#include "app/api/ZVClass.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVMusicPlayer.h"
#include "app/ZVPageSupport.h"
#include "app/ZVRootViewController.h"
#include "app/ZVScreens.h"
#include "app/ZVSignOutCleanup.h"
#include "app/ZVStartUpRepair.h"
#include "content/PVTutorialViewController.h"
#include "content/ZVClassViewController.h"
#include "content/ZVReleasesListViewController.h"
#include "content/ZVReleasesViewController.h"
#include "content/playback/ZVAudioPlayerViewController.h"
#include "content/sync/ZVClassSync.h"
#include "content/sync/ZVDownloadRepair.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Button.h"

void registerContentScreens()
{
    // Each call of this factory makes a fresh releases controller, one for every stack that starts
    // with it.
    ZVScreens::registered().releases = [] { return ui::makeController<ZVReleasesViewController>(); };
    // The music player builds its view controller through this factory, so the playback screen
    // type stays inside content.
    ZVMusicPlayer::setFactory([] { return ui::makeController<ZVAudioPlayerViewController>(); });
    // A tapped class opens its screen on the stack shown now.
    ZVReleasesListViewController::setClassOpener([](const std::shared_ptr<ZVClass>& cls) {
        // With no current stack the tap does nothing, rather than making a screen with nowhere to
        // go.
        auto navigation = zvpage::rootStack(zvpage::Stack::Current);
        if (!navigation)
            return;
        auto screen = ui::makeController<ZVClassViewController>();
        screen->setSelectedClass(cls);
        screen->setup();
        navigation->pushViewController(screen, true);
    });
    // The coach marks, once per installation (the screens keep the flags).
    ZVReleasesViewController::setTutorialPresenter([](ZVReleasesViewController& screen) {
        auto tutorial = ui::makeController<PVTutorialViewController>();
        // The screen is handed the tutorial before its targets are set; the lambda's own reference
        // ends when it returns.
        screen.setTutorialViewController(tutorial);
        PVTutorialViewController::Targets targets;
        targets.menuButton = screen.menuButton();
        targets.otherTab = screen.lblSecondTab();
        targets.tabIndicator = screen.tabSelectionIndicatorView();
        tutorial->setTargets(std::move(targets));
        tutorial->showReleasesTutorial();
    });
    ZVClassViewController::setTutorialPresenter([](ZVClassViewController& screen) {
        auto tutorial = ui::makeController<PVTutorialViewController>();
        screen.setTutorialViewController(tutorial);
        PVTutorialViewController::Targets targets;
        if (auto table = screen.sequenceTableView())
            targets.firstSequenceRow = table->cellForRowAtIndexPath({0, 0});
        // A class with a sync button points both marks at it and its sync glyph; without one, the
        // start button and the music glyph take their place, so button and glyph always match.
        targets.syncButton = screen.btnSyncClass() ? screen.btnSyncClass() : screen.btnStartClass();
        targets.syncGlyph = screen.btnSyncClass() ? std::shared_ptr<ui::View>(screen.lblSyncImage())
                                                  : std::shared_ptr<ui::View>(screen.lblMusicImage());
        targets.videoButton = screen.btnWatchVideo();
        targets.videoGlyph = screen.lblVideoImage();
        tutorial->setTargets(std::move(targets));
        tutorial->showChoreographyTutorial();
    });
    // Signing out stops the music and ends every download and sync before
    // the files go.
    ZVSignOutCleanup::registered().stopMusic = [] {
        auto player = ZVAppDelegate::getAudioPlayer();
        if (!player)
            return;
        // Playback stops first, then the playlist is dropped and each part of the player UI
        // hidden, so nothing plays from a list whose files are about to go.
        player->stop(true);
        player->dropPlaylist();
        player->hideMusicPlaylist();
        player->hideMusicPlayer();
        player->hideDock();
    };
    ZVSignOutCleanup::registered().cancelDownloads = [] { ZVClassSync::cancelAll(); };
    // A class that lost a file it names shows "Sync Class" again at once,
    // wherever it shows.
    ZVClass::setDownloadsRevokedHandler([](const std::vector<std::int64_t>& classIds) {
        // One notice per class id, carrying the id as a decimal string under "context" so each
        // observer can match its own class; id 42 posts context "42". An empty list posts none of
        // these but still the refresh.
        for (const auto id : classIds) {
            foundation::Dictionary info;
            info["context"] = foundation::Value(std::to_string(id));
            NotificationCenterMainThread::postNotificationOnMainThreadName(kZVClassDownloadRevoked, nullptr, info);
        }
        // One refresh after all the per-class notices asks the releases table to redraw once.
        NotificationCenterMainThread::postNotificationOnMainThreadName(kReleasesWillRefreshTable, nullptr);
    });
    // Start-up puts right what a sync that never ended left behind.
    ZVStartUpRepair::registered().repairDownloads = [] { ZVDownloadRepair::repairDownloadsAtStart(); };
}
