#pragma once

#include "content/sync/KDBlobDownload.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The process-wide download engine: an operation queue that runs downloads
// and a deferred list that holds a batch queued while the queue was idle
// until `start` hands it over. Main thread only.
class KDBlobDownloadManager {
public:
    // Made once, on first use, and kept for the whole run.
    static std::shared_ptr<KDBlobDownloadManager> sharedDownloadManager();
    // A manager of its own (tests); `sharedDownloadManager` is the app's.
    static std::shared_ptr<KDBlobDownloadManager> create();

    // Makes a download into `customPath` (the default folder when none is
    // given or it cannot be made). It goes straight into the queue when the
    // queue holds a download, else into the deferred list until `start`.
    std::shared_ptr<KDBlobDownload> startDownloadWithURL(const std::string& url, const std::string& customPath,
                                                         const std::string& filename,
                                                         std::shared_ptr<foundation::Object> object,
                                                         std::int32_t context,
                                                         KDBlobDownload::FirstResponseBlock firstResponse,
                                                         KDBlobDownload::ProgressBlock progress,
                                                         KDBlobDownload::ErrorBlock error,
                                                         KDBlobDownload::CompleteBlock complete);
    // With a delegate; always queued at once, never deferred.
    std::shared_ptr<KDBlobDownload> startDownloadWithURL(const std::string& url, const std::string& customPath,
                                                         std::weak_ptr<KDBlobDownloadDelegate> delegate);
    // Queues the download only when the queue holds none.
    void startDownload(std::shared_ptr<KDBlobDownload> download);
    // Hands the deferred list to the queue, in order, when the queue holds
    // nothing; with a busy queue the list stays as it is.
    void start();

    // Ends every download the queue holds: the waiting ones first, so none
    // of them starts, then the running ones (see
    // KDBlobDownload::cancelDownloadAndRemoveFile). The deferred list is
    // not touched.
    void cancelAllDownloadsAndRemoveFiles(bool remove);
    // Ends every download of the deferred list as cancelled (each one's
    // complete(NO) runs) and empties the list.
    void cancelDeferredDownloads();

    // Downloads running at once; a negative count restores the default (1).
    void setMaxConcurrentDownloads(std::int64_t count);

    const std::string& defaultDownloadPath() const { return defaultDownloadPath_; }
    // Taken only when the folder is there or can be made.
    void setDefaultDownloadPath(const std::string& path);
    // Downloads in the queue, waiting or running.
    std::uint64_t downloadCount() const;
    const std::shared_ptr<net::OperationQueue>& operationQueue() const { return operationQueue_; }
    // The deferred list.
    const std::vector<std::shared_ptr<KDBlobDownload>>& operations() const { return operations_; }

    // Free bytes on the volume of the Documents folder; 0 when unknown.
    static std::uint64_t freeDiskSpace();

private:
    KDBlobDownloadManager() = default;
    void init();
    std::string folderFor(const std::string& customPath) const;

    std::string defaultDownloadPath_;
    std::shared_ptr<net::OperationQueue> operationQueue_;
    std::size_t defaultConcurrency_ = 1;
    std::vector<std::shared_ptr<KDBlobDownload>> operations_;
};
