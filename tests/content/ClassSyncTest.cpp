#include "tests/content/ClassScreenTest.h"

#include "app/ZVRootViewController.h"
#include "app/ZVUtility.h"
#include "app/api/Exercise.h"
#include "app/api/Playlist.h"
#include "content/sync/KDBlobDownloadManager.h"
#include "content/sync/ZVClassSync.h"
#include "platform/foundation/Files.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/support/Files.h"
#include "tools/content-server/MediaGenerator.h"

#include <filesystem>

namespace {

// What the server sends for a media URL ("http://host/media/photo/41.png").
std::string serverBytes(const contentserver::ContentServer& server, const std::string& url)
{
    const auto slash = url.rfind('/');
    const auto dot = url.rfind('.');
    const auto kindStart = url.rfind('/', slash - 1) + 1;
    const std::string kindName = url.substr(kindStart, slash - kindStart);
    const auto id = std::stoll(url.substr(slash + 1, dot - slash - 1));
    const auto kind = kindName == "photo" ? contentserver::MediaKind::Photo : contentserver::MediaKind::Track;
    auto asset = server.catalog().asset(kind, id);
    if (!asset)
        return {};
    contentserver::MediaGenerator generator(server.mediaDirectory());
    auto file = generator.file(*asset);
    return file.status == contentserver::MediaGenerator::File::Status::Ready ? testsupport::readFile(file.path) : "";
}

std::string pathOf(const std::string& url) { return url.substr(url.find("/media/")); }

} // namespace

// A class screen in the releases stack of a root container, so the download
// relay runs as in the app, with a fresh download engine per test.
class ClassSyncTest : public ClassScreenTest {
protected:
    void SetUp() override
    {
        ClassScreenTest::SetUp();
        relay = ui::makeController<ZVRootViewController>();
        fetchCatalog();
        cls = storedClass();
        ASSERT_TRUE(cls);
        foundation::Files::setFreeBytesOverride(std::nullopt);
    }

    void TearDown() override
    {
        ZVClassSync::cancelAll();
        runUntilIdle();
        foundation::Files::setFreeBytesOverride(std::nullopt);
        relay = nullptr;
        ClassScreenTest::TearDown();
    }

    // Every file of the class, photos first, in queue order.
    std::vector<std::shared_ptr<Asset>> files() const { return classFiles(*cls); }

    bool ended(const std::shared_ptr<ZVClassViewController>& screen)
    {
        return runUntil([&] {
            return !ZVClassSync::running(int(*cls->classId())) && net::transfersInFlight() == 0;
        }, 60) && (runUntilIdle(), screen != nullptr);
    }

    // No asset is marked downloaded unless its whole file is at its path.
    void expectHonestRecords()
    {
        for (const auto& asset : files()) {
            if (!asset->downloaded().value_or(false))
                continue;
            const std::string path = ZVUtility::pathForDocumentWithRelativePath(asset->assetLocalPath().value_or(""));
            EXPECT_EQ(testsupport::readFile(path), serverBytes(server(), *asset->assetUrl())) << path;
        }
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(ZVUtility::absolutePathForRelease(*cls->classId())))
            EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos)
                << "no temporary file left: " << entry.path();
    }

    std::shared_ptr<ZVRootViewController> relay;
    std::shared_ptr<ZVClass> cls;
};

TEST_F(ClassSyncTest, AWholeSyncFetchesEveryFileInOrderAndTurnsIntoStartClass)
{
    auto screen = open(cls);
    ui::UIDriver driver(window);
    server().clearRequests();
    // The first photo is held, so the syncing look can be seen.
    server().hookHold(pathOf(*files().front()->assetUrl()), 1);
    ASSERT_TRUE(driver.tapText("Sync Class"));
    EXPECT_EQ(screen->btnSyncClass()->titleForState(ui::ControlState::Normal).value_or(""), "Syncing...");
    EXPECT_FALSE(screen->btnSyncClass()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->syncImage()->isHidden());
    const std::string id = std::to_string(*cls->classId());
    EXPECT_EQ(ZVAppDelegate::getAppData()->downloadingClasses(), std::vector<std::string>{id})
        << "syncing from the press";
    server().releaseHeld();
    ASSERT_TRUE(ended(screen));

    // One file at a time, photos then tracks, in the class's order.
    std::vector<std::string> fetched;
    for (const auto& request : server().requests())
        if (request.path.rfind("/media/", 0) == 0 && request.path.rfind("/media/artwork/", 0) != 0)
            fetched.push_back(request.path);
    std::vector<std::string> expected;
    for (const auto& asset : files())
        expected.push_back(pathOf(*asset->assetUrl()));
    EXPECT_EQ(fetched, expected);

    // Every file whole under its name, recorded relative to Documents.
    for (const auto& sequence : cls->sequences())
        for (const auto& exercise : sequence->exercises())
            for (const auto& photo : exercise->photos()) {
                EXPECT_TRUE(photo->downloaded().value_or(false));
                EXPECT_EQ(photo->assetLocalPath().value_or(""),
                          "/Downloads/Release_" + id + "/Photos/" + ZVUtility::md5(*photo->assetUrl()));
            }
    for (const auto& track : cls->tracks()) {
        auto audio = track->audio();
        EXPECT_TRUE(audio->downloaded().value_or(false));
        EXPECT_EQ(audio->assetLocalPath().value_or(""),
                  "/Downloads/Release_" + id + "/Tracks/" + std::to_string(*track->trackId()) + "_"
                      + ZVUtility::md5(*audio->assetUrl()));
    }
    expectHonestRecords();
    EXPECT_TRUE(ZVUtility::testSkipBackupAttributeAtURL(ZVUtility::absolutePathForRelease(*cls->classId())));

    EXPECT_TRUE(cls->downloaded().value_or(false));
    EXPECT_FALSE(cls->downloading().value_or(true));
    EXPECT_FALSE(cls->hasChanges());
    EXPECT_TRUE(ZVAppDelegate::getAppData()->downloadingClasses().empty());
    EXPECT_EQ(ZVAppDelegate::getAppData()->presentlyDownloadingClassId(), -1);
    ASSERT_TRUE(screen->btnStartClass());
    EXPECT_FALSE(screen->btnSyncClass()->superview());
    EXPECT_TRUE(driver.expectText("Start Class"));
    EXPECT_EQ(screen->selectedTabIndex(), 1) << "the playlist shows during the tracks";
    EXPECT_FALSE(screen->timer());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    ASSERT_TRUE(driver.tapText("Start Class"));
    auto player = ZVAudioPlayerViewController::shared();
    EXPECT_EQ(player->loadedClassId(), cls->classId());
    ASSERT_TRUE(player->player()) << "the first track opens";
    EXPECT_TRUE(player->player()->isPlaying());
    EXPECT_EQ(ZVAppDelegate::getAppData()->presentlyPlayingClassId(), int(*cls->classId()));
}

TEST_F(ClassSyncTest, FreeSpaceIsCheckedAgainstThePlaylistSize)
{
    cls->playlist()->setTotal_size(std::string("100"));
    struct Case {
        std::uint64_t freeMegabytes;
        bool alert;
    } cases[] = {{95, true}, {96, false}};   // 95 x 1.05 = 99.75 < 100; 96 x 1.05 = 100.8
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freeMegabytes);
        foundation::Files::setFreeBytesOverride(c.freeMegabytes << 20);
        auto screen = open(cls);
        screen->downloadTracks(*screen->btnSyncClass());
        const auto alerts = ui::AlertView::visibleAlerts();
        if (c.alert) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0]->title().value_or(""), "Out of space");
            EXPECT_EQ(alerts[0]->message().value_or(""), "There is only 95 MB space left on your storage. Please "
                                                         "free up at least 100 MB and try again");
            EXPECT_FALSE(ZVClassSync::running(int(*cls->classId())));
            alerts[0]->dismiss(false);
        } else {
            EXPECT_TRUE(alerts.empty());
            EXPECT_TRUE(ZVClassSync::running(int(*cls->classId())));
            ZVClassSync::cancelAll();
            runUntilIdle();
        }
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(ClassSyncTest, AFailedFileEndsTheSyncHonestly)
{
    const auto all = files();
    ASSERT_GE(all.size(), 3u);
    const std::string firstPhoto = pathOf(*all.front()->assetUrl());
    const std::string lastTrack = pathOf(*all.back()->assetUrl());
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"a photo answers 404", [&] { server().hookStatus(firstPhoto, 404, "{}"); }},
        {"the last track's connection drops", [&] { server().hookDrop(lastTrack); }},
        {"the last track's body is cut short", [&] { server().hookCutShort(lastTrack); }},
        {"a photo URL is not http", [&] { all.front()->setAssetUrl(std::string("ftp://example.test/a.png")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cls->setDownloaded(false);
        c.arrange();
        auto screen = open(cls);
        screen->downloadTracks(*screen->btnSyncClass());
        ASSERT_TRUE(ended(screen));
        EXPECT_FALSE(cls->downloaded().value_or(false));
        EXPECT_FALSE(cls->downloading().value_or(true));
        expectHonestRecords();
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title().value_or(""), ZVClassSync::kFailedTitle);
        alerts[0]->dismiss(false);
        EXPECT_EQ(screen->btnSyncClass()->titleForState(ui::ControlState::Normal).value_or(""), "Sync Class");
        EXPECT_TRUE(screen->btnSyncClass()->isUserInteractionEnabled());
        EXPECT_FALSE(screen->btnStartClass());
        EXPECT_EQ(screen->lblSyncImage()->text(), "A");
        EXPECT_TRUE(ZVAppDelegate::getAppData()->downloadingClasses().empty());
        server().resetHooks();
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(ClassSyncTest, ANetworkChangeDuringThePhotosCancelsAndGivesSyncClassBack)
{
    const auto all = files();
    // The second photo is held, so the change comes while it is under way.
    server().hookHold(pathOf(*all[1]->assetUrl()), 1);
    auto screen = open(cls);
    screen->downloadTracks(*screen->btnSyncClass());
    ASSERT_TRUE(runUntil([&] { return all[0]->downloaded().value_or(false); }, 30));
    foundation::NotificationCenter::defaultCenter().post(net::kReachabilityChangedNotification, nullptr);
    EXPECT_EQ(screen->btnSyncClass()->titleForState(ui::ControlState::Normal).value_or(""), "Sync Class");
    server().releaseHeld();
    ASSERT_TRUE(ended(screen));
    EXPECT_FALSE(cls->downloaded().value_or(false));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "a cancel is not a failure to report";
    EXPECT_TRUE(ZVAppDelegate::getAppData()->downloadingClasses().empty());
    EXPECT_EQ(ZVAppDelegate::getAppData()->progressbarInRow(), -1);
    EXPECT_EQ(KDBlobDownloadManager::sharedDownloadManager()->downloadCount(), 0u);
    expectHonestRecords();

    // A new sync starts over and reaches the end.
    screen->downloadTracks(*screen->btnSyncClass());
    ASSERT_TRUE(ended(screen));
    EXPECT_TRUE(cls->downloaded().value_or(false));
    expectHonestRecords();
}

TEST_F(ClassSyncTest, AnotherClassesEventsLeaveTheScreenAlone)
{
    auto other = storedClass(1);
    auto screen = open(cls);
    const auto before = screen->selectedTabIndex();
    ZVClassSync::start(other);
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(int(*other->classId())); }, 60));
    runUntilIdle();
    EXPECT_TRUE(other->downloaded().value_or(false));
    EXPECT_FALSE(cls->downloaded().value_or(false));
    EXPECT_EQ(screen->selectedTabIndex(), before);
    EXPECT_EQ(screen->btnSyncClass()->titleForState(ui::ControlState::Normal).value_or(""), "Sync Class");
    EXPECT_FALSE(screen->btnStartClass());
}

TEST_F(ClassSyncTest, AClassWithNothingToFetchEndsAtOnce)
{
    auto empty = ZVClass::create();
    empty->setClassId(424242);
    empty->save();
    auto screen = open(empty);
    screen->downloadTracks(*screen->btnSyncClass());
    runUntilIdle();
    EXPECT_FALSE(ZVClassSync::running(424242));
    EXPECT_TRUE(empty->downloaded().value_or(false));
    EXPECT_TRUE(ZVAppDelegate::getAppData()->downloadingClasses().empty());
}

TEST_F(ClassSyncTest, ARemovalDuringTheSyncIsRefusedAndTheSyncEndsWhole)
{
    const auto all = files();
    server().hookHold(pathOf(*all[1]->assetUrl()), 1);
    auto screen = open(cls);
    screen->downloadTracks(*screen->btnSyncClass());
    ASSERT_TRUE(runUntil([&] { return all[0]->downloaded().value_or(false); }, 30));
    const int id = static_cast<int>(*cls->classId());
    server().clearRequests();
    screen->removeClass();
    EXPECT_TRUE(server().requestsTo("/m/zv/releases/" + std::to_string(id) + "/status").empty());
    server().releaseHeld();
    ASSERT_TRUE(ended(screen));
    // The record and every file stayed theirs: the class is downloaded, whole.
    EXPECT_EQ(ZVClass::whereFormat("classId = %d", id).value_or(ZVClass::Objects{}).size(), 1u);
    EXPECT_TRUE(cls->downloaded().value_or(false));
    for (const auto& asset : all)
        EXPECT_TRUE(asset->downloaded().value_or(false));
    expectHonestRecords();
    EXPECT_EQ(navigation->viewControllers().back(), screen);
}
