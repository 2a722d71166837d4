/*
 * Runs every download of the process through one operation queue, with a deferred list beside it.
 * A download made while the queue is empty waits in that list, so a batch queued from idle goes to
 * the queue together when start is called; once the queue holds work, new ones join it directly.
 * Target folders come from folderFor, which falls back to the default folder that init makes.
 * Cancelling works on a snapshot of the queue, and the deferred list is cancelled on its own.
 */
#include "content/sync/KDBlobDownloadManager.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Sandbox.h"

std::shared_ptr<KDBlobDownloadManager> KDBlobDownloadManager::sharedDownloadManager()
{
    // Never destroyed: downloads may still report while the process ends.
    static auto* shared = new std::shared_ptr<KDBlobDownloadManager>(create());
    return *shared;
}

std::shared_ptr<KDBlobDownloadManager> KDBlobDownloadManager::create()
{
    // The constructor is private, so the manager is built with new. init must run before any other
    // call, since it makes the queue that every other method goes through.
    std::shared_ptr<KDBlobDownloadManager> manager(new KDBlobDownloadManager());
    manager->init();
    return manager;
}

void KDBlobDownloadManager::init()
{
    defaultDownloadPath_ = foundation::Sandbox::temporary();
    KDBlobDownload::createPathFromPath(defaultDownloadPath_);
    operationQueue_ = net::OperationQueue::create("KDBlobDownloadManager");
    // Remembered so that a negative count given to setMaxConcurrentDownloads puts the queue back
    // to what it started with.
    defaultConcurrency_ = operationQueue_->maxConcurrentOperationCount();
}

std::string KDBlobDownloadManager::folderFor(const std::string& customPath) const
{
    // An empty path, or one that createPathFromPath cannot make, falls back to the default folder:
    // for example, "" gives defaultDownloadPath_.
    if (!customPath.empty() && KDBlobDownload::createPathFromPath(customPath))
        return customPath;
    return defaultDownloadPath_;
}

std::shared_ptr<KDBlobDownload> KDBlobDownloadManager::startDownloadWithURL(
    const std::string& url, const std::string& customPath, const std::string& filename,
    std::shared_ptr<foundation::Object> object, std::int32_t context, KDBlobDownload::FirstResponseBlock firstResponse,
    KDBlobDownload::ProgressBlock progress, KDBlobDownload::ErrorBlock error, KDBlobDownload::CompleteBlock complete)
{
    auto download = KDBlobDownload::create(url, folderFor(customPath), filename, std::move(object), context,
                                           std::move(firstResponse), std::move(progress), std::move(error),
                                           std::move(complete));
    // Example: with an empty queue, three calls in a row leave all three in operations_, since
    // none of them reaches the queue; start then queues the three in order.
    if (operationQueue_->operationCount() > 0)
        operationQueue_->addOperation(download);
    else
        operations_.push_back(download);
    return download;
}

std::shared_ptr<KDBlobDownload> KDBlobDownloadManager::startDownloadWithURL(
    const std::string& url, const std::string& customPath, std::weak_ptr<KDBlobDownloadDelegate> delegate)
{
    auto download = KDBlobDownload::create(url, folderFor(customPath), std::move(delegate));
    operationQueue_->addOperation(download);
    return download;
}

void KDBlobDownloadManager::startDownload(std::shared_ptr<KDBlobDownload> download)
{
    if (download && operationQueue_->operationCount() == 0)
        operationQueue_->addOperation(std::move(download));
}

void KDBlobDownloadManager::start()
{
    if (operationQueue_->operationCount() > 0)
        return;
    // Copied as the queue's base operation type, and the list is emptied so that no download is
    // handed over twice.
    std::vector<std::shared_ptr<net::Operation>> batch(operations_.begin(), operations_.end());
    operations_.clear();
    operationQueue_->addOperations(batch);
}

void KDBlobDownloadManager::cancelAllDownloadsAndRemoveFiles(bool remove)
{
    // The waiting ones leave before a running one ends and makes room.
    auto held = operationQueue_->operations();
    for (const auto& operation : held) {
        if (!operation->isExecuting())
            if (auto download = std::dynamic_pointer_cast<KDBlobDownload>(operation))
                download->cancelDownloadAndRemoveFile(remove);
    }
    // This pass reaches the running ones; the waiting ones are asked a second time.
    for (const auto& operation : held) {
        if (auto download = std::dynamic_pointer_cast<KDBlobDownload>(operation))
            download->cancelDownloadAndRemoveFile(remove);
    }
}

void KDBlobDownloadManager::cancelDeferredDownloads()
{
    // Taken out first: a completion may queue new downloads.
    auto deferred = std::move(operations_);
    // A moved-from vector is only left valid, so clear makes sure it is empty.
    operations_.clear();
    for (const auto& download : deferred)
        download->cancelDownloadAndRemoveFile(false);
}

void KDBlobDownloadManager::setMaxConcurrentDownloads(std::int64_t count)
{
    // Example: -1 gives defaultConcurrency_, and 3 gives 3.
    operationQueue_->setMaxConcurrentOperationCount(count < 0 ? defaultConcurrency_ : static_cast<std::size_t>(count));
}

void KDBlobDownloadManager::setDefaultDownloadPath(const std::string& path)
{
    if (KDBlobDownload::createPathFromPath(path))
        defaultDownloadPath_ = path;
}

std::uint64_t KDBlobDownloadManager::downloadCount() const
{
    return operationQueue_->operationCount();
}

std::uint64_t KDBlobDownloadManager::freeDiskSpace()
{
    return foundation::Files::freeBytes(foundation::Files::documentsPath());
}
