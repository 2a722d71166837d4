#pragma once

#include "content/sync/KDBlobDownloadDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Object.h"
#include "platform/net/HttpTypes.h"
#include "platform/net/OperationQueue.h"
#include "platform/net/URLConnection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One file fetched over HTTP into a folder: an operation of the download
// manager's queue. Everything after `start` happens on the main run loop:
// the response, each chunk, the end, the callbacks, the file writes and the
// notifications.
//
// The bytes go to a temporary file beside the target (see
// `temporaryPathToFile`), held in memory until more than 1 MiB is waiting,
// and the temporary file is renamed to the target's name only once the whole
// body is written and flushed. A file already at the target stays untouched
// until then; a download that fails or is cancelled deletes its temporary
// file and leaves no file of its own under the target's name.
//
// Every download ends exactly once: `complete(true, path)` with the file in
// place, or `complete(false, none)` after an answer that is not the whole
// file (a status other than 200, a web page, a body of another length than
// its Content-Length), a failed connection, a bad URL, a file that could not
// be written or a cancel.
// Failures first go to the error callback.
class KDBlobDownload : public net::Operation, public net::URLConnectionDelegate {
public:
    using FirstResponseBlock = std::function<void(const net::URLResponse&)>;
    using ProgressBlock = std::function<void(float received, float expected)>;
    using ErrorBlock = std::function<void(const net::HttpError&)>;
    using CompleteBlock = std::function<void(bool success, const std::optional<std::string>& path)>;

    // Received data waits in memory until it is more than this many bytes;
    // then the whole buffer is written at once.
    static constexpr std::size_t kBufferLimit = 1048576;
    // Seconds without progress after which the connection fails.
    static constexpr double kTimeout = 30.0;
    // `expectedDataLength` of an answer that announced no length.
    static constexpr std::uint64_t kUnknownLength = ~std::uint64_t(0);

    // The full form: `downloadPath` is the target folder (made with its
    // parents when missing), `filename` the target file's name, `object`
    // posted as "sender" and `context` as "%d" text under "context".
    static std::shared_ptr<KDBlobDownload> create(const std::string& url, const std::string& downloadPath,
                                                  const std::string& filename,
                                                  std::shared_ptr<foundation::Object> object, std::int32_t context,
                                                  FirstResponseBlock firstResponse, ProgressBlock progress,
                                                  ErrorBlock error, CompleteBlock complete);
    // With a delegate and no callbacks. Without a file name the file takes
    // the last component of the URL's path.
    static std::shared_ptr<KDBlobDownload> create(const std::string& url, const std::string& downloadPath,
                                                  std::weak_ptr<KDBlobDownloadDelegate> delegate);

    // A download let go of before its end leaves no temporary file.
    ~KDBlobDownload() override;

    // Ends the download: the transfer stops, the temporary file is deleted
    // and, with `remove`, the file under the target's name as well; the
    // complete callback gets (false, none) and the delegate
    // didFinishWithSucces(false, none). A download the queue has not started
    // leaves the queue without starting. Nothing happens to a download that
    // already ended.
    void cancelDownloadAndRemoveFile(bool remove);
    // Runs after the given operation finished (the queue's dependency rule).
    void addDependentDownload(std::shared_ptr<net::Operation> operation);

    // Posts through the default notification centre on the main thread and
    // returns once every observer ran.
    void postNotificationOnMainThread(const foundation::Notification& notification);

    // True when something is already at `path` (whatever it is), else whether
    // the folder and its parents could be made.
    static bool createPathFromPath(const std::string& path);

    // --- properties
    std::weak_ptr<KDBlobDownloadDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<KDBlobDownloadDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<foundation::Object> object() const { return object_; }
    void setObject(std::shared_ptr<foundation::Object> object) { object_ = std::move(object); }
    std::shared_ptr<foundation::Object> object2() const { return object2_; }
    void setObject2(std::shared_ptr<foundation::Object> object) { object2_ = std::move(object); }
    std::int32_t context() const { return context_; }
    void setContext(std::int32_t context) { context_ = context; }
    const std::string& downloadURL() const { return downloadURL_; }
    // Unset when the folder given at creation could not be made.
    const std::optional<std::string>& pathToDownloadDirectory() const { return pathToDownloadDirectory_; }
    const std::string& fileName() const { return fileName_; }
    void setFileName(std::string name) { fileName_ = std::move(name); }
    // The folder with the file name appended; empty without a folder.
    std::string pathToFile() const;
    // Where the bytes go until the whole file is there: ".<name>.part" in the
    // target's folder; empty without a folder.
    std::string temporaryPathToFile() const;

    void setFirstResponseBlock(FirstResponseBlock block) { firstResponseBlock_ = std::move(block); }
    void setProgressBlock(ProgressBlock block) { progressBlock_ = std::move(block); }
    void setErrorBlock(ErrorBlock block) { errorBlock_ = std::move(block); }
    void setCompleteBlock(CompleteBlock block) { completeBlock_ = std::move(block); }

    std::uint64_t receivedDataLength() const { return receivedDataLength_; }
    // The announced length; the largest unsigned 64-bit value when unknown.
    std::uint64_t expectedDataLength() const { return expectedDataLength_; }
    // True while a transfer runs.
    bool hasConnection() const { return connection_ != nullptr; }

protected:
    KDBlobDownload() = default;
    // The init phase of `create`, in the order the forms are built on.
    void initWithURL(const std::string& url, const std::string& downloadPath,
                     std::weak_ptr<KDBlobDownloadDelegate> delegate);
    void initWithURL(const std::string& url, const std::string& downloadPath, const std::string& filename,
                     std::shared_ptr<foundation::Object> object, std::int32_t context,
                     FirstResponseBlock firstResponse, ProgressBlock progress, ErrorBlock error,
                     CompleteBlock complete);

    // Called by the queue on the main thread: opens the connection.
    void start() override;
    // The queue's own cancel of a running download ends it as a cancel that
    // keeps files.
    void cancelled() override;

private:
    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) override;
    void connectionDidReceiveData(net::URLConnection&, std::string_view data) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const net::HttpError& error) override;

    // Error callback, delegate, then the end as a cancel that keeps files.
    void failWithError(const net::HttpError& error);
    // An error about the target file, from errno.
    net::HttpError fileError(int errorNumber) const;
    bool openTemporaryFile(int& errorNumber);
    // Writes the whole buffer to the temporary file and empties it.
    bool writeBuffer(int& errorNumber);
    // Flushes and closes the temporary file, then gives it the target's name.
    bool moveIntoPlace(int& errorNumber);
    void discardTemporaryFile();
    void finishOperation();
    foundation::Dictionary userInfo() const;

    std::uint64_t receivedDataLength_ = 0;
    std::uint64_t expectedDataLength_ = 0;
    std::weak_ptr<KDBlobDownloadDelegate> delegate_;
    std::shared_ptr<foundation::Object> object_;
    std::shared_ptr<foundation::Object> object2_;
    std::int32_t context_ = 0;
    std::string downloadURL_;
    std::optional<std::string> pathToDownloadDirectory_;
    std::string fileName_;
    std::shared_ptr<net::URLConnection> connection_;
    std::string receivedDataBuffer_;
    int file_ = -1;                 // the temporary file, open for writing
    bool madeTemporaryFile_ = false;  // this download made the file at temporaryPathToFile()
    FirstResponseBlock firstResponseBlock_;
    ProgressBlock progressBlock_;
    ErrorBlock errorBlock_;
    CompleteBlock completeBlock_;
    bool ending_ = false;   // set once the end began; callbacks after it are dropped
};
