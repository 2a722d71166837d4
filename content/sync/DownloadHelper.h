#pragma once

#include "app/ZVRootViewController.h"

#include <cstdint>
#include <memory>

// What travels with the downloads of a class sync as their object and comes
// back as the "sender" of the engine's notifications: one record per photo
// batch of a sequence or per track. The root container's relay reads it
// through ZVDownloadProgressSource and counts the batch's finished photos.
class DownloadHelper : public ZVDownloadProgressSource {
public:
    DownloadHelper() = default;
    // Both counts start at 0.
    static std::shared_ptr<DownloadHelper> create();
    void init();

    // DownloadTypePhoto (the photos of one sequence) or DownloadTypeTrack.
    int downloadType() const override { return downloadType_; }
    void setDownloadType(int type) { downloadType_ = type; }
    std::int32_t classId() const { return classId_; }
    void setClassId(std::int32_t id) { classId_ = id; }
    // 0 for a track.
    std::int32_t sequenceId() const { return sequenceId_; }
    void setSequenceId(std::int32_t id) { sequenceId_ = id; }
    // The sequence's or the track's position: the row of its progress bar.
    int tableRowNumber() const override { return tableRowNumber_; }
    void setTableRowNumber(std::int32_t row) { tableRowNumber_ = row; }
    // Photo downloads queued for the batch; 0 for a track.
    int totalNumberOfDownloadRequests() const override { return totalNumberOfDownloadRequests_; }
    void setTotalNumberOfDownloadRequests(std::int32_t count) { totalNumberOfDownloadRequests_ = count; }
    // The batch's finished photo downloads, counted by the relay.
    int totalNumberOfDownloadRequestFinished() const override { return totalNumberOfDownloadRequestFinished_; }
    void setTotalNumberOfDownloadRequestFinished(int count) override { totalNumberOfDownloadRequestFinished_ = count; }

private:
    int downloadType_ = DownloadTypePhoto;
    std::int32_t classId_ = 0;
    std::int32_t sequenceId_ = 0;
    std::int32_t tableRowNumber_ = 0;
    std::int32_t totalNumberOfDownloadRequests_ = 0;
    std::int32_t totalNumberOfDownloadRequestFinished_ = 0;
};
