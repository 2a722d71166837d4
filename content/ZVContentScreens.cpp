#include "content/ZVContentScreens.h"

#include "app/ALNavigationController.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVMusicPlayer.h"
#include "app/ZVRootViewController.h"
#include "app/ZVScreens.h"
#include "content/ZVClassViewController.h"
#include "content/ZVReleasesListViewController.h"
#include "content/ZVReleasesViewController.h"
#include "content/playback/ZVAudioPlayerViewController.h"

void registerContentScreens()
{
    ZVScreens::registered().releases = [] { return ui::makeController<ZVReleasesViewController>(); };
    ZVMusicPlayer::setFactory([] { return ui::makeController<ZVAudioPlayerViewController>(); });
    // A tapped class opens its screen on the stack shown now.
    ZVReleasesListViewController::setClassOpener([](const std::shared_ptr<ZVClass>& cls) {
        auto delegate = ZVAppDelegate::current();
        auto root = delegate ? delegate->viewController() : nullptr;
        auto navigation = root ? root->currentNavigationController() : nullptr;
        if (!navigation)
            return;
        auto screen = ui::makeController<ZVClassViewController>();
        screen->setSelectedClass(cls);
        screen->setup();
        navigation->pushViewController(screen, true);
    });
}
