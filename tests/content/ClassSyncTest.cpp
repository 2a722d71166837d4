/*
 * Drives class syncs end to end against a local content server and checks what each one leaves
 * behind. Each test opens a class screen or calls ZVClassSync directly, and uses server hooks that
 * hold, drop, stall, cut short or rewrite answers. It then checks the store records, the files
 * under the class's release folder, the alerts and the screen's buttons. The fixture keeps a root
 * controller alive so sync events reach screens as in the app, and TearDown cancels every sync and
 * resets each file override so no case leaks into the next. The last test spawns this same binary
 * as a child that syncs until it gets SIGKILL, then runs the start-up repair on what the child
 * left.
 */
#include "tests/content/ClassScreenTest.h"

#include "account/ZVSettingsViewController.h"

#include "app/ZVRootViewController.h"
#include "app/ZVUtility.h"
#include "app/services/OXConfigService.h"
#include "app/api/Exercise.h"
#include "app/api/Playlist.h"
#include "content/sync/KDBlobDownloadManager.h"
#include "content/playback/ZVAudioPlayerViewController.h"
#include "content/sync/ZVClassSync.h"
#include "content/sync/ZVDiskSpace.h"
#include "content/sync/ZVDownloadRepair.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/ui/Button.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "tests/support/Files.h"
#include "tools/content-server/MediaGenerator.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, declared by hand for the kill test. That test copies every entry after
// its own four child variables, so the spawned child also inherits the parent's environment.
extern char** environ;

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
    // An asset the catalog does not know yields an empty string, so a record pointing at it only
    // matches an empty file.
    auto asset = server.catalog().asset(kind, id);
    if (!asset)
        return {};
    // The generator gives the path of the asset's bytes. Unless the file is Ready, the expected
    // content is empty.
    contentserver::MediaGenerator generator(server.mediaDirectory());
    auto file = generator.file(*asset);
    return file.status == contentserver::MediaGenerator::File::Status::Ready ? testsupport::readFile(file.path) : "";
}

std::string pathOf(const std::string& url) { return url.substr(url.find("/media/")); }

// A class's item with one more track, new to the store: its id, and its
// audio's the next (left out when not wanted).
void addTrack(foundation::Dictionary& item, std::int64_t trackId, bool withAudio)
{
    // The item's first track is the template, so the item needs a playlist with at least one track
    // that carries audio. Each level is copied into a local value, edited, and written back from
    // the inside out.
    foundation::Dictionary playlist = *item["playlist"].dictionary();
    foundation::Array tracks = *playlist["tracks"].array();
    foundation::Dictionary extra = *tracks.front().dictionary();
    foundation::Dictionary audio = *extra["audio"].dictionary();
    extra["id"] = foundation::Value(trackId);
    // The position is the track count before the append, so the new track lands last. With three
    // tracks, it gets position 3.
    extra["position"] = foundation::Value(std::int64_t(tracks.size()));
    // The audio id is one past the track id (9000001 gives 9000002). It is set even when the audio
    // is then erased.
    audio["id"] = foundation::Value(trackId + 1);
    extra["audio"] = foundation::Value(audio);
    if (!withAudio)
        extra.erase("audio");
    tracks.push_back(foundation::Value(extra));
    playlist["tracks"] = foundation::Value(tracks);
    item["playlist"] = foundation::Value(playlist);
}

// A hook that answers `path` with this status, body and type.
contentserver::Hook answer(const std::string& path, int status, std::string body, std::string type)
{
    // Action::Status makes the server answer the path with the given status, body and content
    // type. The GzipEncoded test also sets contentEncoding on the returned hook.
    contentserver::Hook hook;
    hook.action = contentserver::Hook::Action::Status;
    hook.path = path;
    hook.status = status;
    hook.body = std::move(body);
    hook.contentType = std::move(type);
    return hook;
}

} // namespace

// A class screen in the releases stack of a root container, so the download
// relay runs as in the app, with a fresh download engine per test.
class ClassSyncTest : public ClassScreenTest {
protected:
    // The base setup runs first. The root controller is made before the catalog fetch, so it
    // exists for every screen the test opens.
    void SetUp() override
    {
        ClassScreenTest::SetUp();
        relay = ui::makeController<ZVRootViewController>();
        fetchCatalog();
        cls = storedClass();
        ASSERT_TRUE(cls);
        // Clears any free-space figure a previous test forced, so bytesNeededToSync and the
        // out-of-space check see the real disk unless a case sets one.
        foundation::Files::setFreeBytesOverride(std::nullopt);
    }

    void TearDown() override
    {
        // Syncs are cancelled and the run loop drained before the file overrides are reset.
        // Cancellation work still queued would otherwise run against real flushes and removals, or
        // against the next test's overrides.
        ZVClassSync::cancelAll();
        runUntilIdle();
        foundation::Files::setFreeBytesOverride(std::nullopt);
        foundation::Files::setFlushHook({});
        foundation::Files::setFlushOverride(std::nullopt);
        foundation::Files::setRemovalOverride({});
        relay = nullptr;
        ClassScreenTest::TearDown();
    }

    // Every file of the class, photos first, in queue order.
    std::vector<std::shared_ptr<Asset>> files() const { return classFiles(*cls); }

    bool ended(const std::shared_ptr<ZVClassViewController>& screen)
    {
        // Waits up to 60 for this class's sync to stop and for the network layer to have no
        // transfer in flight. A finished sync alone does not mean its last request has closed.
        // runUntilIdle only runs when the wait succeeded, because of the &&.
        return runUntil([&] {
            return !ZVClassSync::running(int(*cls->classId())) && net::transfersInFlight() == 0;
        }, 60) && (runUntilIdle(), screen != nullptr);
    }

    // No asset is marked downloaded unless its whole file is at its path.
    void expectHonestRecords()
    {
        // Only records that claim a download are checked. Each one's file must equal what the
        // server's generator produces for its URL byte for byte, so a truncated, grown or missing
        // file fails.
        for (const auto& asset : files()) {
            if (!asset->downloaded().value_or(false))
                continue;
            const std::string path = ZVUtility::pathForDocumentWithRelativePath(asset->assetLocalPath().value_or(""));
            EXPECT_EQ(testsupport::readFile(path), serverBytes(server(), *asset->assetUrl())) << path;
        }
        // A class whose folder was never made has nothing to sweep. Without the early return, the
        // recursive iterator would throw on the missing directory.
        const std::string folder = ZVUtility::absolutePathForRelease(*cls->classId());
        if (!std::filesystem::is_directory(folder))
            return;
        // Temporary files start with a dot (".<name>.part"). rfind(".", 0) is npos exactly when
        // the name does not begin with '.', so every dot-file left under the release folder fails.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos)
                << "no temporary file left: " << entry.path();
    }

    // A count as the store file holds it, read by a connection of its own:
    // what a crash at that moment would leave. -1 when it cannot be read.
    static int countInStoreFile(const char* sql)
    {
        // Opens the store file read-only through a second SQLite connection. It sees only
        // committed rows, not what the app's own connection holds in memory.
        const std::string store = foundation::Files::documentsPath() + "/Zelvo.sqlite";
        sqlite3* db = nullptr;
        int count = -1;
        // The count stays -1 if the open, the prepare or the first step fails, or if the query
        // yields no row.
        if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int(statement, 0);
            // sqlite3_finalize and sqlite3_close both accept a null pointer. Close runs even after
            // a failed open, because SQLite can hand back a handle on failure that still needs
            // closing.
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
    }
    // Counts classes whose downloaded flag is 1 in the file. This is what a crash at this moment
    // would leave marked.
    static int downloadedClassesInFile() { return countInStoreFile("SELECT count(*) FROM ZZVCLASS WHERE ZDOWNLOADED = 1"); }
    // The same count for asset rows. The flush hook and the removal override read it mid-operation
    // to check ordering.
    static int downloadedFilesInFile() { return countInStoreFile("SELECT count(*) FROM ZASSET WHERE ZDOWNLOADED = 1"); }

    // Keeps the root controller alive for the whole test. TearDown releases it before the base
    // teardown.
    std::shared_ptr<ZVRootViewController> relay;
    // The class from storedClass() in SetUp. Some tests reload it after fetchCatalog, and SetUp
    // asserts it exists.
    std::shared_ptr<ZVClass> cls;
};

TEST_F(ClassSyncTest, AWholeSyncFetchesEveryFileInOrderAndTurnsIntoStartClass)
{
    // Requests are cleared after the screen opens, so only the sync's own requests are compared
    // against the queue order below.
    auto screen = open(cls);
    ui::UIDriver driver(window);
    server().clearRequests();
    // The first photo is held, so the syncing look can be seen.
    server().hookHold(pathOf(*files().front()->assetUrl()), 1);
    // While the first photo is held, the button must already read "Syncing...", be disabled, show
    // the sync image, and list the class as downloading.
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
    // Artwork requests are left out because the class picture is not part of files(). Only photo
    // and track requests, in arrival order, must equal the queue order.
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
                // Photos are stored as the md5 of their URL in the class's Photos folder. The path
                // is recorded relative to Documents, not as an absolute path.
                EXPECT_EQ(photo->assetLocalPath().value_or(""),
                          "/Downloads/Release_" + id + "/Photos/" + ZVUtility::md5(*photo->assetUrl()));
            }
    for (const auto& track : cls->tracks()) {
        auto audio = track->audio();
        EXPECT_TRUE(audio->downloaded().value_or(false));
        // Track files are named "<trackId>_<md5 of the audio URL>". For track 7 that gives
        // "/Downloads/Release_<id>/Tracks/7_<md5>".
        EXPECT_EQ(audio->assetLocalPath().value_or(""),
                  "/Downloads/Release_" + id + "/Tracks/" + std::to_string(*track->trackId()) + "_"
                      + ZVUtility::md5(*audio->assetUrl()));
    }
    expectHonestRecords();
    // The release folder must carry the skip-backup attribute once the sync has finished.
    EXPECT_TRUE(ZVUtility::testSkipBackupAttributeAtURL(ZVUtility::absolutePathForRelease(*cls->classId())));

    // After a whole sync, the class is saved as downloaded and no longer downloading, the app's
    // downloading list is empty, and the current download id is back to -1.
    EXPECT_TRUE(cls->downloaded().value_or(false));
    EXPECT_FALSE(cls->downloading().value_or(true));
    EXPECT_FALSE(cls->hasChanges());
    EXPECT_TRUE(ZVAppDelegate::getAppData()->downloadingClasses().empty());
    EXPECT_EQ(ZVAppDelegate::getAppData()->presentlyDownloadingClassId(), -1);
    ASSERT_TRUE(screen->btnStartClass());
    EXPECT_FALSE(screen->btnSyncClass()->superview());
    EXPECT_TRUE(driver.expectText("Start Class"));
    // The screen ends on tab 1 with no timer running. Tapping "Start Class" then loads this class
    // into the shared player and starts its first track.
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

// Files are asked for as they are; a platform that compresses them all the
// same is decoded into the file's own bytes, and a compressed body cut short
// on the wire is no file.
TEST_F(ClassSyncTest, GzipEncodedPhotoAndTrackArriveAsTheirOwnBytes)
{
    // Assumes files() lists photos first and tracks last, so front() is a photo and back() is a
    // track. The two ASSERTs check this.
    const auto all = files();
    const auto photo = all.front();
    const auto track = all.back();
    ASSERT_NE(photo->assetUrl()->find("/media/photo/"), std::string::npos);
    ASSERT_NE(track->assetUrl()->find("/media/track/"), std::string::npos);
    struct Case {
        const char* name;
        bool cut;
    } cases[] = {{"whole", false}, {"the compressed track cut short", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each hook serves the asset's own bytes with a gzip content encoding. The sync must still
        // store exactly the generator's bytes, which expectHonestRecords checks.
        for (const auto& [asset, type] : {std::pair{photo, "image/png"}, std::pair{track, "audio/mpeg"}}) {
            auto hook = answer(pathOf(*asset->assetUrl()), 200, serverBytes(server(), *asset->assetUrl()), type);
            hook.contentEncoding = "gzip";
            server().addHook(hook);
        }
        // In the cut case, the track's body ends early on the wire. The photo still arrives whole,
        // but the track and the class must stay unmarked.
        if (c.cut)
            server().hookCutShort(pathOf(*track->assetUrl()));
        server().clearRequests();
        // The class is unmarked before every case, so the second case syncs again instead of
        // finding a downloaded class.
        cls->setDownloaded(false);
        auto screen = open(cls);
        screen->downloadTracks(*screen->btnSyncClass());
        ASSERT_TRUE(ended(screen));
        for (const auto& request : server().requests()) {
            if (request.path.rfind("/media/", 0) == 0) {
                // Every media request must ask for identity encoding. A reply compressed anyway is
                // then the server's choice, which the sync has to decode.
                EXPECT_EQ(request.header("Accept-Encoding").value_or(""), "identity") << request.path;
            }
        }
        expectHonestRecords();
        EXPECT_TRUE(photo->downloaded().value_or(false));
        EXPECT_EQ(track->downloaded().value_or(false), !c.cut);
        EXPECT_EQ(cls->downloaded().value_or(false), !c.cut);
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismiss(false);
        server().resetHooks();
        // A failed sync sets needsDetails. Clearing it keeps the next open from fetching details
        // and remapping over the hooks the next case sets.
        cls->setNeedsDetails(false);
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

// The sizes that are known count: the playlist's, and the photos at the mean
// size of those the app holds (a small default while it holds none).
TEST_F(ClassSyncTest, FreeSpaceCountsThePlaylistAndThePhotosAtTheSizeOfThoseHeld)
{
    // A playlist total of "0.68" MB counts as ceil(0.68 × 1048576) = ceil(713031.68) = 713032
    // bytes for the tracks.
    cls->playlist()->setTotal_size(std::string("0.68"));
    std::uint64_t photos = 0;
    for (const auto& asset : files())
        photos += asset->assetUrl()->find("/media/photo/") != std::string::npos ? 1 : 0;
    ASSERT_GT(photos, 0u);
    const std::uint64_t mb = 1u << 20;
    const auto tracks = static_cast<std::uint64_t>(std::ceil(0.68 * double(mb)));
    // While the app holds no photos, each photo counts at kDefaultPhotoSize, so the need is 713032
    // + photos × default.
    EXPECT_EQ(ZVClassViewController::bytesNeededToSync(*cls), tracks + photos * ZVDiskSpace::kDefaultPhotoSize);
    EXPECT_LT(ZVClassViewController::bytesNeededToSync(*cls), 10 * mb) << "a 0.68 MB class fits into 10 MB";

    // Another class synced: its photos, as the disk holds them, set the size.
    auto other = storedClass(1);
    // Syncing a second class puts real photos on the disk. From then on, their mean size replaces
    // the default.
    ZVClassSync::start(other);
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(int(*other->classId())); }, 60));
    runUntilIdle();
    ASSERT_TRUE(other->downloaded().value_or(false));
    std::uint64_t heldBytes = 0, held = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZVUtility::absolutePathForPhotos(*other->classId()))) {
        heldBytes += entry.file_size();
        ++held;
    }
    ASSERT_GT(held, 0u);
    // The mean is rounded up. For photos of 1000, 1000 and 1001 bytes, (3001 + 2) / 3 = 1001.
    const std::uint64_t mean = (heldBytes + held - 1) / held;
    // If the mean happened to equal the default, the test could not tell the two rules apart, so
    // that case fails outright.
    ASSERT_NE(mean, ZVDiskSpace::kDefaultPhotoSize);
    const std::uint64_t need = tracks + photos * mean;
    EXPECT_EQ(ZVClassViewController::bytesNeededToSync(*cls), need);

    struct Case {
        std::uint64_t freeBytes;
        bool alert;
    } cases[] = {
        {need, false},
        {need - 1, true},   // one byte short: 1 MB to free
        {need / 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        foundation::Files::setFreeBytesOverride(c.freeBytes);
        auto screen = open(cls);
        screen->downloadTracks(*screen->btnSyncClass());
        const auto alerts = ui::AlertView::visibleAlerts();
        if (c.alert) {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0]->title().value_or(""), "Out of space");
            // What is free rounded down, what must be freed rounded up.
            const auto freeMb = static_cast<int>(c.freeBytes / mb);
            const auto toFree = static_cast<int>((need - c.freeBytes + mb - 1) / mb);
            EXPECT_EQ(alerts[0]->message().value_or(""),
                      "There is only " + std::to_string(freeMb) + " MB space left on your storage. Please free up "
                          "at least " + std::to_string(toFree) + " MB and try again");
            // A refused sync never starts, so nothing is running for the class after the alert.
            EXPECT_FALSE(ZVClassSync::running(int(*cls->classId())));
            alerts[0]->dismiss(false);
        } else {
            EXPECT_TRUE(alerts.empty());
            // With enough room, the sync really starts. It is cancelled at once so the next case
            // opens a screen with nothing running.
            EXPECT_TRUE(ZVClassSync::running(int(*cls->classId())));
            ZVClassSync::cancelAll();
            runUntilIdle();
            for (const auto& alert : ui::AlertView::visibleAlerts())
                alert->dismiss(false);
        }
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

// A disk that fills during the sync: the user is told so, with the room a
// new sync needs, and neither the connection nor the server is blamed.
TEST_F(ClassSyncTest, ADiskThatFillsDuringTheSyncSaysOutOfSpace)
{
    {
        // /dev/full takes no writes and fails each one with ENOSPC. If the probe write does not
        // fail that way, the test is skipped.
        int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        const bool full = fd >= 0 && ::write(fd, "x", 1) < 0 && errno == ENOSPC;
        if (fd >= 0)
            ::close(fd);
        if (!full)
            GTEST_SKIP() << "no /dev/full here";
    }
    const auto all = files();
    struct Case {
        const char* name;
        std::shared_ptr<Asset> file;
        std::string folder;
    } cases[] = {
        {"a photo", all.front(), ZVUtility::absolutePathForPhotos(*cls->classId())},
        {"the last track", all.back(), ZVUtility::absolutePathForTracks(*cls->classId())},
    };
    const std::uint64_t mb = 1u << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cls->setDownloaded(false);
        auto screen = open(cls);
        screen->downloadTracks(*screen->btnSyncClass());
        // The folder is laid out; the file's writes go to a device that is
        // always full, as a full disk's do.
        const auto local = [&] {
            // Track files carry the track id before the md5, and photos carry only the md5. So the
            // matching track is searched first, and the md5 alone is the fallback.
            for (const auto& track : cls->tracks())
                if (track->audio() == c.file)
                    return std::to_string(*track->trackId()) + "_" + ZVUtility::md5(*c.file->assetUrl());
            return ZVUtility::md5(*c.file->assetUrl());
        }();
        // Puts a link to /dev/full where the sync will write the file's temporary ".<name>.part".
        // Every write to it then fails as on a full disk.
        ASSERT_EQ(::symlink("/dev/full", (c.folder + "/." + local + ".part").c_str()), 0);
        // Half a megabyte of free space, which floors to the "0 MB" in the expected message.
        foundation::Files::setFreeBytesOverride(mb / 2);
        ASSERT_TRUE(ended(screen));

        EXPECT_FALSE(cls->downloaded().value_or(false));
        EXPECT_FALSE(c.file->downloaded().value_or(false));
        expectHonestRecords();
        // A new sync deletes what this one left, then needs all of it.
        std::uint64_t left = 0;
        // Only regular files count as what this sync left. The link to /dev/full is not a regular
        // file, so it adds nothing.
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(ZVUtility::absolutePathForRelease(*cls->classId())))
            if (entry.is_regular_file())
                left += entry.file_size();
        const std::uint64_t need = ZVClassViewController::bytesNeededToSync(*cls);
        // The room a new sync needs is the whole need, minus what it would delete, minus what is
        // free. For need 3 MB, 1 MB left and 0.5 MB free, that is 1.5 MB, which rounds up to 2. It
        // is never less than 1.
        const auto short_ = static_cast<double>(need) - static_cast<double>(left) - static_cast<double>(mb / 2);
        const int toFree = std::max(1, static_cast<int>(std::ceil(short_ / double(mb))));
        const auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title().value_or(""), "Out of space");
        EXPECT_EQ(alerts[0]->message().value_or(""),
                  "There is only 0 MB space left on your storage. Please free up at least " + std::to_string(toFree)
                      + " MB and try again");
        alerts[0]->dismiss(false);
        // The alert is the only report. The button goes back to "Sync Class", and the free-space
        // override is cleared before the next case.
        EXPECT_EQ(screen->btnSyncClass()->titleForState(ui::ControlState::Normal).value_or(""), "Sync Class");
        foundation::Files::setFreeBytesOverride(std::nullopt);
        cls->setNeedsDetails(false);
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(ClassSyncTest, AFailedFileEndsTheSyncHonestly)
{
    const auto all = files();
    ASSERT_GE(all.size(), 3u);
    // Paths, the original URL and the details path are captured up front, because one case
    // rewrites the first photo's URL and every case must restore it.
    const std::string firstPhoto = pathOf(*all.front()->assetUrl());
    const std::string secondPhoto = pathOf(*all[1]->assetUrl());
    const std::string lastTrack = pathOf(*all.back()->assetUrl());
    const std::string firstPhotoURL = *all.front()->assetUrl();
    const std::string details = "/m/zv/releases/" + std::to_string(*cls->classId());
    const auto webPage = [&](const char* type) {
        // type is copied into the inner lambda because this call returns before the case list
        // runs. Each variant answers the first photo with a 200 HTML sign-in page under a
        // different spelling of the content type.
        return [&, type] { server().addHook(answer(firstPhoto, 200, "<html><body>Sign in</body></html>", type)); };
    };
    struct Case {
        const char* name;
        // held and meanwhile work together: the held request waits until meanwhile has run, then
        // it is released.
        std::string about;   // the request the case is about (none: never sent)
        std::function<void()> arrange;
        std::string held = {};   // held back until `meanwhile` has run
        std::function<void()> meanwhile = {};
    } cases[] = {
        {"a photo answers 404", firstPhoto, [&] { server().hookStatus(firstPhoto, 404, "{}"); }},
        {"the last track's connection drops", lastTrack, [&] { server().hookDrop(lastTrack); }},
        {"the last track's body is cut short", lastTrack, [&] { server().hookCutShort(lastTrack); }},
        {"a photo URL is not http", "",
         [&] {
             // The first photo gets a non-http URL and is saved, so the sync must fail without
             // sending anything. That is why about is empty.
             all.front()->setAssetUrl(std::string("ftp://example.test/a.png"));
             all.front()->save();
         }},
        {"a photo answers 204", firstPhoto, [&] { server().addHook(answer(firstPhoto, 204, "", "image/png")); }},
        {"a photo answers 302 without Location", firstPhoto,
         [&] { server().addHook(answer(firstPhoto, 302, "Found", "text/plain")); }},
        {"a photo is a captive portal's page", firstPhoto, webPage("text/html")},
        {"a captive portal's page with a charset", firstPhoto, webPage("text/html; charset=utf-8")},
        {"a captive portal's page in capitals", firstPhoto, webPage("Text/HTML")},
        {"the class folder cannot be made", firstPhoto,
         [&] {
             // A plain file is put where the Downloads folder should be, so the class folder
             // cannot be created under it.
             foundation::Files::removeRecursively(foundation::Files::documentsPath() + "/Downloads");
             foundation::Files::writeFileAtomically(foundation::Files::documentsPath() + "/Downloads", "not a folder");
         }},
        {"the files cannot be flushed to the disk", lastTrack, [&] { foundation::Files::setFlushOverride(false); }},
        {"a photo that arrived is gone before its record", secondPhoto, [] {}, secondPhoto,
         [&] {
             // The first photo's file is deleted while the second photo is held, after its bytes
             // landed but before its record was committed. The sync must notice and must not
             // record it.
             ASSERT_TRUE(::unlink((ZVUtility::absolutePathForPhotos(static_cast<int>(*cls->classId())) + "/"
                                   + ZVUtility::md5(firstPhotoURL)).c_str()) == 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cls->setDownloaded(false);
        server().clearRequests();
        c.arrange();
        // Only the last case holds a request. The others run straight through.
        if (!c.held.empty())
            server().hookHold(c.held, 1);
        auto screen = open(cls);
        screen->downloadTracks(*screen->btnSyncClass());
        if (c.meanwhile) {
            // Waits until the held request has reached the server. Only then is the in-between
            // step run and the request released.
            ASSERT_TRUE(runUntil([&] { return !server().requestsTo(c.held).empty(); }, 30));
            c.meanwhile();
            server().releaseHeld();
        }
        ASSERT_TRUE(ended(screen));
        if (!c.about.empty()) {
            // Guards against a case that fails for some other reason before it reaches the request
            // it is meant to test.
            EXPECT_FALSE(server().requestsTo(c.about).empty()) << "the sync reached what the case is about";
        }
        EXPECT_FALSE(cls->downloaded().value_or(false));
        EXPECT_FALSE(cls->downloading().value_or(true));
        expectHonestRecords();
        const auto alerts = ui::AlertView::visibleAlerts();
        // Exactly one alert, with the failed title, whatever the cause. The screen must return to
        // an enabled "Sync Class" with no "Start Class".
        EXPECT_EQ(alerts.size(), 1u);
        for (const auto& alert : alerts) {
            EXPECT_EQ(alert->title().value_or(""), ZVClassSync::kFailedTitle);
            alert->dismiss(false);
        }
        EXPECT_EQ(screen->btnSyncClass()->titleForState(ui::ControlState::Normal).value_or(""), "Sync Class");
        EXPECT_TRUE(screen->btnSyncClass()->isUserInteractionEnabled());
        EXPECT_FALSE(screen->btnStartClass());
        EXPECT_EQ(screen->lblSyncImage()->text(), "A");
        EXPECT_TRUE(ZVAppDelegate::getAppData()->downloadingClasses().empty());
        EXPECT_TRUE(cls->needsDetails().value_or(false)) << "the details are asked for again";
        // Nothing the engine wrote elsewhere is left behind (its folder may
        // not even be there).
        std::error_code noFolder;
        // The error_code overload turns a missing download-engine folder into an empty listing. No
        // leftover there may carry the first photo's md5 in its name.
        for (const auto& entry : std::filesystem::directory_iterator(
                 KDBlobDownloadManager::sharedDownloadManager()->defaultDownloadPath(), noFolder))
            EXPECT_EQ(entry.path().filename().string().find(ZVUtility::md5(firstPhotoURL)), std::string::npos)
                << entry.path();
        // Hooks, the flush override and the Downloads folder (which one case replaced with a file)
        // are reset before the class is reopened.
        server().resetHooks();
        foundation::Files::setFlushOverride(std::nullopt);
        foundation::Files::removeRecursively(foundation::Files::documentsPath() + "/Downloads");
        navigation->popViewControllerAnimated(false);
        settle();

        // The class opened again asks for its details first.
        server().clearRequests();
        screen = open(cls);
        // A failed sync leaves needsDetails set, so the next open must request the class's
        // details.
        EXPECT_TRUE(runUntil([&] { return !server().requestsTo(details).empty(); }))
            << "the details of a failed sync are fetched again";
        // The stored sequences show at once, with no overlay to wait for:
        // the answer is awaited until it is mapped, or it would land in the
        // next case and map over what that case arranged.
        ASSERT_TRUE(runUntil([&] { return !cls->needsDetails().value_or(true); })) << "the fresh details are mapped";
        ASSERT_TRUE(runUntil([&] { return !screen->loadingView() || !screen->loadingView()->superview(); }));
        runUntilIdle();
        navigation->popViewControllerAnimated(false);
        settle();

        // Every case starts from the same class.
        all.front()->setAssetUrl(firstPhotoURL);
        cls->setNeedsDetails(false);
        cls->save();
    }
}

TEST_F(ClassSyncTest, EveryCommitThatRecordsFilesComesAfterAFlushOfThem)
{
    const auto all = files();
    ASSERT_GE(all.size(), 3u);
    // What the store file says is downloaded at each flush (the disk itself
    // is spared the flush).
    std::vector<int> recordedAtFlush;
    // At each flush, the hook records how many assets the store file already marks downloaded. It
    // returns true and the override is true, so the disk flush itself is skipped.
    foundation::Files::setFlushHook([&](const std::string&) {
        recordedAtFlush.push_back(downloadedFilesInFile());
        return true;
    });
    foundation::Files::setFlushOverride(true);
    // The second file comes more than a batch's time after the first: its
    // arrival writes the batch of both. The third is held to look at it.
    server().hookHold(pathOf(*all[1]->assetUrl()), 1);
    ASSERT_TRUE(ZVClassSync::start(cls));
    ASSERT_TRUE(runUntil([&] { return !server().requestsTo(pathOf(*all[1]->assetUrl())).empty(); }, 30));
    advance(ZVClassSync::kBatchSeconds + 0.1);
    server().releaseHeld();
    server().hookHold(pathOf(*all[2]->assetUrl()), 1);
    ASSERT_TRUE(runUntil([&] { return !server().requestsTo(pathOf(*all[2]->assetUrl())).empty(); }, 30));
    // One flush so far, taken when the file had recorded none. The flush came before the commit
    // that marked the first two files.
    EXPECT_EQ(recordedAtFlush, std::vector<int>{0});
    EXPECT_EQ(downloadedFilesInFile(), 2) << "the batch is committed";

    // The rest, with the class's picture, at the end.
    server().releaseHeld();
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(int(*cls->classId())); }, 60));
    runUntilIdle();
    EXPECT_TRUE(cls->downloaded().value_or(false));
    // The last commit also writes after a flush: the file then held the first batch of 2. The
    // final count is every file plus one for the class picture.
    EXPECT_EQ(recordedAtFlush, (std::vector<int>{0, 2}));
    EXPECT_EQ(downloadedFilesInFile(), static_cast<int>(all.size()) + 1);
}

TEST_F(ClassSyncTest, ANetworkChangeDuringThePhotosCancelsAndGivesSyncClassBack)
{
    const auto all = files();
    // The second photo is held, so the change comes while it is under way.
    server().hookHold(pathOf(*all[1]->assetUrl()), 1);
    auto screen = open(cls);
    screen->downloadTracks(*screen->btnSyncClass());
    ASSERT_TRUE(runUntil([&] { return !server().requestsTo(pathOf(*all[1]->assetUrl())).empty(); }, 30));
    // The button must read "Sync Class" right after the notification is posted, before the held
    // request is released.
    foundation::NotificationCenter::defaultCenter().post(net::kReachabilityChangedNotification, nullptr);
    EXPECT_EQ(screen->btnSyncClass()->titleForState(ui::ControlState::Normal).value_or(""), "Sync Class");
    server().releaseHeld();
    ASSERT_TRUE(ended(screen));
    EXPECT_FALSE(cls->downloaded().value_or(false));
    // The first photo, already whole when the network changed, keeps its record.
    EXPECT_TRUE(all[0]->downloaded().value_or(false)) << "the whole photo is recorded at the end";
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u) << "told once why it stopped";
    EXPECT_EQ(alerts[0]->title().value_or(""), ZVClassSync::kNetworkChangedTitle);
    alerts[0]->dismiss(false);
    // A network change is not a failure: details are not asked for again, no row shows progress,
    // and the download engine holds nothing.
    EXPECT_FALSE(cls->needsDetails().value_or(false)) << "nothing failed";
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
    // The tab selected before another class's sync is compared with the tab afterwards, to show
    // the events did not reach this screen.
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

TEST_F(ClassSyncTest, AClassWithNothingToFetchIsNeverDownloaded)
{
    // A fresh class under an id the catalog does not hold, so the details request fails and raises
    // an alert first.
    auto empty = ZVClass::create();
    empty->setClassId(424242);
    empty->save();
    auto screen = open(empty);
    // Its details do not exist: the answer says so.
    ASSERT_TRUE(runUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 60));
    ui::AlertView::visibleAlerts().front()->dismiss(false);
    // The details alert is dismissed first, so exactly one alert remains: the "nothing" alert from
    // the sync press.
    screen->downloadTracks(*screen->btnSyncClass());
    runUntilIdle();
    EXPECT_FALSE(ZVClassSync::running(424242));
    EXPECT_FALSE(empty->downloaded().value_or(false));
    EXPECT_TRUE(ZVAppDelegate::getAppData()->downloadingClasses().empty());
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // A class that names no file is refused with kNothingTitle and kNothingMessage, never the
    // failed-download alert, and it is neither downloaded nor listed as downloading.
    EXPECT_EQ(alerts[0]->title().value_or(""), ZVClassSync::kNothingTitle) << "not a failed download";
    EXPECT_EQ(alerts[0]->message().value_or(""), ZVClassSync::kNothingMessage);
    EXPECT_FALSE(screen->btnStartClass());
}

TEST_F(ClassSyncTest, DetailsWithoutContentThenWithIt)
{
    // The platform first answers the class without sequences or playlist.
    auto bare = ZVClass::create();
    // The id is offset by a million so it cannot collide with a catalog class. The details path is
    // hooked with answers built from the catalog's first class.
    bare->setClassId(*cls->classId() + 1000000);
    bare->save();
    const std::string path = "/m/zv/releases/" + std::to_string(*bare->classId());
    const auto real = server().catalogJson().array()->front();
    foundation::Dictionary answer = *real.dictionary();
    answer["id"] = foundation::Value(*bare->classId());
    // The first answer has neither sequences nor playlist, so there is nothing to fetch.
    answer.erase("sequences");
    answer.erase("playlist");
    foundation::Dictionary wrapped;
    wrapped["class"] = foundation::Value(answer);
    server().hookStatus(path, 200, foundation::toJson(foundation::Value(wrapped)), 1);
    auto screen = open(bare);
    // Waits until the loading overlay has left the view hierarchy, so the details answer is mapped
    // before the press.
    ASSERT_TRUE(runUntil([&] { return !screen->loadingView()->superview(); }));
    screen->downloadTracks(*screen->btnSyncClass());
    runUntilIdle();
    // With nothing on disk, the class must not be marked, and exactly one alert explains why.
    EXPECT_FALSE(bare->downloaded().value_or(false)) << "nothing on disk, nothing claimed";
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    ui::AlertView::visibleAlerts().front()->dismiss(false);
    navigation->popViewControllerAnimated(false);
    settle();

    // Later it answers with the content: the next open fetches it, the sync
    // brings every file, and only then is "Start Class" offered.
    foundation::Dictionary full = *real.dictionary();
    full["id"] = foundation::Value(*bare->classId());
    wrapped["class"] = foundation::Value(full);
    server().hookStatus(path, 200, foundation::toJson(foundation::Value(wrapped)), 1);
    screen = open(bare);
    ASSERT_TRUE(runUntil([&] { return screen->sequenceTableView() != nullptr; }));
    ASSERT_FALSE(bare->tracks().empty());
    screen->downloadTracks(*screen->btnSyncClass());
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(int(*bare->classId())); }, 60));
    runUntilIdle();
    EXPECT_TRUE(bare->downloaded().value_or(false));
    EXPECT_TRUE(bare->hasAllFiles());
    EXPECT_TRUE(screen->btnStartClass());
}

TEST_F(ClassSyncTest, ARemovalDuringTheSyncIsRefusedAndTheSyncEndsWhole)
{
    const auto all = files();
    // The second file is held so the removal comes while the sync is running.
    server().hookHold(pathOf(*all[1]->assetUrl()), 1);
    auto screen = open(cls);
    screen->downloadTracks(*screen->btnSyncClass());
    ASSERT_TRUE(runUntil([&] { return !server().requestsTo(pathOf(*all[1]->assetUrl())).empty(); }, 30));
    const int id = static_cast<int>(*cls->classId());
    server().clearRequests();
    screen->removeClass();
    // A refused removal sends no status request for the class.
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

TEST_F(ClassSyncTest, ANetworkChangeStopsEverySyncWithOrWithoutItsScreenAndSaysWhyOnce)
{
    const auto all = files();
    auto other = storedClass(1);
    const int id = int(*cls->classId());
    const int otherId = int(*other->classId());
    server().hookHold(pathOf(*all[1]->assetUrl()), 1);
    // A window for the alert; the first sync has no class screen anywhere.
    open(cls);
    navigation->popViewControllerAnimated(false);
    settle();
    ASSERT_TRUE(ZVClassSync::start(cls));
    // The first sync is held on its second file before the second class starts, so the second
    // class's files queue behind it.
    ASSERT_TRUE(runUntil([&] { return !server().requestsTo(pathOf(*all[1]->assetUrl())).empty(); }, 30));
    // The second, the latest, starts from the screen on show; its files
    // wait behind the first's.
    auto otherScreen = open(other);
    otherScreen->downloadTracks(*otherScreen->btnSyncClass());
    ASSERT_TRUE(ZVClassSync::running(otherId));
    foundation::NotificationCenter::defaultCenter().post(net::kReachabilityChangedNotification, nullptr);
    server().releaseHeld();
    // Both syncs must stop and every transfer close before the state is checked.
    ASSERT_TRUE(runUntil(
        [&] { return !ZVClassSync::running(id) && !ZVClassSync::running(otherId) && net::transfersInFlight() == 0; },
        30));
    runUntilIdle();
    for (const auto& synced : {cls, other}) {
        SCOPED_TRACE(*synced->classId());
        EXPECT_FALSE(synced->downloaded().value_or(false));
        // The stop is not a failure for either class, so neither has its details asked for again.
        EXPECT_FALSE(synced->needsDetails().value_or(false)) << "nothing failed";
    }
    EXPECT_EQ(otherScreen->btnSyncClass()->titleForState(ui::ControlState::Normal).value_or(""), "Sync Class");
    EXPECT_EQ(KDBlobDownloadManager::sharedDownloadManager()->downloadCount(), 0u);
    EXPECT_TRUE(ZVAppDelegate::getAppData()->downloadingClasses().empty());
    auto alerts = ui::AlertView::visibleAlerts();
    // Two syncs stopped, but the user is told only once.
    ASSERT_EQ(alerts.size(), 1u) << "told once, and no sync failed";
    EXPECT_EQ(alerts[0]->title().value_or(""), ZVClassSync::kNetworkChangedTitle);
    alerts[0]->dismiss(false);
    expectHonestRecords();
    navigation->popViewControllerAnimated(false);
    settle();

    // A change with nothing running says nothing; "Sync Class" starts again.
    foundation::NotificationCenter::defaultCenter().post(net::kReachabilityChangedNotification, nullptr);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    auto screen = open(cls);
    screen->downloadTracks(*screen->btnSyncClass());
    ASSERT_TRUE(ended(screen));
    EXPECT_TRUE(cls->downloaded().value_or(false));
    EXPECT_TRUE(screen->btnStartClass());
}

TEST_F(ClassSyncTest, ADownloadedClassWhoseContentChangesGoesBackToSyncClass)
{
    const int id = int(*cls->classId());
    // Builds an edit that calls addTrack with a fixed track id. Each case uses its own id, so a
    // track added in one case differs from the next.
    const auto withExtraTrack = [](std::int64_t trackId, bool withAudio) {
        return [trackId, withAudio](foundation::Dictionary& item) { addTrack(item, trackId, withAudio); };
    };
    struct Case {
        const char* name;
        // throughDetails chooses the class-details request, and otherwise the class list.
        // syncsWholeAgain says whether the case ends with a full new sync.
        bool throughDetails;   // else through the class list
        std::function<void(foundation::Dictionary&)> edit;
        bool syncsWholeAgain;
    } cases[] = {
        {"the list gains a track", false, withExtraTrack(9000001, true), true},
        {"the list gains a track without audio", false, withExtraTrack(9000011, false), false},
        {"the details gain a track", true, withExtraTrack(9000021, true), true},
        {"the list names no file any longer", false,
         [](foundation::Dictionary& item) {
             // Empties both the sequences and the playlist's tracks, so the class names no file at
             // all.
             item["sequences"] = foundation::Value(foundation::Array{});
             foundation::Dictionary playlist = *item["playlist"].dictionary();
             playlist["tracks"] = foundation::Value(foundation::Array{});
             item["playlist"] = foundation::Value(playlist);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Downloaded, with the platform's own content.
        fetchCatalog();
        if (!cls->downloaded().value_or(false)) {
            ASSERT_TRUE(ZVClassSync::start(cls));
            ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(id); }, 60));
            runUntilIdle();
        }
        ASSERT_TRUE(cls->downloaded().value_or(false));

        foundation::Array classes = *server().catalogJson().array();
        foundation::Dictionary changed;
        // Only the entry whose id matches is edited. It is kept both for the details answer and,
        // through value, for the list answer.
        for (auto& value : classes) {
            foundation::Dictionary item = *value.dictionary();
            if (item["id"].intValue() != id)
                continue;
            c.edit(item);
            changed = item;
            value = foundation::Value(item);
        }
        foundation::Dictionary answer;
        if (c.throughDetails) {
            answer["class"] = foundation::Value(changed);
            server().hookStatus("/m/zv/releases/" + std::to_string(id), 200,
                                foundation::toJson(foundation::Value(answer)), 1);
            bool done = false;
            // Either callback ends the wait, so a failed details request does not hang the test.
            // The checks below decide the outcome.
            ZVAppDelegate::getApiMapper()->loadClassDetails(
                cls, [&](const foundation::Dictionary&) { done = true; }, [&](const auto&...) { done = true; });
            ASSERT_TRUE(runUntil([&] { return done; }));
        } else {
            answer["class"] = foundation::Value(classes);
            server().hookStatus("/m/zv/releases", 200, foundation::toJson(foundation::Value(answer)), 1);
            fetchCatalog();
        }
        // In every case the class must lose its downloaded mark and be saved, with hasChanges
        // false.
        EXPECT_FALSE(cls->downloaded().value_or(false)) << "a file it names is not on the disk";
        EXPECT_FALSE(cls->hasChanges()) << "saved";
        auto screen = open(cls);
        // A class left without sequences asks for its details first.
        ASSERT_TRUE(runUntil([&] { return !screen->loadingView() || !screen->loadingView()->superview(); }));
        runUntilIdle();
        EXPECT_FALSE(screen->btnStartClass());
        ASSERT_TRUE(screen->btnSyncClass());
        EXPECT_FALSE(screen->btnSyncClass()->isHidden());
        // Only the cases that add a track with audio sync again. That sync must complete and bring
        // every file.
        if (c.syncsWholeAgain) {
            screen->downloadTracks(*screen->btnSyncClass());
            ASSERT_TRUE(ended(screen));
            EXPECT_TRUE(cls->hasAllFiles());
            EXPECT_TRUE(screen->btnStartClass());
            expectHonestRecords();
        }
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismiss(false);
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(ClassSyncTest, ANewSyncForgetsTheCopyOfAFileTheClassNoLongerNames)
{
    const int id = int(*cls->classId());
    const std::int64_t extraTrackId = 9100001;
    // The class list, with one more track (its own audio) or as the
    // platform holds it.
    const auto answerList = [&](bool withExtraTrack) {
        foundation::Array classes = *server().catalogJson().array();
        for (auto& value : classes) {
            foundation::Dictionary item = *value.dictionary();
            if (!withExtraTrack || item["id"].intValue() != id)
                continue;
            addTrack(item, extraTrackId, true);
            value = foundation::Value(item);
        }
        foundation::Dictionary answer;
        answer["class"] = foundation::Value(classes);
        server().hookStatus("/m/zv/releases", 200, foundation::toJson(foundation::Value(answer)), 1);
        fetchCatalog();
    };
    const auto sync = [&] {
        ASSERT_TRUE(ZVClassSync::start(cls));
        ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(id); }, 60));
        runUntilIdle();
    };

    answerList(true);
    std::shared_ptr<Asset> extraAudio;
    // The extra track's audio asset is found by the track id it was given.
    for (const auto& track : cls->tracks())
        if (track->trackId() == extraTrackId)
            extraAudio = track->audio();
    ASSERT_TRUE(extraAudio);
    sync();
    ASSERT_TRUE(cls->downloaded().value_or(false));
    ASSERT_TRUE(extraAudio->downloaded().value_or(false));
    const std::string copy = ZVUtility::pathForDocumentWithRelativePath(extraAudio->assetLocalPath().value_or(""));
    ASSERT_TRUE(std::filesystem::exists(copy));

    // The track goes; a new sync clears the folder its copy lay in.
    answerList(false);
    sync();
    ASSERT_TRUE(cls->downloaded().value_or(false));
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(extraAudio->downloaded().value_or(false)) << "its copy went with the folder";
    EXPECT_FALSE(extraAudio->assetLocalPath());

    // Named again: its file is not there.
    answerList(true);
    EXPECT_FALSE(cls->hasAllFiles());
    EXPECT_FALSE(cls->downloaded().value_or(false));
}

TEST_F(ClassSyncTest, AFileTwoClassesShareStaysWhileADownloadedClassNamesIt)
{
    // The second class's first track plays the first class's first track's
    // file: one asset, named by both.
    auto other = storedClass(1);
    ASSERT_TRUE(other && other != cls);
    foundation::Array classes = *server().catalogJson().array();
    foundation::Value sharedAudio;
    // The first class's first track's audio value is copied out of the catalog. It is then put on
    // the other class's first track, so both name one asset.
    for (const auto& value : classes)
        if (value.find("id")->intValue() == *cls->classId())
            sharedAudio = *(*value.find("playlist")->find("tracks")->array()).front().find("audio");
    for (auto& value : classes) {
        if (value.find("id")->intValue() != *other->classId())
            continue;
        foundation::Dictionary item = *value.dictionary();
        foundation::Dictionary playlist = *item["playlist"].dictionary();
        foundation::Array tracks = *playlist["tracks"].array();
        foundation::Dictionary first = *tracks.front().dictionary();
        first["audio"] = sharedAudio;
        tracks.front() = foundation::Value(first);
        playlist["tracks"] = foundation::Value(tracks);
        item["playlist"] = foundation::Value(playlist);
        value = foundation::Value(item);
    }
    foundation::Dictionary list;
    list["class"] = foundation::Value(classes);
    server().hookStatus("/m/zv/releases", 200, foundation::toJson(foundation::Value(list)));
    fetchCatalog();
    const auto shared = cls->tracks().front()->audio();
    // Both classes must resolve to the same Asset object, not two equal ones.
    ASSERT_EQ(other->tracks().front()->audio(), shared);
    const int otherId = int(*other->classId());
    const auto sync = [&](const std::shared_ptr<ZVClass>& which) {
        ASSERT_TRUE(ZVClassSync::start(which));
        ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(int(*which->classId())); }, 60));
        runUntilIdle();
    };
    const auto onDisk = [](const std::shared_ptr<Asset>& asset) {
        return asset->downloaded().value_or(false)
               && std::filesystem::is_regular_file(
                   ZVUtility::pathForDocumentWithRelativePath(asset->assetLocalPath().value_or("")));
    };
    // Prefix of paths in the second class's folder. The shared asset's recorded path starting with
    // it shows whose copy is recorded.
    const std::string inOther = "/Downloads/Release_" + std::to_string(otherId) + "/";

    // Both classes synced: the shared file is the second class's copy.
    sync(cls);
    sync(other);
    ASSERT_TRUE(cls->downloaded().value_or(false) && other->downloaded().value_or(false));
    // The later sync records its own copy, so the shared file lives in the second class's folder.
    ASSERT_EQ(shared->assetLocalPath().value_or("").rfind(inOther, 0), 0u);

    // A new sync of the second class deletes its copy: the first class lacks
    // it from that moment, and says so on its screen.
    auto screen = open(cls);
    ASSERT_TRUE(screen->btnStartClass());
    // The shared file answers 404 so the second class's new sync fails on it.
    server().hookStatus(pathOf(*shared->assetUrl()), 404, "{}");
    ASSERT_TRUE(ZVClassSync::start(other));
    // Starting the second class's sync deletes its folder, and with it the shared file. The first
    // class is unmarked synchronously, before the run loop turns.
    EXPECT_FALSE(cls->downloaded().value_or(true)) << "at once";
    runUntilIdle();
    EXPECT_FALSE(screen->btnStartClass());
    ASSERT_TRUE(screen->btnSyncClass());
    EXPECT_EQ(screen->btnSyncClass()->titleForState(ui::ControlState::Normal).value_or(""), "Sync Class");
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(otherId); }, 60));
    runUntilIdle();
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismiss(false);
    EXPECT_FALSE(other->downloaded().value_or(true));
    EXPECT_FALSE(shared->downloaded().value_or(true));
    for (const auto& asset : files()) {
        if (asset != shared) {
            // Only the shared file goes. The first class's other files stay on disk with their
            // records.
            EXPECT_TRUE(onDisk(asset)) << "the first class keeps its other files";
        }
    }
    EXPECT_FALSE(cls->downloaded().value_or(true));

    // The first class synced again holds the file in its own folder; a sync
    // of the second class that fails on it leaves the first class whole.
    server().resetHooks();
    // The class list answer is hooked again after resetHooks, so the first class's resync runs
    // against the shared class list.
    server().hookStatus("/m/zv/releases", 200, foundation::toJson(foundation::Value(list)));
    screen->downloadTracks(*screen->btnSyncClass());
    ASSERT_TRUE(ended(screen));
    ASSERT_TRUE(cls->downloaded().value_or(false));
    server().hookStatus(pathOf(*shared->assetUrl()), 404, "{}");
    sync(other);
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismiss(false);
    EXPECT_FALSE(other->downloaded().value_or(true));
    // Now the shared file lives in the first class's folder. The second class failing on it must
    // leave the first class whole.
    EXPECT_TRUE(cls->downloaded().value_or(false));
    EXPECT_TRUE(cls->hasAllFiles());
    EXPECT_TRUE(onDisk(shared));
    EXPECT_TRUE(screen->btnStartClass());
    server().resetHooks();
    server().hookStatus("/m/zv/releases", 200, foundation::toJson(foundation::Value(list)));

    // The second class synced (its copy of the shared file is the one
    // recorded), then removed: the first class keeps that file, its record
    // and "Start Class"; the second class's other files go.
    sync(other);
    ASSERT_TRUE(other->downloaded().value_or(false));
    ASSERT_EQ(shared->assetLocalPath().value_or("").rfind(inOther, 0), 0u);
    std::vector<std::string> otherFiles;
    for (const auto& asset : classFiles(*other))
        if (asset != shared)
            otherFiles.push_back(ZVUtility::pathForDocumentWithRelativePath(*asset->assetLocalPath()));
    navigation->popViewControllerAnimated(false);
    settle();
    auto removed = open(other);
    removed->removeClass();
    // Removal pops the screen. The wait ends when the top controller is no longer the removed one.
    ASSERT_TRUE(runUntil([&] { return navigation->viewControllers().back() != removed; }));
    runUntilIdle();
    EXPECT_TRUE(ZVClass::whereFormat("classId = %d", otherId).value_or(ZVClass::Objects{}).empty());
    EXPECT_EQ(cls->tracks().front()->audio(), shared) << "the first class's track keeps its file's record";
    EXPECT_TRUE(onDisk(shared));
    EXPECT_TRUE(cls->downloaded().value_or(false));
    EXPECT_TRUE(cls->hasAllFiles());
    for (const auto& path : otherFiles)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    screen = open(cls);
    EXPECT_TRUE(screen->btnStartClass());
    expectHonestRecords();
}

TEST_F(ClassSyncTest, AFileThePlatformMovesIsUnmarkedWithItsClass)
{
    ASSERT_TRUE(ZVClassSync::start(cls));
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(int(*cls->classId())); }, 60));
    runUntilIdle();
    ASSERT_TRUE(cls->downloaded().value_or(false));
    const auto all = files();
    // The same answer again moves nothing.
    fetchCatalog();
    EXPECT_TRUE(cls->downloaded().value_or(false));
    for (const auto& asset : all)
        EXPECT_TRUE(asset->downloaded().value_or(false));

    // The list now gives the class's first photo another URL.
    auto moved = all.front();
    const std::string oldCopy = ZVUtility::pathForDocumentWithRelativePath(*moved->assetLocalPath());
    // Adding a query changes the URL, and so the md5 the file is stored under.
    const std::string newUrl = *moved->assetUrl() + "?v=2";
    foundation::Array classes = *server().catalogJson().array();
    // Only the matching class's first sequence, first exercise and first photo get the new URL.
    // Each level is copied and written back.
    for (auto& value : classes) {
        if (value.find("id")->intValue() != *cls->classId())
            continue;
        foundation::Dictionary item = *value.dictionary();
        foundation::Array sequences = *item["sequences"].array();
        foundation::Dictionary sequence = *sequences.front().dictionary();
        foundation::Array exercises = *sequence["exercises"].array();
        foundation::Dictionary exercise = *exercises.front().dictionary();
        foundation::Array photos = *exercise["photos"].array();
        foundation::Dictionary photo = *photos.front().dictionary();
        photo["url"] = foundation::Value(newUrl);
        photos.front() = foundation::Value(photo);
        exercise["photos"] = foundation::Value(photos);
        exercises.front() = foundation::Value(exercise);
        sequence["exercises"] = foundation::Value(exercises);
        sequences.front() = foundation::Value(sequence);
        item["sequences"] = foundation::Value(sequences);
        value = foundation::Value(item);
    }
    foundation::Dictionary list;
    list["class"] = foundation::Value(classes);
    server().hookStatus("/m/zv/releases", 200, foundation::toJson(foundation::Value(list)));
    auto screen = open(cls);
    // The screen is open before the list changes, to show it updates without being reopened.
    ASSERT_TRUE(screen->btnStartClass());
    fetchCatalog();
    runUntilIdle();
    EXPECT_EQ(moved->assetUrl().value_or(""), newUrl);
    // A moved file loses its mark, its local path and its old copy. The class is unmarked, and the
    // other files stay.
    EXPECT_FALSE(moved->downloaded().value_or(true));
    EXPECT_FALSE(moved->assetLocalPath());
    EXPECT_FALSE(std::filesystem::exists(oldCopy)) << "the old file goes";
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_TRUE(all[i]->downloaded().value_or(false)) << "the other files stay";
    EXPECT_FALSE(cls->downloaded().value_or(true));
    EXPECT_FALSE(screen->btnStartClass()) << "the open screen shows it at once";
    ASSERT_TRUE(screen->btnSyncClass());
    EXPECT_FALSE(screen->btnSyncClass()->isHidden());

    // A new sync brings the moved file.
    screen->downloadTracks(*screen->btnSyncClass());
    ASSERT_TRUE(ended(screen));
    EXPECT_TRUE(cls->downloaded().value_or(false));
    EXPECT_TRUE(moved->downloaded().value_or(false));
    // The new sync stores the moved photo under the md5 of its new URL.
    EXPECT_EQ(moved->assetLocalPath().value_or(""), "/Downloads/Release_" + std::to_string(*cls->classId())
                                                        + "/Photos/" + ZVUtility::md5(newUrl));
}

TEST_F(ClassSyncTest, StartClassWithoutMusicSaysSoInsteadOfOpeningAnEmptyPlayer)
{
    // A class marked downloaded with one sequence and no tracks, so "Start Class" is offered with
    // no music to play.
    auto silent = ZVClass::create();
    silent->setClassId(434343);
    silent->setDownloaded(true);
    auto sequence = ClassSequence::create();
    sequence->setSequenceId(434344);
    sequence->setPosition(std::string("0"));
    silent->setSequences({sequence});
    silent->save();
    auto screen = open(silent);
    ASSERT_TRUE(screen->btnStartClass());
    screen->startClass(*screen->btnStartClass());
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title().value_or(""), ZVClassViewController::kNoMusicTitle);
    auto player = ZVAudioPlayerViewController::shared();
    // The player must not have this class loaded, and the app must not report it as playing.
    EXPECT_FALSE(player && player->loadedClassId() == silent->classId());
    EXPECT_NE(ZVAppDelegate::getAppData()->presentlyPlayingClassId(), 434343);
}

TEST_F(ClassSyncTest, StartUpRepairUnmarksWhatTheDiskDoesNotHoldWhole)
{
    ASSERT_TRUE(ZVClassSync::start(cls));
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(int(*cls->classId())); }, 60));
    runUntilIdle();
    ASSERT_TRUE(cls->downloaded().value_or(false));
    // A class whole on the disk: nothing to put right, it stays downloaded.
    const auto whole = ZVDownloadRepair::repairDownloadsAtStart();
    EXPECT_EQ(whole.assetsUnmarked + whole.classesUnmarked, 0);
    EXPECT_TRUE(cls->downloaded().value_or(false));
    const auto all = files();
    const auto pathOfAsset = [](const std::shared_ptr<Asset>& asset) {
        return ZVUtility::pathForDocumentWithRelativePath(asset->assetLocalPath().value_or(""));
    };
    // What a power cut or a kill can leave: a file cut short, a file that
    // grew, a file gone, temporary files, a sync that never ended; and a
    // class marked downloaded that names no file at all.
    const std::string cutShort = pathOfAsset(all[0]);
    // all[0] is cut to 10 bytes, all[2] grows by one byte, and the last file is deleted. Each of
    // the three must lose its record.
    std::filesystem::resize_file(cutShort, 10);
    const std::string grown = pathOfAsset(all[2]);
    std::filesystem::resize_file(grown, std::filesystem::file_size(grown) + 1);
    std::filesystem::remove(pathOfAsset(all.back()));
    const std::string release = ZVUtility::absolutePathForRelease(*cls->classId());
    // Two temporary files by the dot-and-".part" rule, one in each subfolder. The report must
    // count both.
    foundation::Files::writeFileAtomically(release + "/Tracks/.1_abc.part", "half a track");
    foundation::Files::writeFileAtomically(release + "/Photos/.def.part", "half a photo");
    // Files no record names: what a kill during a removal or a sign-out
    // leaves, in a class folder and in one whose class has gone.
    const std::string downloads = foundation::Files::documentsPath() + "/Downloads";
    // Four files no record names: two in this class's folder, and two in the folder of a class
    // that does not exist. The names are placeholders.
    const std::vector<std::string> unnamed = {release + "/Photos/0123456789abcdef0123456789abcdef",
                                              release + "/Tracks/9_0123456789abcdef0123456789abcdef",
                                              downloads + "/Release_987654/Photos/fedcba9876543210",
                                              downloads + "/Release_987654/artwork"};
    for (const auto& path : unnamed) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        foundation::Files::writeFileAtomically(path, "left behind");
    }
    auto other = storedClass(1);
    // A downloading flag no sync will clear, and an empty class marked downloaded. The repair must
    // clear one and unmark the other.
    other->setDownloading(true);
    other->save();
    auto empty = ZVClass::create();
    empty->setClassId(515151);
    empty->setDownloaded(true);
    empty->save();

    const auto report = ZVDownloadRepair::repairDownloadsAtStart();
    EXPECT_EQ(report.temporaryFilesRemoved, 2);
    // The four unnamed files, plus the cut and grown photos. Once their records are dropped, no
    // record names them, so the sweep counts them too.
    EXPECT_EQ(report.unnamedFilesRemoved, int(unnamed.size()) + 2) << "and the photos cut short and grown, now unnamed";
    for (const auto& path : unnamed)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_FALSE(std::filesystem::exists(cutShort)) << "its record went first";
    EXPECT_FALSE(std::filesystem::exists(grown)) << "its record went first";
    // Every asset still marked downloaded after the repair must point at a regular file.
    for (const auto& asset : Asset::where("downloaded == 1").value_or(Asset::Objects{}))
        EXPECT_TRUE(std::filesystem::is_regular_file(pathOfAsset(asset))) << "a named file stays";
    EXPECT_EQ(report.downloadingFlagsCleared, 1);
    EXPECT_EQ(report.assetsUnmarked, 3);
    // Two classes are unmarked: this one, which lost files, and the empty one, which names none.
    EXPECT_EQ(report.classesUnmarked, 2);
    EXPECT_FALSE(cls->downloaded().value_or(false));
    EXPECT_FALSE(empty->downloaded().value_or(false));
    EXPECT_FALSE(other->downloading().value_or(true));
    EXPECT_FALSE(all[0]->downloaded().value_or(false));
    EXPECT_FALSE(all[2]->downloaded().value_or(false));
    EXPECT_FALSE(all.back()->downloaded().value_or(false));
    EXPECT_TRUE(all[1]->downloaded().value_or(false)) << "a whole file keeps its record";
    EXPECT_FALSE(cls->hasChanges()) << "saved";
    expectHonestRecords();

    // Nothing is left to repair.
    const auto again = ZVDownloadRepair::repairDownloadsAtStart();
    // A second repair straight after the first finds nothing to do, so every count sums to 0.
    EXPECT_EQ(again.temporaryFilesRemoved + again.unnamedFilesRemoved + again.downloadingFlagsCleared
                  + again.assetsUnmarked + again.classesUnmarked,
              0);
}

TEST_F(ClassSyncTest, RemovalAndSignOutClearTheRecordsDurablyBeforeTheFiles)
{
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<ZVClassViewController>&)> act;
    } cases[] = {
        {"remove from mobile",
         [&](const std::shared_ptr<ZVClassViewController>& screen) {
             // The class record must be gone from the store once the screen has popped, checked
             // before the idle work runs.
             const int id = static_cast<int>(*cls->classId());
             screen->removeClass();
             ASSERT_TRUE(runUntil([&] { return navigation->viewControllers().back() != screen; }));
             EXPECT_TRUE(ZVClass::whereFormat("classId = %d", id).value_or(ZVClass::Objects{}).empty());
             runUntilIdle();
         }},
        {"sign out",
         [&](const std::shared_ptr<ZVClassViewController>&) {
             // A settings controller is built just for its sign-out action. The button passed in
             // is only the sender.
             auto settings = ui::makeController<ZVSettingsViewController>();
             auto button = ui::create<ui::Button>();
             settings->signOut(*button);
         }},
        {"a new sync of the class",
         [&](const std::shared_ptr<ZVClassViewController>&) { ASSERT_TRUE(ZVClassSync::start(cls)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetchCatalog();
        // Sign-out and removal delete the class, so each case reloads it from a fresh catalog
        // fetch before syncing.
        cls = storedClass();
        ASSERT_TRUE(ZVClassSync::start(cls));
        ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(int(*cls->classId())); }, 60));
        runUntilIdle();
        ASSERT_TRUE(cls->downloaded().value_or(false));
        ASSERT_EQ(downloadedClassesInFile(), 1);
        const std::string release = ZVUtility::absolutePathForRelease(*cls->classId());
        auto screen = open(cls);

        // The deletion of the files fails (as a crash there would): by then
        // the records of the class and of its files are gone from the file.
        std::vector<std::pair<int, int>> atDeletion;
        // Every deletion attempt reads both counts from the store file, then fails, as a crash at
        // that point would. Both counts must already be 0 at each attempt.
        foundation::Files::setRemovalOverride([&](const std::string&) {
            atDeletion.emplace_back(downloadedClassesInFile(), downloadedFilesInFile());
            return false;
        });
        c.act(screen);
        foundation::Files::setRemovalOverride({});
        // At least one deletion must have been attempted, or the ordering check above would pass
        // on nothing.
        ASSERT_FALSE(atDeletion.empty()) << "the files were to go";
        for (const auto& [classes, files] : atDeletion) {
            EXPECT_EQ(classes, 0);
            EXPECT_EQ(files, 0);
        }
        EXPECT_EQ(downloadedClassesInFile(), 0);
        // The failed removal kept the release folder, so each case deletes it by hand at the end.
        EXPECT_TRUE(std::filesystem::exists(release)) << "the injected failure kept the files";
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismiss(false);
        navigation->popToRootViewControllerAnimated(false);
        settle();
        // The new-sync case leaves a sync running. It is cancelled and drained before the next
        // case.
        ZVClassSync::cancelAll();
        ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(int(*cls->classId())); }));
        runUntilIdle();
        foundation::Files::removeRecursively(release);
    }
}

TEST_F(ClassSyncTest, TheSweepsOfUnnamedFilesFollowNoLinkAndLeaveOnlyEmptyFoldersBehind)
{
    namespace fs = std::filesystem;
    // A folder outside Documents, with a file and a subfolder. Links from the class folders point
    // into it, and it must survive every sweep unchanged.
    const std::string outside = scratchFolder("zelvo-outside");
    ASSERT_TRUE(foundation::Files::writeFileAtomically(outside + "/keep", "not the app's"));
    ASSERT_TRUE(foundation::Files::createDirectory(outside + "/folder"));
    ASSERT_TRUE(foundation::Files::writeFileAtomically(outside + "/folder/keep", "not the app's"));
    const std::string downloads = foundation::Files::documentsPath() + "/Downloads";
    // symlink_status does not follow links, so a link counts as present even when its target is
    // gone.
    const auto there = [](const std::string& path) { return fs::exists(fs::symlink_status(path)); };
    const auto removal = [&] {
        auto screen = open(cls);
        ASSERT_EQ(navigation->viewControllers().back(), screen);
        screen->removeClass();
        ASSERT_TRUE(runUntil([&] { return navigation->viewControllers().back() != screen; }));
        // After the screen pops, the clock is moved on 0.5 and the loop settled, so the checks run
        // after the removal's remaining work.
        advance(0.5);
        settle();
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        bool otherClassesToo;   // the sweep reaches past the class's own folder
    } cases[] = {
        {"start-up",
         [&] {
             const auto report = ZVDownloadRepair::repairDownloadsAtStart();
             EXPECT_EQ(report.temporaryFilesRemoved, 1);
             // The start-up sweep reaches every release folder. It removes one temporary file and
             // five unnamed entries, counting links.
             EXPECT_EQ(report.unnamedFilesRemoved, 5) << "a photo, two links, a stray file, a link for a class folder";
         },
         true},
        {"removal", removal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetchCatalog();
        cls = storedClass();
        // No record names a file here: all of it is unnamed.
        const std::string release = ZVUtility::absolutePathForRelease(*cls->classId());
        const std::string otherRelease = downloads + "/Release_987654";
        // The class folder is rebuilt from nothing. No asset record names what is placed in it.
        foundation::Files::removeRecursively(release);
        ASSERT_TRUE(foundation::Files::createDirectory(release + "/Photos/a/b"));
        ASSERT_TRUE(foundation::Files::createDirectory(release + "/Extra"));
        ASSERT_TRUE(foundation::Files::writeFileAtomically(release + "/Photos/photo", "jpeg"));
        ASSERT_TRUE(foundation::Files::writeFileAtomically(release + "/Photos/.photo.part", "jp"));
        ASSERT_TRUE(foundation::Files::writeFileAtomically(release + "/Extra/stray", "x"));
        // Deeper than a sync makes folders: out of the sweep's reach.
        ASSERT_TRUE(foundation::Files::writeFileAtomically(release + "/Photos/a/b/deep", "x"));
        ASSERT_EQ(::symlink((outside + "/keep").c_str(), (release + "/Photos/link").c_str()), 0);
        // A link where a folder is expected, and one for a whole class folder.
        ASSERT_EQ(::symlink((outside + "/folder").c_str(), (release + "/Tracks").c_str()), 0);
        ASSERT_EQ(::symlink((outside + "/folder").c_str(), otherRelease.c_str()), 0);

        c.act();

        EXPECT_EQ(testsupport::readFile(outside + "/keep"), "not the app's");
        EXPECT_EQ(testsupport::readFile(outside + "/folder/keep"), "not the app's");
        // Every listed entry is gone, checked with symlink_status so a dangling link still counts
        // as present.
        for (const char* gone : {"/Photos/photo", "/Photos/.photo.part", "/Photos/link", "/Tracks", "/Extra"})
            EXPECT_FALSE(there(release + gone)) << gone;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(release + "/Photos/a/b/deep")));
        // The link standing in for the other class's folder goes only in the start-up case.
        EXPECT_EQ(there(otherRelease), !c.otherClassesToo);
        foundation::Files::removeRecursively(otherRelease);
    }

    // The removal of a class whose folder is a link: the link goes, unfollowed.
    fetchCatalog();
    cls = storedClass();
    const std::string release = ZVUtility::absolutePathForRelease(*cls->classId());
    foundation::Files::removeRecursively(release);
    // The whole release folder is a link to the outside folder. Removing the class deletes the
    // link, and the target's file stays.
    ASSERT_EQ(::symlink((outside + "/folder").c_str(), release.c_str()), 0);
    removal();
    EXPECT_FALSE(there(release));
    EXPECT_EQ(testsupport::readFile(outside + "/folder/keep"), "not the app's");
}

TEST_F(ClassSyncTest, TheClassPictureIsKeptWithTheClassAndGoesWithIt)
{
    const int id = int(*cls->classId());
    auto artwork = cls->artwork();
    ASSERT_TRUE(artwork && artwork->assetUrl());
    ASSERT_TRUE(ZVClassSync::start(cls));
    // The picture may arrive after the sync reports done, so the wait also requires no transfer in
    // flight.
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(id) && net::transfersInFlight() == 0; }, 60));
    runUntilIdle();
    EXPECT_TRUE(cls->downloaded().value_or(false));

    // In the class's folder, beside its photos and tracks, recorded like them.
    const std::string relative = "/Downloads/Release_" + std::to_string(id) + "/artwork";
    EXPECT_TRUE(artwork->downloaded().value_or(false));
    EXPECT_EQ(artwork->assetLocalPath().value_or(""), relative);
    const std::string path = ZVUtility::pathForDocumentWithRelativePath(relative);
    EXPECT_TRUE(ui::Image::imageWithContentsOfFile(path)) << "the whole picture";

    // The music's now-playing information carries it, with its file.
    auto player = ZVAudioPlayerViewController::shared();
    ASSERT_TRUE(player);
    // Playing the class's first track fills the now-playing information. Its artwork must carry
    // the picture's file path and a loaded image.
    player->setSelectedClass(cls);
    player->changePlaylist(cls->tracks(), 0);
    player->startPlaying(0);
    auto info = media::NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
    ASSERT_TRUE(info && info->contains(media::kMediaItemPropertyArtwork));
    auto picture = info->at(media::kMediaItemPropertyArtwork).objectAs<media::MediaItemArtwork>();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->path(), path);
    EXPECT_TRUE(picture->image());
    player->dropPlaylist();

    // Removing the class's files takes the picture with them.
    ZVClassViewController::deleteAssets(id);
    EXPECT_FALSE(foundation::Files::exists(path));

    // A picture the platform cannot send leaves the class without one, and
    // the sync still succeeds.
    server().hookStatus(pathOf(*artwork->assetUrl()), 404, "");
    ASSERT_TRUE(ZVClassSync::start(cls));
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(id) && net::transfersInFlight() == 0; }, 60));
    runUntilIdle();
    EXPECT_TRUE(cls->downloaded().value_or(false));
    EXPECT_FALSE(artwork->downloaded().value_or(false));
    EXPECT_FALSE(artwork->assetLocalPath());
    EXPECT_FALSE(foundation::Files::exists(path));
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

// Run only by the kill test below, as a process of its own: signs in to the
// server and syncs one class into the sandbox it is given, until it is killed.
TEST(ClassSyncChild, DISABLED_SyncsUntilKilled)
{
    // All four variables are set only by the kill test. Without any of them the test skips, so a
    // run with disabled tests enabled still passes.
    const char* home = std::getenv("ZELVO_SYNC_CHILD_HOME");
    const char* api = std::getenv("ZELVO_SYNC_CHILD_API");
    const char* token = std::getenv("ZELVO_SYNC_CHILD_TOKEN");
    const char* classId = std::getenv("ZELVO_SYNC_CHILD_CLASS");
    if (!home || !api || !token || !classId)
        GTEST_SKIP() << "run by ClassSyncKillTest";
    // Works in the parent's sandbox, so the parent sees the store and the files the child writes.
    foundation::Sandbox::setRoot(home);
    auto& loop = foundation::RunLoop::main();
    // The child runs its own main loop on this thread, with reachability forced to WiFi, so the
    // sync proceeds without a real network check.
    loop.adoptCurrentThreadAsMain();
    net::ReachabilityMonitor::setForcedStatus(net::ReachabilityMonitor::Status::ReachableViaWiFi);
    auto model = std::make_shared<OXConfigModel>();
    model->shouldUseSSL = false;
    model->apiHost = std::string(api).substr(std::string("http://").size());
    OXConfigService::shared().setModel(model);
    foundation::Keychain::set(ZVAPIMapper::kTokenKeychainItem, token);
    bool fetched = false;
    // Either callback ends the wait. The class lookup below then asserts the list was mapped.
    ZVAppDelegate::getApiMapper()->loadClassesForType(
        foundation::Value(std::string()), [&](const foundation::Dictionary&) { fetched = true; },
        [&](const auto&...) { fetched = true; });
    ASSERT_TRUE(loop.runUntil([&] { return fetched; }, 30));
    auto found = ZVClass::whereFormat("classId = %d", std::atoi(classId)).value_or(ZVClass::Objects{});
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(ZVClassSync::start(found.front()));
    // The predicate never becomes true, so the loop runs until the parent's SIGKILL, or for at
    // most 120.
    loop.runUntil([] { return false; }, 120);   // killed long before
}

// A sync killed with SIGKILL in the middle of a track: what the next start
// finds, once its repair ran, claims nothing the disk does not hold, and a
// new sync brings the class whole.
class ClassSyncKillTest : public ClassScreenTest {};

TEST_F(ClassSyncKillTest, AStartAfterAKillRepairsTheLeftoversAndANewSyncIsWhole)
{
    // The first Group Fitness class; its first track stalls halfway.
    const foundation::Value* chosen = nullptr;
    // The first catalog class whose gf_class is 1 is chosen. Its first track's audio URL is the
    // one made to stall.
    for (const auto& value : *server().catalogJson().array())
        if (value.find("gf_class") && value.find("gf_class")->intValue() == 1) {
            chosen = &value;
            break;
        }
    ASSERT_TRUE(chosen);
    const auto id = chosen->find("id")->intValue();
    const std::string trackUrl
        = *chosen->find("playlist")->find("tracks")->array()->front().find("audio")->find("url")->string();
    // The stall keeps the track's body coming slowly, so the kill lands mid-track.
    server().hookStall(pathOf(trackUrl), 120, 1);

    // The child is this same executable, found through /proc/self/exe, which ties the test to
    // Linux.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The four child variables come first, then every entry of the parent's environment, then the
    // null terminator posix_spawn needs.
    const std::string env[] = {"ZELVO_SYNC_CHILD_HOME=" + foundation::Sandbox::root(),
                               "ZELVO_SYNC_CHILD_API=" + baseURL(), "ZELVO_SYNC_CHILD_TOKEN=" + demoToken(),
                               "ZELVO_SYNC_CHILD_CLASS=" + std::to_string(id)};
    std::vector<char*> envp;
    for (const auto& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    for (char** entry = environ; *entry; ++entry)
        envp.push_back(*entry);
    envp.push_back(nullptr);
    // The filter runs the disabled child test and nothing else. The child's output goes to
    // /dev/null.
    const char* argv[] = {self.c_str(), "--gtest_also_run_disabled_tests",
                          "--gtest_filter=ClassSyncChild.DISABLED_SyncsUntilKilled", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Killed once the track is under way: its temporary file is there.
    const std::string tracks = ZVUtility::absolutePathForTracks(id);
    // Counts ".part" files in the tracks folder. The error_code overloads make a folder that does
    // not exist yet count as 0 instead of throwing.
    const auto partFiles = [&] {
        int n = 0;
        std::error_code error;
        if (std::filesystem::is_directory(tracks, error))
            for (const auto& entry : std::filesystem::directory_iterator(tracks, error))
                n += entry.path().extension() == ".part";
        return n;
    };
    // After the first request reaches the server, the test polls for up to 60 seconds until the
    // track's temporary file appears, then kills the child.
    ASSERT_TRUE(server().waitForRequests(1, 30));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (partFiles() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have died from the signal. Exactly one temporary file shows the kill came
    // mid-track.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(partFiles(), 1) << "the kill came in the middle of the track";

    // The start's repair.
    auto cls = ZVClass::whereFormat("classId = %d", id).value_or(ZVClass::Objects{});
    ASSERT_EQ(cls.size(), 1u);
    // The kill left the class flagged as downloading. The repair must clear that flag, remove the
    // temporary file and leave the class unmarked.
    ASSERT_TRUE(cls.front()->downloading().value_or(false)) << "the kill left the sync's flag";
    ZVDownloadRepair::repairDownloadsAtStart();
    EXPECT_EQ(partFiles(), 0);
    EXPECT_FALSE(cls.front()->downloading().value_or(true));
    EXPECT_FALSE(cls.front()->downloaded().value_or(false));
    // Any asset still marked after the repair must hold the server's exact bytes.
    for (const auto& asset : classFiles(*cls.front())) {
        if (!asset->downloaded().value_or(false))
            continue;
        EXPECT_EQ(testsupport::readFile(ZVUtility::pathForDocumentWithRelativePath(*asset->assetLocalPath())),
                  serverBytes(server(), *asset->assetUrl()));
    }

    // A new sync brings every file, byte for byte.
    server().resetHooks();
    ASSERT_TRUE(ZVClassSync::start(cls.front()));
    ASSERT_TRUE(runUntil([&] { return !ZVClassSync::running(static_cast<int>(id)); }, 60));
    runUntilIdle();
    EXPECT_TRUE(cls.front()->downloaded().value_or(false));
    for (const auto& asset : classFiles(*cls.front())) {
        ASSERT_TRUE(asset->downloaded().value_or(false));
        EXPECT_EQ(testsupport::readFile(ZVUtility::pathForDocumentWithRelativePath(*asset->assetLocalPath())),
                  serverBytes(server(), *asset->assetUrl()));
    }
}
