/*
 * Tests the class screen's removal and sharing actions against the test server and the real file
 * system. SetUp loads the catalog, takes the stored class and sets the public web host that share
 * links are built from. The removal tests lay out the class's download folder with a photo, a
 * track and a link to a folder outside it, then tap "Remove from mobile". They check the status
 * request, the store, the files, the player and the navigation stack. The share tests inspect the
 * ShareSheet the screen presents and the artwork that reaches it.
 */
#include "content/playback/ZVAudioPlayerViewController.h"
#include "platform/media/AudioPlayer.h"
#include "tests/content/ClassScreenTest.h"

#include "app/ZVUtility.h"
#include "app/api/ZVClass.h"
#include "app/services/OXConfigService.h"
#include "content/ZVImageDownloader.h"
#include "platform/foundation/Files.h"
#include "platform/services/ShareSheet.h"
#include "platform/ui/Image.h"
#include "platform/ui/UIDriver.h"
#include "tests/support/Files.h"
#include "tests/support/ShareRecorder.h"

#include <unistd.h>

namespace {

// A class with files in its download folder, as a sync leaves it, plus a
// link to a file outside the app that a removal must not follow.
struct ClassFiles {
    // folder is the class's download folder; outside is a file reached only through the
    // Photos/link symlink, and it must survive every removal.
    std::string folder;
    std::string outside;

    // True only while both laid-out files still exist.
    bool present() const
    {
        return foundation::Files::exists(folder + "/Photos/photo") && foundation::Files::exists(folder + "/Tracks/track");
    }
};

} // namespace

class ClassActionsTest : public ClassScreenTest {
protected:
    // fetchCatalog must run before storedClass, which reads a class that the catalog load stored.
    void SetUp() override
    {
        ClassScreenTest::SetUp();
        fetchCatalog();
        cls = storedClass();
        ASSERT_TRUE(cls);
        classId = static_cast<int>(*cls->classId());
        // Without this host, classLink has nothing to build from; the share tests change it case
        // by case.
        OXConfigService::shared().model()->settings[ZVClassViewController::kPublicWebHostSetting]
            = foundation::Value("www.zelvo.example");
    }

    // Starts from an empty folder so files from an earlier case don't count. It writes one file
    // under Photos and one under Tracks, then points Photos/link at a scratch folder holding
    // "keep", so a removal that followed links would delete it.
    ClassFiles layOutFiles()
    {
        ClassFiles files;
        files.folder = ZVUtility::absolutePathForRelease(classId);
        foundation::Files::removeRecursively(files.folder);
        EXPECT_TRUE(foundation::Files::createDirectory(files.folder + "/Photos"));
        EXPECT_TRUE(foundation::Files::createDirectory(files.folder + "/Tracks"));
        EXPECT_TRUE(foundation::Files::writeFileAtomically(files.folder + "/Photos/photo", "jpeg"));
        EXPECT_TRUE(foundation::Files::writeFileAtomically(files.folder + "/Tracks/track", "mp3"));
        const std::string elsewhere = scratchFolder("zelvo-outside");
        files.outside = elsewhere + "/keep";
        EXPECT_TRUE(foundation::Files::writeFileAtomically(files.outside, "not the app's"));
        // symlink returns 0 on success.
        EXPECT_EQ(::symlink(elsewhere.c_str(), (files.folder + "/Photos/link").c_str()), 0);
        return files;
    }

    // True while any view shows the removal overlay's text.
    bool overlayShown(ui::UIDriver& driver) const
    {
        return !driver.viewsShowingText(ZVClassViewController::kRemovalOverlayText).empty();
    }

    // "Remove from mobile" through the options menu.
    void tapRemove(ui::UIDriver& driver, ZVClassViewController& screen)
    {
        // Moving the clock on by 0.4 s before tapping lets the menu's entries come on show.
        screen.showClassOptions();
        advance(0.4);
        ASSERT_TRUE(driver.tapText("Remove from mobile"));
    }

    std::shared_ptr<ZVClass> cls;
    int classId = 0;
};

// A class being synced is neither reported nor removed. Only a 200 removes the files and the
// record and pops the screen; a 204 or a dropped connection asks the platform but keeps
// everything.
TEST_F(ClassActionsTest, RemovalDeletesFilesAndRecordOnlyWhenThePlatformAgreed)
{
    struct Case {
        const char* name;
        bool syncing;
        int status;    // the platform's answer; 0: the connection drops
        bool asked;    // the platform was told
        bool removed;  // files and record gone, screen popped
    } cases[] = {
        {"syncing", true, 200, false, false},
        {"200", false, 200, true, true},
        {"204", false, 204, true, false},
        {"transport failure", false, 0, true, false},
    };
    const std::string statusPath = "/m/zv/releases/" + std::to_string(classId) + "/status";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server().resetHooks();
        server().clearRequests();
        // The answer is held, so the overlay can be seen while it is awaited.
        server().hookHold(statusPath, 1);
        // A dropped connection or a non-200 status is added on top of the hold; a 200 is the
        // server's own answer.
        if (c.status == 0)
            server().hookDrop(statusPath);
        else if (c.status != 200)
            server().hookStatus(statusPath, c.status, "");
        // downloadingClasses holds ids as strings; the syncing case puts this class in it, and
        // that must keep the request from being sent.
        auto& syncing = ZVAppDelegate::getAppData()->downloadingClasses();
        syncing.clear();
        if (c.syncing)
            syncing.push_back(std::to_string(classId));
        // Set to this class so the test can see it reset to -1 after a removal.
        ZVAppDelegate::getAppData()->setPresentlyPlayingClassId(classId);
        const auto files = layOutFiles();
        cls->setDownloaded(true);
        cls->save();

        auto screen = open(cls);
        // The class's music is loaded in the player.
        auto player = ZVAudioPlayerViewController::shared();
        ASSERT_TRUE(player);
        player->setSelectedClass(cls);
        player->changePlaylist(cls->tracks(), 0);
        ASSERT_EQ(player->loadedClassId(), cls->classId());
        ui::UIDriver driver(window);
        logLines.clear();
        tapRemove(driver, *screen);
        EXPECT_FALSE(player->player() && player->player()->isPlaying()) << "the music stops in every case";
        // The overlay is on show while the held answer is awaited, and only when the platform was
        // asked.
        EXPECT_EQ(overlayShown(driver), c.asked);
        // Releasing the held answer lets the removal finish, and the overlay must then go away.
        server().releaseHeld();
        ASSERT_TRUE(runUntil([&] { return !overlayShown(driver); }));
        advance(0.5);
        settle();
        EXPECT_FALSE(screen->menuShowing());

        const auto requests = server().requestsTo(statusPath);
        // A connection that drops before answering may be tried once more by the transport.
        if (c.status == 0)
            ASSERT_GE(requests.size(), 1u);
        else
            ASSERT_EQ(requests.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(requests.front().method, "PUT");
            EXPECT_EQ(requests.front().query, "downloaded=false");
        }
        const bool stored = !ZVClass::whereFormat("classId = %d", classId).value_or(ZVClass::Objects{}).empty();
        EXPECT_EQ(stored, !c.removed);
        EXPECT_EQ(files.present(), !c.removed);
        // Removal empties the class folder but leaves the folder itself in place.
        EXPECT_TRUE(foundation::Files::isDirectory(files.folder)) << "the class folder itself stays";
        EXPECT_TRUE(foundation::Files::exists(files.outside)) << "the link was not followed";
        EXPECT_EQ(navigation->viewControllers().back() == screen, !c.removed) << "popped after a removal";
        EXPECT_EQ(ZVAppDelegate::getAppData()->presentlyPlayingClassId(), c.removed ? -1 : classId);
        EXPECT_EQ(player->loadedClassId().has_value(), !c.removed) << "a removed class's playlist is dropped";
        // Clears the player so the next case starts without this class's playlist.
        player->dropPlaylist();

        // After a removal the catalog is fetched again and cls is replaced, since later cases need
        // a stored record. Otherwise the screen is popped by hand to restore the navigation stack.
        syncing.clear();
        if (c.removed) {
            // The list brings the class back as a new record that is not downloaded.
            fetchCatalog();
            const auto again = ZVClass::whereFormat("classId = %d", classId).value_or(ZVClass::Objects{});
            ASSERT_EQ(again.size(), 1u);
            cls = again.front();
            EXPECT_FALSE(cls->downloaded().value_or(false));
        } else {
            navigation->popViewControllerAnimated(false);
            settle();
        }
    }
}

// With no download folder at all, removal still deletes the record and pops the screen, and no
// folder is created along the way.
TEST_F(ClassActionsTest, AClassNeverSyncedIsRemovedWithoutAFolder)
{
    ASSERT_FALSE(foundation::Files::exists(ZVUtility::absolutePathForRelease(classId)));
    auto screen = open(cls);
    ui::UIDriver driver(window);
    tapRemove(driver, *screen);
    ASSERT_TRUE(runUntil([&] { return navigation->viewControllers().back() != screen; }));
    EXPECT_TRUE(ZVClass::whereFormat("classId = %d", classId).value_or(ZVClass::Objects{}).empty());
    EXPECT_FALSE(foundation::Files::exists(ZVUtility::absolutePathForRelease(classId)));
}

// The class folder path is itself a link to a folder outside the app; deleteAssets removes the
// link and leaves the target's file. The Downloads parent must exist before symlink can create the
// link inside it.
TEST_F(ClassActionsTest, TheClassFolderReplacedByALinkLosesOnlyTheLink)
{
    const std::string elsewhere = scratchFolder("zelvo-outside");
    ASSERT_TRUE(foundation::Files::writeFileAtomically(elsewhere + "/keep", "x"));
    ASSERT_TRUE(foundation::Files::createDirectory(ZVUtility::applicationDocumentsDirectory() + "/Downloads"));
    const std::string folder = ZVUtility::absolutePathForRelease(classId);
    ASSERT_EQ(::symlink(elsewhere.c_str(), folder.c_str()), 0);
    ZVClassViewController::deleteAssets(classId);
    EXPECT_TRUE(foundation::Files::exists(elsewhere + "/keep"));
    EXPECT_FALSE(foundation::Files::exists(folder));
}

TEST_F(ClassActionsTest, ShareShowsTheTextTheClassLinkAndTheArtwork)
{
    testsupport::ShareRecorder recorder;
    auto screen = open(cls);
    ASSERT_TRUE(cls->artwork());
    const std::string link = "http://www.zelvo.example/#release/view/" + std::to_string(classId);
    EXPECT_EQ(ZVClassViewController::classLink(classId), link);

    screen->showClassOptions();
    advance(0.4);
    ui::UIDriver driver(window);
    ASSERT_TRUE(driver.tapText("Share on Facebook"));
    settle();
    auto sheet = std::dynamic_pointer_cast<services::ShareSheet>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->initialText(), "Check out the class from Zelvo");
    EXPECT_EQ(sheet->urls(), std::vector<std::string>{link});
    // The artwork comes from the platform a moment later.
    ASSERT_TRUE(runUntil([&] { return !sheet->images().empty(); }));
    EXPECT_GT(sheet->images().front()->pixelWidth(), 0);

    advance(0.5);
    ASSERT_TRUE(driver.tapText("Post"));
    advance(0.5);
    runUntilIdle();
    ASSERT_EQ(recorder.posts().size(), 1u);
    EXPECT_EQ(recorder.posts().front().urls, std::vector<std::string>{link});
    EXPECT_FALSE(screen->presentedViewController()) << "the sheet went away";
    EXPECT_FALSE(screen->menuShowing());
}

TEST_F(ClassActionsTest, ShareTakesArtworkOnlyFromTheWebAndALinkOnlyFromAHost)
{
    struct Case {
        const char* name;
        const char* host;
        const char* artwork;
        bool link;
    } cases[] = {
        {"artwork on disk", "www.zelvo.example", "file:///etc/hostname", true},
        {"no host", "", nullptr, false},
        {"a host with a path", "evil.example/phish?", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OXConfigService::shared().model()->settings[ZVClassViewController::kPublicWebHostSetting]
            = foundation::Value(std::string(c.host));
        if (c.artwork)
            cls->artwork()->setAssetUrl(std::string(c.artwork));
        auto screen = open(cls);
        server().clearRequests();
        screen->shareClassInFacebook();
        settle();
        auto sheet = std::dynamic_pointer_cast<services::ShareSheet>(screen->presentedViewController());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->urls().size(), c.link ? 1u : 0u);
        EXPECT_EQ(sheet->initialText(), "Check out the class from Zelvo");
        if (c.artwork) {
            // Gives any fetch the chance to finish before the test checks that nothing was
            // delivered.
            runUntilIdle();
            EXPECT_TRUE(sheet->images().empty());
            EXPECT_EQ(ZVImageDownloader::shared().cachedImage(c.artwork), nullptr);
        }
        // Cancelling the sheet and popping the screen restores the navigation stack for the next
        // case.
        sheet->cancel();
        advance(0.5);
        runUntilIdle();
        EXPECT_FALSE(screen->presentedViewController());
        navigation->popViewControllerAnimated(false);
        settle();
    }
}
