/*
 * Builds DownloadHelper records; `create` runs `init`, which zeroes both the queued and the
 * finished request counts.
 */
#include "content/sync/DownloadHelper.h"

std::shared_ptr<DownloadHelper> DownloadHelper::create()
{
    auto helper = std::make_shared<DownloadHelper>();
    helper->init();
    return helper;
}

void DownloadHelper::init()
{
    totalNumberOfDownloadRequests_ = 0;
    totalNumberOfDownloadRequestFinished_ = 0;
}
