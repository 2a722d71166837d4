/*
 * Drives KDBlobDownloadManager and KDBlobDownload end to end against a local content server whose
 * /media/bytes/N.bin serves N sample bytes and whose hooks hold, drop, cut short or fail answers.
 * The fixture makes a manager running one download at a time, a default target folder and one
 * DownloadHelper used as the sender. queue() goes through the full startDownloadWithURL form and
 * returns the download with its Record. The tests cover the deferred list against the running
 * queue, byte-exact files with the order of callbacks and notifications, how failures and cancels
 * end, and the rule for flushing the write buffer. TearDown cancels, drains and then drops the
 * manager.
 */
#include "content/sync/DownloadHelper.h"
#include "content/sync/KDBlobDownload.h"
#include "content/sync/KDBlobDownloadManager.h"
#include "content/sync/KDBlobDownloadNotifications.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "tests/content/sync/DownloadTestSupport.h"
#include "tests/support/ContentServerFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using downloadtest::fileSize;
using downloadtest::NotificationLog;
using downloadtest::Record;
using downloadtest::somethingAt;
using Files = foundation::Files;

// This is 2^20 bytes, the scale the tests compare buffer writes against.
constexpr std::size_t kMiB = 1048576;

struct Queued {
    std::shared_ptr<KDBlobDownload> download;
    std::shared_ptr<Record> record;
};

class DownloadEngineTest : public testsupport::ContentServerTest {
protected:
    void SetUp() override
    {
        ContentServerTest::SetUp();
        manager = KDBlobDownloadManager::create();
        manager->setMaxConcurrentDownloads(1);   // as the class sync runs it
        folder = Files::documentsPath() + "/Downloads/Release_7/Photos";
        helper = DownloadHelper::create();
    }

    void TearDown() override
    {
        // Anything still running or deferred is ended before the manager goes, and false keeps any
        // target files in place.
        manager->cancelAllDownloadsAndRemoveFiles(false);
        runUntilIdle();
        manager.reset();
        // This restores the bundle root even when an HTTP error case stopped before resetting it.
        foundation::Bundle::resetRootForTesting();
        ContentServerTest::TearDown();
    }

    // A plain body of `size` bytes; each size is a path of its own.
    static std::string bytesPath(std::size_t size) { return "/media/bytes/" + std::to_string(size) + ".bin"; }
    // chunked=1 asks the server for a body without a length, which the unknown-length test expects
    // to see as -1.
    std::string bytesURL(std::size_t size, bool chunked = false) const
    {
        return baseURL() + bytesPath(size) + (chunked ? "?chunked=1" : "");
    }

    // Queues through the manager's full form, recording into a fresh record.
    Queued queue(const std::string& url, const std::string& name, std::int32_t context = 7,
                 std::function<void(float, float)> onProgress = {}, std::function<void(bool)> onComplete = {},
                 std::optional<std::string> path = std::nullopt)
    {
        // Context 7 by default appears as "7" in notifications, and path, when given, replaces the
        // fixture's folder.
        auto record = std::make_shared<Record>();
        auto c = downloadtest::recordInto(record, std::move(onProgress), std::move(onComplete));
        auto download = manager->startDownloadWithURL(url, path.value_or(folder), name, helper, context,
                                                      c.firstResponse, c.progress, c.error, c.complete);
        return {download, record};
    }

    // This is true only once every record has completed, and false if the time runs out first.
    bool waitUntilCompleted(const std::vector<Queued>& downloads, double seconds = 30)
    {
        return runUntil(
            [&] {
                for (const auto& q : downloads)
                    if (!q.record->completed)
                        return false;
                return true;
            },
            seconds);
    }

    std::vector<std::string> requestedPaths() const
    {
        std::vector<std::string> paths;
        // server() is non-const, hence the cast.
        for (const auto& r : const_cast<DownloadEngineTest*>(this)->server().requests())
            paths.push_back(r.path);
        return paths;
    }

    // The failure ending every download gets: error first, then complete(NO, none).
    // `code` unset: any code of the domain.
    static void expectFailedWith(const Record& record, const std::string& domain, std::optional<int> code,
                                 const std::string& what)
    {
        ASSERT_TRUE(record.completed) << what;
        EXPECT_FALSE(record.success) << what;
        EXPECT_FALSE(record.path) << what;
        ASSERT_TRUE(record.error) << what;
        EXPECT_EQ(record.error->domain, domain) << what << ": " << record.error->localizedDescription;
        if (code) {
            EXPECT_EQ(record.error->code, *code) << what << ": " << record.error->localizedDescription;
        }
        // A failure must end with "error" immediately followed by "complete".
        ASSERT_GE(record.events.size(), 2u) << what;
        EXPECT_EQ(record.events[record.events.size() - 2], "error") << what;
        EXPECT_EQ(record.events.back(), "complete") << what;
    }

    std::shared_ptr<KDBlobDownloadManager> manager;
    std::string folder;
    std::shared_ptr<DownloadHelper> helper;
};

// ---- queuing

TEST_F(DownloadEngineTest, IdleQueueDefersUntilStartAndABusyQueueTakesDownloadsAtOnce)
{
    // Queued while the queue is empty: held until start.
    auto deferred = queue(bytesURL(1001), "deferred");
    // Queued while nothing runs, the download sits in operations(), the deferred list, and not in
    // the running count.
    EXPECT_EQ(manager->operations().size(), 1u);
    EXPECT_EQ(manager->downloadCount(), 0u);

    // The delegate form goes into the queue at once and makes it busy.
    auto delegate = std::make_shared<KDBlobDownloadDelegate>();
    std::optional<std::string> delegatePath;
    delegate->didFinishWithSucces = [&](KDBlobDownload&, bool ok, const std::optional<std::string>& path) {
        EXPECT_TRUE(ok);
        delegatePath = path;
    };
    // The delegate form has no name, so the file takes the URL's last path part, 1002.bin.
    auto direct = manager->startDownloadWithURL(bytesURL(1002), folder, delegate);
    EXPECT_EQ(manager->downloadCount(), 1u);

    // start with a busy queue leaves the deferred list as it is; a download
    // queued meanwhile goes straight into the queue.
    manager->start();
    // Start finds the queue busy with the delegate download, so the deferred one stays listed.
    EXPECT_EQ(manager->operations().size(), 1u);
    // A download queued after start while the queue is busy is counted as running at once, and the
    // deferred list stays at one.
    auto busy = queue(bytesURL(1003), "busy");
    EXPECT_EQ(manager->operations().size(), 1u);
    EXPECT_EQ(manager->downloadCount(), 2u);

    ASSERT_TRUE(waitUntilCompleted({busy}) && runUntil([&] { return delegatePath.has_value(); }));
    runUntilIdle();
    EXPECT_EQ(delegatePath, folder + "/1002.bin") << "named after the URL without a file name of its own";
    EXPECT_TRUE(busy.record->success);
    EXPECT_EQ(manager->downloadCount(), 0u);
    EXPECT_TRUE(deferred.record->events.empty()) << "never started without start";
    // The server saw only 1002 and 1003, so the deferred one was never fetched.
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{bytesPath(1002), bytesPath(1003)}));

    // The next start on the empty queue hands the list over.
    manager->start();
    // Start on an empty queue hands the deferred list over, leaving operations() empty.
    EXPECT_TRUE(manager->operations().empty());
    ASSERT_TRUE(waitUntilCompleted({deferred}));
    EXPECT_TRUE(deferred.record->success);
    EXPECT_EQ(Files::readFile(folder + "/deferred"), contentserver::sampleBytes(1001));
}

TEST_F(DownloadEngineTest, CancellingTheDeferredListEndsEachDownloadWithoutFetchingIt)
{
    auto first = queue(bytesURL(1011), "first");
    auto second = queue(bytesURL(1012), "second");
    ASSERT_EQ(manager->operations().size(), 2u);
    // Each deferred download ends with complete(false) alone, synchronously, before any request.
    manager->cancelDeferredDownloads();
    EXPECT_TRUE(manager->operations().empty());
    for (const auto& q : {first, second}) {
        EXPECT_TRUE(q.record->completed);
        EXPECT_FALSE(q.record->success);
        EXPECT_EQ(q.record->events, std::vector<std::string>{"complete"}) << "a cancel, not an error";
    }
    // Nothing is left to hand over.
    manager->start();
    runUntilIdle();
    EXPECT_EQ(manager->downloadCount(), 0u);
    // The later start has nothing to hand over, so no request reaches the server at all.
    EXPECT_TRUE(requestedPaths().empty());
    EXPECT_FALSE(Files::exists(folder + "/first"));
}

TEST_F(DownloadEngineTest, MaximumOfOneRunsTheDownloadsOneAfterAnother)
{
    for (int maximum : {1, 2}) {
        SCOPED_TRACE(maximum);
        manager->setMaxConcurrentDownloads(maximum);
        // The first answer is held back (until the end with two at a time,
        // which ends it by a cancel): a download allowed to run meanwhile
        // gets ahead of it.
        server().hookHold(bytesPath(2000 + maximum), 1);
        std::vector<std::string> ends;
        std::size_t mostRunning = 0;
        // This samples how many operations are executing at every progress and end, keeping the
        // highest count.
        auto running = [&] {
            std::size_t n = 0;
            for (const auto& op : manager->operationQueue()->operations())
                n += op->isExecuting();
            mostRunning = std::max(mostRunning, n);
        };
        std::vector<Queued> all;
        for (std::size_t i = 0; i < 3; ++i) {
            std::string name = "file" + std::to_string(i);
            all.push_back(queue(
                bytesURL(2000 + maximum + 10 * i), name, 7, [&](float, float) { running(); },
                [&, name](bool) {
                    running();
                    ends.push_back(name);
                }));
        }
        manager->start();
        if (maximum == 1) {
            // The held request has arrived, so file0 occupies the single slot. The release then
            // lets all three end in queue order.
            ASSERT_TRUE(runUntil([&] { return !server().requestsTo(bytesPath(2001)).empty(); }));
            runUntilIdle();
            server().releaseHeld();
            ASSERT_TRUE(waitUntilCompleted(all));
            EXPECT_EQ(mostRunning, 1u);
            EXPECT_EQ(ends, (std::vector<std::string>{"file0", "file1", "file2"}));
            for (const auto& q : all)
                EXPECT_TRUE(q.record->success);
        } else {
            // With two slots, file1 and file2 pass the held file0 in the second slot, and file0
            // never ends on its own.
            ASSERT_TRUE(waitUntilCompleted({all[1], all[2]}));
            EXPECT_EQ(mostRunning, 2u);
            EXPECT_EQ(ends, (std::vector<std::string>{"file1", "file2"}));
            EXPECT_TRUE(all[0].download->hasConnection()) << "still waiting for its answer";
            // A cancel is the only thing that ends the held file0, and it completes it at once.
            manager->cancelAllDownloadsAndRemoveFiles(false);
            EXPECT_TRUE(all[0].record->completed);
        }
    }
}

// ---- a whole file

TEST_F(DownloadEngineTest, WholeFileArrivesByteForByteWithItsNotificationsInOrder)
{
    // 2 × 1048576 + 12345 = 2109497 bytes is more than one buffer, so it is written in at least
    // two pieces.
    const std::size_t size = 2 * kMiB + 12345;   // written in more than one piece
    const std::string target = folder + "/" + "a1b2c3";
    ASSERT_TRUE(Files::createDirectory(folder));
    // The older copy at the target shows the file is replaced only at the end, as the will-start
    // check below expects.
    ASSERT_TRUE(Files::writeFileAtomically(target, "an older copy"));
    helper->setDownloadType(DownloadHelper::DownloadTypeTrack);
    helper->setTableRowNumber(3);

    std::vector<std::string> order;   // callbacks, delegate calls and notifications together
    NotificationLog log;
    // This observer, registered for the empty name, is expected to see the manager's notifications
    // too, so they land in order alongside the callbacks.
    auto observer = foundation::NotificationCenter::defaultCenter().observe("", [&](const foundation::Notification& n) {
        order.push_back("note " + n.name);
        if (n.name == kDownloadManagerDidFinishDownload) {
            // Observers of the finish find the whole file in place.
            EXPECT_EQ(fileSize(target), size);
        } else if (n.name == kDownloadManagerWillStartDownload) {
            EXPECT_EQ(Files::readFile(target), "an older copy") << "replaced only once the file is whole";
        }
    });
    auto q = queue(bytesURL(size), "a1b2c3", 42);
    auto delegate = std::make_shared<KDBlobDownloadDelegate>();
    std::vector<std::uint64_t> delegateReceived;
    delegate->didReceiveFirstResponse = [&](KDBlobDownload&, const net::URLResponse& r) {
        order.push_back("delegate response");
        EXPECT_EQ(r.status, 200);
    };
    delegate->didReceiveData = [&](KDBlobDownload&, std::uint64_t received, std::uint64_t total) {
        order.push_back("delegate data");
        delegateReceived.push_back(received);
        EXPECT_EQ(total, size);
    };
    delegate->didFinishWithSucces = [&](KDBlobDownload&, bool ok, const std::optional<std::string>& path) {
        order.push_back("delegate finish");
        EXPECT_TRUE(ok);
        EXPECT_EQ(path, target);
    };
    // These setters replace the recordInto blocks after queuing, so every call lands in order. The
    // complete block must still set completed itself, because waitUntilCompleted polls it.
    q.download->setDelegate(delegate);
    q.download->setCompleteBlock([&](bool ok, const std::optional<std::string>& path) {
        order.push_back("complete");
        q.record->completed = true;
        q.record->success = ok;
        q.record->path = path;
    });
    q.download->setFirstResponseBlock([&](const net::URLResponse& r) {
        order.push_back("response");
        EXPECT_EQ(r.expectedContentLength, static_cast<std::int64_t>(size));
    });
    q.download->setProgressBlock([&](float received, float expected) {
        order.push_back("progress");
        q.record->progress.emplace_back(received, expected);
    });
    manager->start();
    ASSERT_TRUE(waitUntilCompleted({q}));

    EXPECT_TRUE(q.record->success);
    EXPECT_EQ(q.record->path, target);
    EXPECT_EQ(q.download->pathToFile(), target);
    EXPECT_EQ(Files::readFile(target), contentserver::sampleBytes(size));
    EXPECT_FALSE(somethingAt(q.download->temporaryPathToFile()));
    EXPECT_FALSE(q.download->hasConnection());
    EXPECT_TRUE(q.download->isFinished());
    EXPECT_EQ(manager->downloadCount(), 0u);

    // response, then per chunk: callback, delegate, notification; then the end.
    const std::size_t chunks = q.record->progress.size();
    ASSERT_GE(chunks, 2u);
    std::vector<std::string> expected{"response", "delegate response", "note " + std::string(kDownloadManagerWillStartDownload)};
    for (std::size_t i = 0; i < chunks; ++i)
        expected.insert(expected.end(),
                        {"progress", "delegate data", "note " + std::string(kDownloadManagerDidReportProgress)});
    expected.insert(expected.end(),
                    {"complete", "delegate finish", "note " + std::string(kDownloadManagerDidFinishDownload)});
    EXPECT_EQ(order, expected);
    EXPECT_EQ(q.record->progress.back(), (std::pair<float, float>(float(size), float(size))));
    EXPECT_EQ(delegateReceived.back(), size);

    // Every notification: the record as "sender", the context as text.
    ASSERT_EQ(log.posted.size(), chunks + 2);
    std::uint64_t previous = 0;
    for (const auto& n : log.posted) {
        SCOPED_TRACE(n.name);
        EXPECT_FALSE(n.object);
        std::set<std::string> keys;
        for (const auto& [key, value] : n.userInfo)
            keys.insert(key);
        if (n.name == kDownloadManagerDidReportProgress) {
            EXPECT_EQ(keys, (std::set<std::string>{"sender", "context", "recievedLength", "totalLength"}));
            std::uint64_t received = n.userInfo.at("recievedLength").uintValue();
            // Received lengths grow strictly and end at the full size, checked after the loop.
            EXPECT_GT(received, previous);
            previous = received;
            EXPECT_EQ(n.userInfo.at("totalLength").uintValue(), size);
        } else {
            EXPECT_EQ(keys, (std::set<std::string>{"sender", "context"}));
        }
        EXPECT_EQ(n.userInfo.at("context").string(), "42");
        EXPECT_EQ(n.userInfo.at("sender").object(), helper);
        // The sender is the fixture's helper, read as a ZVDownloadProgressSource that carries the
        // type and row set above: Track, 3.
        auto source = n.userInfo.at("sender").objectAs<ZVDownloadProgressSource>();
        ASSERT_TRUE(source);
        EXPECT_EQ(source->downloadType(), ZVDownloadProgressSource::DownloadTypeTrack);
        EXPECT_EQ(source->tableRowNumber(), 3);
    }
    EXPECT_EQ(previous, size);
}

// ---- failures: each ends with error then complete(NO), leaves no file of
// its own, and the next download starts.

TEST_F(DownloadEngineTest, HttpErrorStatusReportsCodeTwoPostsNothingAndLeavesTheTargetAlone)
{
    struct Case {
        std::string path;
        int status;
        std::string description;
        std::string translation;   // a Localizable.json entry for the format, if any
    };
    // A translated format is filled with the code and the reason, so "Fehler %d: %@" with 410
    // gives "Fehler 410: no longer exists". The untranslated descriptions keep their trailing
    // space.
    const Case cases[] = {
        {"/media/photo/99999999.png", 404, "HTTP error code 404 (not found) ", ""},
        {bytesPath(3001), 500, "HTTP error code 500 (internal server error) ", ""},
        {bytesPath(3002), 410, "Fehler 410: no longer exists", "Fehler %d: %@"},
    };
    server().hookStatus(bytesPath(3001), 500, "{}");
    server().hookStatus(bytesPath(3002), 410, "{}");
    ASSERT_TRUE(Files::createDirectory(folder));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string bundle;
        if (!c.translation.empty()) {
            // A temporary bundle whose Localizable.json maps the English format key to the case's
            // translation.
            bundle = testsupport::makeTempDir("zelvo-bundle");
            ASSERT_TRUE(Files::writeFileAtomically(bundle + "/Localizable.json",
                                                   "{\"HTTP error code %d (%@) \": \"" + c.translation + "\"}"));
            foundation::Bundle::setRootForTesting(bundle);
        }
        // The failing download targets "kept", which is rewritten each round and must survive the
        // error untouched.
        ASSERT_TRUE(Files::writeFileAtomically(folder + "/kept", "a file from before"));
        NotificationLog log;
        auto failing = queue(baseURL() + c.path, "kept", 7);
        // next, with context 8, shows that the queue moves on, and every posted notification is
        // next's.
        auto next = queue(bytesURL(3100), "next", 8);
        manager->start();
        ASSERT_TRUE(waitUntilCompleted({failing, next}));

        expectFailedWith(*failing.record, kKDBlobDownloadErrorDomain, kKDBlobDownloadHTTPErrorCode, c.path);
        EXPECT_EQ(failing.record->events, (std::vector<std::string>{"error", "complete"}));
        EXPECT_EQ(failing.record->error->localizedDescription, c.description);
        EXPECT_TRUE(log.about("7").empty()) << "nothing posted for an HTTP error";
        EXPECT_EQ(log.about("8").size(), log.posted.size());
        EXPECT_EQ(Files::readFile(folder + "/kept"), "a file from before");
        EXPECT_FALSE(somethingAt(failing.download->temporaryPathToFile()));
        EXPECT_TRUE(next.record->success);
        if (!bundle.empty()) {
            // This restores the default bundle so later cases get the English text.
            foundation::Bundle::resetRootForTesting();
            testsupport::removeTree(bundle);
        }
    }
}

TEST_F(DownloadEngineTest, DroppedConnectionAndShortBodyLeaveNoFileBehind)
{
    struct Case {
        const char* what;
        std::size_t size;
        bool cut;   // else dropped before any answer
    };
    // 3 × 1048576 + 4002 bytes, cut partway, still lets more than one buffer reach disk before the
    // loss.
    const Case cases[] = {{"dropped", 4001, false}, {"cut short", 3 * kMiB + 4002, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.cut)
            server().hookCutShort(bytesPath(c.size), 1);
        else
            server().hookDrop(bytesPath(c.size), 1);
        NotificationLog log;
        std::optional<std::uint64_t> partWritten;
        std::shared_ptr<KDBlobDownload> failing;
        // Each progress call samples the temporary file's size, and the last sample is kept.
        auto q = queue(bytesURL(c.size), std::string("broken-") + (c.cut ? "cut" : "drop"), 7, [&](float, float) {
            partWritten = fileSize(failing->temporaryPathToFile());
        });
        failing = q.download;
        auto next = queue(bytesURL(4100), "next");
        manager->start();
        ASSERT_TRUE(waitUntilCompleted({q, next}));

        expectFailedWith(*q.record, "transport", std::nullopt, c.what);
        EXPECT_EQ(q.record->error->localizedDescription, "The network connection was lost.");
        EXPECT_FALSE(somethingAt(failing->pathToFile()));
        EXPECT_FALSE(somethingAt(failing->temporaryPathToFile()));
        if (c.cut) {
            // Half the body came, a whole buffer of it was on disk, then it was all dropped.
            EXPECT_GT(partWritten.value_or(0), kMiB);
            EXPECT_LT(failing->receivedDataLength(), c.size);
            // The cut download got an answer, so there are two will-starts: its own and next's.
            // The dropped one never posts.
            EXPECT_EQ(log.count(kDownloadManagerWillStartDownload), 2u);
        }
        EXPECT_EQ(log.count(kDownloadManagerDidFinishDownload), 1u) << "only the next download's";
        EXPECT_TRUE(next.record->success);
    }
}

TEST_F(DownloadEngineTest, UrlsThatCannotBeFetchedFailAndTheQueueMovesOn)
{
    // None of these can be fetched: empty, no scheme, ftp, no host, a file URL, and a path with a
    // space.
    const std::string urls[] = {"", "not a url", "ftp://127.0.0.1/file", "http://", "file:///etc/hostname",
                                baseURL() + "/media/bytes/5 5.bin"};
    std::vector<Queued> all;
    for (const auto& url : urls)
        all.push_back(queue(url, "bad" + std::to_string(all.size())));
    auto good = queue(bytesURL(5000), "good");
    all.push_back(good);
    manager->start();
    ASSERT_TRUE(waitUntilCompleted(all));
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        SCOPED_TRACE(urls[i]);
        expectFailedWith(*all[i].record, "transport", std::nullopt, urls[i]);
        // Only error and complete are recorded, with no response or progress before them.
        EXPECT_EQ(all[i].record->events.size(), 2u);
        EXPECT_FALSE(somethingAt(all[i].download->pathToFile()));
    }
    EXPECT_TRUE(good.record->success);
    EXPECT_EQ(manager->downloadCount(), 0u);
}

TEST_F(DownloadEngineTest, TargetThatCannotBeWrittenNeverReportsSuccess)
{
    const std::string gone = Files::documentsPath() + "/gone";
    const std::string plainFile = Files::documentsPath() + "/plain-file";
    const std::string taken = folder + "/taken";
    ASSERT_TRUE(Files::writeFileAtomically(plainFile, "x"));
    ASSERT_TRUE(Files::createDirectory(taken));

    NotificationLog log;
    // The folder is made when queued and deleted before the answer.
    auto deleted = queue(bytesURL(6001), "deleted", 1, {}, {}, gone);
    ASSERT_TRUE(Files::removeRecursively(gone));
    // Something that is not a folder stands where the folder should be.
    auto notAFolder = queue(bytesURL(6002), "inside-a-file", 2, {}, {}, plainFile);
    // The plain file is kept as the download folder, so saving into it fails with ENOTDIR.
    EXPECT_EQ(notAFolder.download->pathToDownloadDirectory(), plainFile);
    // The target's name is taken by a folder: the whole body comes, the rename fails.
    auto folderInTheWay = queue(bytesURL(6003), "taken", 3);
    auto next = queue(bytesURL(6100), "next", 4);
    manager->start();
    // A folder that was never made: the download knows no folder at all.
    auto nowhere = std::make_shared<Record>();
    auto c = downloadtest::recordInto(nowhere);
    // This download is created directly, not through the manager, with a folder under a plain file
    // that cannot be made, so it has no folder at all and fails with ENOENT.
    auto orphan = KDBlobDownload::create(bytesURL(6004), plainFile + "/sub", "orphan", helper, 5, c.firstResponse,
                                         c.progress, c.error, c.complete);
    EXPECT_FALSE(orphan->pathToDownloadDirectory());
    ASSERT_TRUE(waitUntilCompleted({deleted, notAFolder, folderInTheWay, next}));
    // The orphan starts only after the others are done, so its failure is observed on its own.
    manager->startDownload(orphan);
    ASSERT_TRUE(runUntil([&] { return nowhere->completed; }, 30));

    expectFailedWith(*deleted.record, "posix", ENOENT, "deleted folder");
    expectFailedWith(*notAFolder.record, "posix", ENOTDIR, "a file as the folder");
    expectFailedWith(*folderInTheWay.record, "posix", EISDIR, "a folder as the target");
    expectFailedWith(*nowhere, "posix", ENOENT, "no folder");
    EXPECT_EQ(deleted.record->error->localizedDescription,
              "The file \"deleted\" could not be saved: No such file or directory");
    EXPECT_TRUE(Files::isDirectory(taken));
    EXPECT_FALSE(somethingAt(folderInTheWay.download->temporaryPathToFile()));
    EXPECT_EQ(Files::readFile(plainFile), "x");
    // Contexts 1, 2 and 5 failed before any answer, so nothing was posted for them.
    for (const char* context : {"1", "2", "5"})
        EXPECT_TRUE(log.about(context).empty()) << context << ": failed before anything was posted";
    // The EISDIR download posted a start and progress, but its failed rename must not post a
    // finish.
    for (const auto& n : log.about("3"))
        EXPECT_NE(n.name, kDownloadManagerDidFinishDownload);
    EXPECT_EQ(log.count(kDownloadManagerDidFinishDownload), 1u);
    EXPECT_TRUE(next.record->success);
}

TEST_F(DownloadEngineTest, CustomFolderThatCannotBeMadeFallsBackToTheDefaultFolder)
{
    const std::string plainFile = Files::documentsPath() + "/plain-file";
    ASSERT_TRUE(Files::writeFileAtomically(plainFile, "x"));
    EXPECT_TRUE(Files::isDirectory(manager->defaultDownloadPath()));
    // Queued through the manager, a folder that cannot be made falls back to defaultDownloadPath,
    // unlike the orphan created directly in the previous test.
    auto q = queue(bytesURL(6500), "fallback", 7, {}, {}, plainFile + "/sub");
    EXPECT_EQ(q.download->pathToDownloadDirectory(), manager->defaultDownloadPath());
    manager->start();
    ASSERT_TRUE(waitUntilCompleted({q}));
    EXPECT_TRUE(q.record->success);
    EXPECT_EQ(Files::readFile(manager->defaultDownloadPath() + "/fallback"), contentserver::sampleBytes(6500));
}

// A full disk without root: the temporary name points at /dev/full, whose
// every write fails with ENOSPC, as a full file system's would.
TEST_F(DownloadEngineTest, FailedWriteEndsTheDownloadLikeALostConnection)
{
    {
        // The test is skipped unless writing to /dev/full fails with ENOSPC here.
        int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        bool full = fd >= 0 && ::write(fd, "x", 1) < 0 && errno == ENOSPC;
        if (fd >= 0)
            ::close(fd);
        if (!full)
            GTEST_SKIP() << "no /dev/full here";
    }
    struct Case {
        const char* what;
        std::size_t size;
    };
    // A small file fails at its one write at the end; a large one at the
    // first buffer, while the body still streams in.
    const Case cases[] = {{"at the end", 7001}, {"mid-stream", 4 * kMiB + 7002}};
    ASSERT_TRUE(Files::createDirectory(folder));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NotificationLog log;
        auto q = queue(bytesURL(c.size), std::string("full-") + std::to_string(c.size));
        // The temporary path becomes a symlink to /dev/full, so writes through it fail. Because
        // lstat sees the link itself, the check below shows the link was removed.
        ASSERT_EQ(::symlink("/dev/full", q.download->temporaryPathToFile().c_str()), 0);
        auto next = queue(bytesURL(7100), "next", 8);
        manager->start();
        ASSERT_TRUE(waitUntilCompleted({q, next}));

        expectFailedWith(*q.record, "posix", ENOSPC, c.what);
        EXPECT_FALSE(somethingAt(q.download->temporaryPathToFile()));
        EXPECT_FALSE(somethingAt(q.download->pathToFile()));
        EXPECT_FALSE(q.download->hasConnection());
        EXPECT_EQ(log.count(kDownloadManagerDidFinishDownload), 1u) << "only the next download's";
        auto posted = log.about("7");
        ASSERT_FALSE(posted.empty());
        EXPECT_EQ(posted.front().name, kDownloadManagerWillStartDownload);
        // The posts are one will-start plus one per reported chunk, and never a finish.
        EXPECT_EQ(posted.size(), 1 + q.record->progress.size()) << "progress reported, never a finish";
        if (c.size > kMiB) {
            EXPECT_LT(q.download->receivedDataLength(), c.size) << "the transfer stopped at the failed write";
            // The chunk whose write failed is not reported, so progress stops at or below 1 MiB.
            EXPECT_LE(q.record->progress.back().first, float(kMiB)) << "no progress for the chunk whose write failed";
        }
        EXPECT_TRUE(next.record->success);
    }
}

// ---- cancel

TEST_F(DownloadEngineTest, CancelAllDuringADownloadEndsEveryQueuedOneWithoutStartingIt)
{
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove);
        server().clearRequests();
        ASSERT_TRUE(Files::createDirectory(folder));
        ASSERT_TRUE(Files::writeFileAtomically(folder + "/running", "an older copy"));
        std::vector<std::string> ends;
        std::optional<std::uint64_t> partWritten;
        std::shared_ptr<KDBlobDownload> running;
        bool cancelled = false;
        auto first = queue(
            bytesURL(8 * kMiB), "running", 7,
            [&](float received, float) {
                // The cancel runs inside progress once more than 1.1 × 1048576 bytes arrived, so
                // at least one buffer is already on disk, and it runs only once.
                if (!cancelled && received > 1.1 * kMiB) {
                    cancelled = true;
                    partWritten = fileSize(running->temporaryPathToFile());
                    // This ends the running download and clears the queue, including the two that
                    // never started.
                    manager->cancelAllDownloadsAndRemoveFiles(remove);
                    EXPECT_EQ(manager->downloadCount(), 0u);
                }
            },
            [&](bool) { ends.push_back("running"); });
        running = first.download;
        auto second = queue(bytesURL(8001), "second", 7, {}, [&](bool) { ends.push_back("second"); });
        auto third = queue(bytesURL(8002), "third", 7, {}, [&](bool) { ends.push_back("third"); });
        NotificationLog log;
        manager->start();
        ASSERT_TRUE(waitUntilCompleted({first, second, third}));

        // The waiting downloads end first, in queue order, and the running one ends last.
        EXPECT_EQ(ends, (std::vector<std::string>{"second", "third", "running"}));
        for (const auto& q : {first, second, third}) {
            EXPECT_FALSE(q.record->success);
            EXPECT_FALSE(q.record->path);
            EXPECT_FALSE(q.record->error) << "a cancel is no error";
        }
        // A waiting download ends with complete alone, never a response or an error.
        EXPECT_TRUE(second.record->events == std::vector<std::string>{"complete"});
        EXPECT_GT(partWritten.value_or(0), kMiB);
        EXPECT_FALSE(somethingAt(running->temporaryPathToFile()));
        // Only a removing cancel deletes the older copy at the running target.
        EXPECT_EQ(somethingAt(folder + "/running"), !remove) << "only a removing cancel touches the target";
        EXPECT_EQ(log.count(kDownloadManagerDidFinishDownload), 0u);
        EXPECT_FALSE(running->hasConnection());

        // None of the waiting ones ever asks the server: the next download
        // is the next request it sees.
        auto later = queue(bytesURL(8100), "later");
        manager->start();
        ASSERT_TRUE(waitUntilCompleted({later}));
        // The requests were cleared for this round, so only the 8 MiB body and later's were ever
        // asked for, while second and third never were.
        EXPECT_EQ(requestedPaths(), (std::vector<std::string>{bytesPath(8 * kMiB), bytesPath(8100)}));
        EXPECT_FALSE(somethingAt(folder + "/second"));
    }
}

// ---- memory

TEST_F(DownloadEngineTest, BufferIsWrittenWholeOnlyOnceItHoldsMoreThanOneMebibyte)
{
    // The test expects no flush during streaming for exactly 1 MiB, one flush for 1 MiB + 1 byte,
    // and two for 3 MiB + 5.
    for (std::size_t size : {kMiB, kMiB + 1, 3 * kMiB + 5}) {
        SCOPED_TRACE(size);
        std::shared_ptr<KDBlobDownload> download;
        std::uint64_t lastReceived = 0, buffered = 0, written = 0;
        std::size_t writes = 0, checks = 0;
        auto q = queue(bytesURL(size), "buffer-" + std::to_string(size), 7, [&](float, float) {
            // The rule, replayed from the chunk sizes, against the real file.
            std::uint64_t received = download->receivedDataLength();
            // The size of each chunk is the growth in receivedDataLength since the last call.
            buffered += received - lastReceived;
            lastReceived = received;
            // A flush happens only when the buffer is strictly above the limit, so a buffer
            // exactly at it stays in memory.
            if (buffered > KDBlobDownload::kBufferLimit) {
                written += buffered;
                buffered = 0;
                ++writes;
            }
            // The file on disk must hold exactly what was flushed, so for 1 MiB it stays empty
            // until the end.
            EXPECT_EQ(fileSize(download->temporaryPathToFile()), written) << "after " << received << " bytes";
            ++checks;
        });
        download = q.download;
        manager->start();
        ASSERT_TRUE(waitUntilCompleted({q}));
        EXPECT_TRUE(q.record->success);
        EXPECT_EQ(checks, q.record->progress.size());
        EXPECT_EQ(writes, size == kMiB ? 0u : size == kMiB + 1 ? 1u : 2u);
        EXPECT_EQ(Files::readFile(download->pathToFile()), contentserver::sampleBytes(size));
    }
}

TEST_F(DownloadEngineTest, UnknownLengthIsTheLargestUnsignedValue)
{
    // The largest 64-bit value stands for an unknown length.
    constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
    const std::size_t size = kMiB + 300000;
    NotificationLog log;
    auto q = queue(bytesURL(size, /*chunked=*/true), "unknown");
    manager->start();
    ASSERT_TRUE(waitUntilCompleted({q}));
    ASSERT_TRUE(q.record->success);
    // A chunked answer carries no length, so the response reports -1 while the download reports
    // kUnknown.
    EXPECT_EQ(q.record->response->expectedContentLength, -1);
    EXPECT_EQ(q.download->expectedDataLength(), kUnknown);
    // Progress passes the unknown total as that value converted to float.
    EXPECT_EQ(q.record->progress.back(), (std::pair<float, float>(float(size), static_cast<float>(kUnknown))));
    std::size_t progressNotes = 0;
    for (const auto& n : log.posted) {
        if (n.name != kDownloadManagerDidReportProgress)
            continue;
        ++progressNotes;
        // The total stays an unsigned value in user info, not -1.
        EXPECT_EQ(n.userInfo.at("totalLength").kind(), foundation::Value::Kind::UInt);
        EXPECT_EQ(n.userInfo.at("totalLength").uintValue(), kUnknown);
    }
    EXPECT_EQ(progressNotes, q.record->progress.size());
    EXPECT_EQ(Files::readFile(q.download->pathToFile()), contentserver::sampleBytes(size));
}

} // namespace
