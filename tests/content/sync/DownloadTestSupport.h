/*
 * Provides shared pieces for the download-engine tests. Record keeps everything one download
 * reported, and recordInto builds the four engine callbacks that fill a shared Record.
 * NotificationLog captures the manager's three notifications, and fileSize and somethingAt probe
 * the disk with lstat. The callbacks copy the Record's shared_ptr, so the record stays valid for
 * both the engine and the test, whichever lets go last.
 */
#pragma once

#include "content/sync/KDBlobDownload.h"
#include "content/sync/KDBlobDownloadManager.h"
#include "content/sync/KDBlobDownloadNotifications.h"
#include "platform/foundation/NotificationCenter.h"
#include "tools/content-server/SampleBytes.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace downloadtest {

// Everything one download told its caller, in order.
struct Record {
    // Tests read the last two entries to check that a failure reports "error" before "complete".
    std::vector<std::string> events;   // "response", "progress", "error", "complete"
    std::optional<net::URLResponse> response;
    // These are (received, expected) pairs, one per progress call, as the floats the engine
    // passed.
    std::vector<std::pair<float, float>> progress;
    std::optional<net::HttpError> error;
    bool completed = false;
    bool success = false;
    // This is the path handed to complete, and the failure checks expect it to be empty.
    std::optional<std::string> path;
};

// Size of a file, nothing when there is none.
inline std::optional<std::uint64_t> fileSize(const std::string& path)
{
    // lstat describes a symlink itself rather than its target, so a link to /dev/full has the
    // link's own small size and not the device's.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

// This is true for any entry, including a folder or a dangling symlink.
inline bool somethingAt(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The four callbacks of a download, writing to `record`; `onProgress` runs
// inside the progress callback (after the record was updated).
struct Callbacks {
    KDBlobDownload::FirstResponseBlock firstResponse;
    KDBlobDownload::ProgressBlock progress;
    KDBlobDownload::ErrorBlock error;
    KDBlobDownload::CompleteBlock complete;
};

inline Callbacks recordInto(const std::shared_ptr<Record>& record,
                            std::function<void(float, float)> onProgress = {},
                            std::function<void(bool)> onComplete = {})
{
    Callbacks c;
    // Each lambda holds its own copy of the shared_ptr, so the record outlives the caller's local
    // handle.
    c.firstResponse = [record](const net::URLResponse& response) {
        record->events.push_back("response");
        record->response = response;
    };
    c.progress = [record, onProgress](float received, float expected) {
        record->events.push_back("progress");
        // The record is updated before onProgress runs, so a hook can already see this chunk in
        // it.
        record->progress.emplace_back(received, expected);
        if (onProgress)
            onProgress(received, expected);
    };
    c.error = [record](const net::HttpError& error) {
        record->events.push_back("error");
        record->error = error;
    };
    c.complete = [record, onComplete](bool success, const std::optional<std::string>& path) {
        record->events.push_back("complete");
        // completed is set before onComplete, so waits on it and the hook see the same finished
        // record.
        record->completed = true;
        record->success = success;
        record->path = path;
        if (onComplete)
            onComplete(success);
    };
    return c;
}

// The engine's three notifications as they were posted.
class NotificationLog {
public:
    // Observation lasts as long as tokens_ does, and each lambda captures this, so the log must
    // stay where it was constructed.
    NotificationLog()
    {
        for (const char* name :
             {kDownloadManagerWillStartDownload, kDownloadManagerDidReportProgress, kDownloadManagerDidFinishDownload})
            tokens_.push_back(foundation::NotificationCenter::defaultCenter().observe(
                name, [this](const foundation::Notification& n) { posted.push_back(n); }));
    }
    // Notifications whose "context" is `context`.
    std::vector<foundation::Notification> about(const std::string& context) const
    {
        std::vector<foundation::Notification> out;
        for (const auto& n : posted) {
            // Notifications without a context key are skipped, and the value is compared as text,
            // so context 7 matches "7".
            auto it = n.userInfo.find(kDownloadContextKey);
            if (it != n.userInfo.end() && it->second.stringValue() == context)
                out.push_back(n);
        }
        return out;
    }
    std::size_t count(const std::string& name) const
    {
        std::size_t n = 0;
        for (const auto& p : posted)
            n += p.name == name;
        return n;
    }

    std::vector<foundation::Notification> posted;

private:
    std::vector<std::shared_ptr<foundation::ObserverToken>> tokens_;
};

} // namespace downloadtest
