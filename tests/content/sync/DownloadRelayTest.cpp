/*
 * Runs one class download of two photos and one track through the real KDBlobDownloadManager
 * against the test API server, while a ZVRootViewController relays the engine's notifications as
 * application-level ones. SetUp resets the app-wide progress-bar flags and the downloading class
 * id, creates the root, and then records every repost of the four observed names. The test checks
 * the app data, the saved class and the order of the reposts against the per-download records.
 * Only the track helper's row marks it as the class's last track.
 */
#include "app/ZVAppData.h"
#include "app/ZVNotifications.h"
#include "app/ZVRootViewController.h"
#include "app/api/ClassSequence.h"
#include "app/api/Track.h"
#include "app/api/ZVClass.h"
#include "content/sync/DownloadHelper.h"
#include "content/sync/KDBlobDownloadManager.h"
#include "platform/foundation/Files.h"
#include "tests/content/sync/DownloadTestSupport.h"
#include "tests/support/app/ApiServerTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The engine's notifications reach the root container's relay as the class
// sync would send them: the relay counts a sequence's photos on the real
// DownloadHelper and marks the class downloaded after its last track.
class DownloadRelayTest : public ApiServerTest {
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        auto appData = ZVAppDelegate::getAppData();
        // The results are compared against these starting values: for example,
        // presentlyDownloadingClassId starts at -1, so the 42 expected afterwards was set during
        // the run.
        appData->setProgressbarInSequence(false);
        appData->setProgressbarInPlaylist(false);
        appData->setProgressbarInRow(-1);
        appData->setPresentlyDownloadingClassId(-1);
        // The root is made after app data is reset, so its relay starts from the cleared flags.
        root = ui::makeController<ZVRootViewController>();
        // Each repost of these names is appended to reposts in posting order, and the returned
        // tokens are kept in the fixture for its lifetime.
        for (const char* name : {kApplicationWillStartDownload, kApplicationDidReportProgress,
                                 kApplicationDidFinishDownload, kReleasesWillRefreshTable})
            tokens.push_back(foundation::NotificationCenter::defaultCenter().observe(
                name, [this](const foundation::Notification& n) { reposts.push_back(n); }));
    }

    void TearDown() override
    {
        // The root is dropped before the base fixture tears down.
        root.reset();
        ApiServerTest::TearDown();
    }

    std::shared_ptr<ZVRootViewController> root;
    std::vector<std::shared_ptr<foundation::ObserverToken>> tokens;
    // Every observed repost, in the order posted, both progress and start/finish.
    std::vector<foundation::Notification> reposts;
};

TEST_F(DownloadRelayTest, RelayCountsPhotosAndLeavesMarkingTheClassToItsSync)
{
    // Class 42 is saved as downloading, with one sequence and two tracks, so the test can see
    // afterwards that downloaded stays unset and downloading stays set.
    auto zvClass = ZVClass::create();
    ASSERT_TRUE(zvClass);
    zvClass->setClassId(42);
    zvClass->setDownloading(true);
    zvClass->setSequences({ClassSequence::create()});
    zvClass->setTracks({Track::create(), Track::create()});
    ASSERT_TRUE(zvClass->save());

    // Both photos share this one helper, so its finished count reaches 2, while the track has a
    // helper of its own.
    auto photos = DownloadHelper::create();
    photos->setDownloadType(DownloadHelper::DownloadTypePhoto);
    photos->setClassId(42);
    photos->setSequenceId(5);
    photos->setTableRowNumber(0);
    auto track = DownloadHelper::create();
    track->setDownloadType(DownloadHelper::DownloadTypeTrack);
    track->setClassId(42);
    track->setTableRowNumber(1);   // the last of two tracks

    auto manager = KDBlobDownloadManager::create();
    manager->setMaxConcurrentDownloads(1);
    const std::string photosFolder = foundation::Files::documentsPath() + "/Downloads/Release_42/Photos";
    const std::string tracksFolder = foundation::Files::documentsPath() + "/Downloads/Release_42/Tracks";
    std::vector<std::shared_ptr<downloadtest::Record>> records;
    // Each download gets a fresh Record, and all three pass context 42, which comes back as the
    // text "42" in the reposts' user info.
    auto add = [&](std::size_t size, const std::string& folder, const std::string& name,
                   const std::shared_ptr<DownloadHelper>& helper) {
        records.push_back(std::make_shared<downloadtest::Record>());
        auto c = downloadtest::recordInto(records.back());
        manager->startDownloadWithURL(baseURL() + "/media/bytes/" + std::to_string(size) + ".bin", folder, name, helper,
                                      42, c.firstResponse, c.progress, c.error, c.complete);
    };
    // Each photo count is raised right after that photo is queued, so it reads 1 and then 2 before
    // start.
    add(20001, photosFolder, "p1", photos);
    photos->setTotalNumberOfDownloadRequests(1);
    add(20002, photosFolder, "p2", photos);
    photos->setTotalNumberOfDownloadRequests(2);
    add(200003, tracksFolder, "1_t", track);
    manager->start();

    // The track is queued last and the manager runs one download at a time, so its completion
    // means all three are done. runUntilIdle then drains what is still pending before the checks.
    ASSERT_TRUE(runUntil([&] { return records[2]->completed; }, 30));
    runUntilIdle();
    for (const auto& r : records)
        EXPECT_TRUE(r->success);

    auto appData = ZVAppDelegate::getAppData();
    EXPECT_EQ(photos->totalNumberOfDownloadRequestFinished(), 2);
    EXPECT_FALSE(appData->progressbarInSequence()) << "cleared after the last sequence's photos";
    EXPECT_TRUE(appData->progressbarInPlaylist());
    // Marking the class downloaded is the end of its sync's, not the relay's.
    EXPECT_EQ(appData->presentlyDownloadingClassId(), 42);
    EXPECT_FALSE(zvClass->downloaded().value_or(false));
    EXPECT_TRUE(zvClass->downloading().value_or(false));
    EXPECT_EQ(foundation::Files::readFile(tracksFolder + "/1_t"), contentserver::sampleBytes(200003));

    // Every event came back for the class screen, with the engine's user info.
    std::vector<std::string> starts, finishes;
    std::size_t progress = 0;
    // Progress reposts are only counted and checked for both length keys. A refresh repost would
    // add "refresh" to finishes and break the expected list, so the test also proves that none was
    // sent.
    for (const auto& n : reposts) {
        if (n.name == kApplicationDidReportProgress) {
            ++progress;
            EXPECT_TRUE(n.userInfo.count("recievedLength") && n.userInfo.count("totalLength"));
            continue;
        }
        if (n.name == kReleasesWillRefreshTable) {
            finishes.push_back("refresh");
            continue;
        }
        auto sender = n.userInfo.at("sender").object();
        // The sender is matched by identity against the two helpers, and any other object shows as
        // "?".
        std::string who = sender == photos ? "photos" : sender == track ? "track" : "?";
        EXPECT_EQ(n.userInfo.at("context").string(), "42");
        (n.name == kApplicationWillStartDownload ? starts : finishes).push_back(who);
    }
    EXPECT_EQ(starts, (std::vector<std::string>{"photos", "photos", "track"}));
    EXPECT_EQ(finishes, (std::vector<std::string>{"photos", "photos", "track"}));
    std::size_t chunks = 0;
    for (const auto& r : records)
        chunks += r->progress.size();
    // There must be one progress repost for each chunk any record saw, for example 3 + 3 + 12
    // chunks giving 18 reposts.
    EXPECT_EQ(progress, chunks);
}

} // namespace
