#include "content/sync/KDBlobDownload.h"

#include "app/NotificationCenterMainThread.h"
#include "content/sync/KDBlobDownloadNotifications.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <system_error>

namespace {

// The last component of a URL's path, without query or fragment.
std::string lastPathComponent(const std::string& url)
{
    std::string path = url.substr(0, url.find_first_of("?#"));
    auto scheme = path.find("://");
    if (scheme != std::string::npos) {
        auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

net::HttpError httpError(int status)
{
    net::HttpError error;
    error.domain = kKDBlobDownloadErrorDomain;
    error.code = kKDBlobDownloadHTTPErrorCode;
    error.localizedDescription = foundation::format(foundation::LocalizedStrings::lookup(kKDBlobDownloadHTTPErrorFormat),
                                                    status, net::localizedStringForStatusCode(status));
    return error;
}

// A body that is a web page: what a captive portal sends in a file's place.
bool isWebPage(const net::URLResponse& response)
{
    auto type = net::findHeader(response.headers, "Content-Type");
    if (!type)
        return false;
    std::string mime = type->substr(0, type->find(';'));
    for (auto& ch : mime)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    mime.erase(0, mime.find_first_not_of(" \t"));
    mime.erase(mime.find_last_not_of(" \t") + 1);
    return mime == "text/html";
}

// An answer that is not the whole file although its status looked right.
net::HttpError notAFileError()
{
    net::HttpError error;
    error.domain = kKDBlobDownloadErrorDomain;
    error.code = kKDBlobDownloadNotAFileErrorCode;
    error.localizedDescription = foundation::LocalizedStrings::lookup(kKDBlobDownloadNotAFileMessage);
    return error;
}

} // namespace

// ---- creation

std::shared_ptr<KDBlobDownload> KDBlobDownload::create(const std::string& url, const std::string& downloadPath,
                                                       const std::string& filename,
                                                       std::shared_ptr<foundation::Object> object, std::int32_t context,
                                                       FirstResponseBlock firstResponse, ProgressBlock progress,
                                                       ErrorBlock error, CompleteBlock complete)
{
    std::shared_ptr<KDBlobDownload> download(new KDBlobDownload());
    download->initWithURL(url, downloadPath, filename, std::move(object), context, std::move(firstResponse),
                          std::move(progress), std::move(error), std::move(complete));
    return download;
}

std::shared_ptr<KDBlobDownload> KDBlobDownload::create(const std::string& url, const std::string& downloadPath,
                                                       std::weak_ptr<KDBlobDownloadDelegate> delegate)
{
    std::shared_ptr<KDBlobDownload> download(new KDBlobDownload());
    download->initWithURL(url, downloadPath, std::move(delegate));
    download->fileName_ = lastPathComponent(url);
    return download;
}

void KDBlobDownload::initWithURL(const std::string& url, const std::string& downloadPath,
                                 std::weak_ptr<KDBlobDownloadDelegate> delegate)
{
    downloadURL_ = url;
    delegate_ = std::move(delegate);
    if (createPathFromPath(downloadPath))
        pathToDownloadDirectory_ = downloadPath;
}

void KDBlobDownload::initWithURL(const std::string& url, const std::string& downloadPath, const std::string& filename,
                                 std::shared_ptr<foundation::Object> object, std::int32_t context,
                                 FirstResponseBlock firstResponse, ProgressBlock progress, ErrorBlock error,
                                 CompleteBlock complete)
{
    initWithURL(url, downloadPath, std::weak_ptr<KDBlobDownloadDelegate>());
    firstResponseBlock_ = std::move(firstResponse);
    progressBlock_ = std::move(progress);
    errorBlock_ = std::move(error);
    completeBlock_ = std::move(complete);
    fileName_ = filename;
    context_ = context;
    object_ = std::move(object);
}

KDBlobDownload::~KDBlobDownload()
{
    discardTemporaryFile();
}

bool KDBlobDownload::createPathFromPath(const std::string& path)
{
    return foundation::Files::exists(path) || foundation::Files::createDirectory(path);
}

void KDBlobDownload::addDependentDownload(std::shared_ptr<net::Operation> operation)
{
    addDependency(std::move(operation));
}

// ---- paths

std::string KDBlobDownload::pathToFile() const
{
    if (!pathToDownloadDirectory_)
        return {};
    const std::string& folder = *pathToDownloadDirectory_;
    if (fileName_.empty())
        return folder;
    if (folder.empty() || folder.back() == '/')
        return folder + fileName_;
    return folder + "/" + fileName_;
}

std::string KDBlobDownload::temporaryPathToFile() const
{
    if (!pathToDownloadDirectory_ || fileName_.empty())
        return {};
    std::string path = pathToFile();
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".part";
}

// ---- the transfer

void KDBlobDownload::start()
{
    if (ending_)
        return;
    receivedDataBuffer_.clear();
    // The connection holds its delegate weakly: while the download lives
    // (the queue keeps it until it finished) it hears every event.
    std::shared_ptr<net::URLConnectionDelegate> self(shared_from_this(), static_cast<net::URLConnectionDelegate*>(this));
    connection_ = net::URLConnection::start(downloadURL_, self, kTimeout);
    // A URL the connection cannot fetch (empty, malformed, not http or https)
    // comes back as a failure of the connection, so the queue always moves on.
}

void KDBlobDownload::cancelled()
{
    cancelDownloadAndRemoveFile(false);
}

void KDBlobDownload::connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response)
{
    if (ending_)
        return;
    // -1 (unknown) becomes the largest unsigned value.
    expectedDataLength_ = static_cast<std::uint64_t>(response.expectedContentLength);
    // Only a whole answer is the file: 200 and nothing else (no range was
    // asked for, so a 206 is not ours either). A 204, a redirect that led
    // nowhere or a web page in the file's place (a captive portal's) fails.
    if (response.status != 200) {
        failWithError(httpError(response.status));
        return;
    }
    if (isWebPage(response)) {
        failWithError(notAFileError());
        return;
    }
    int errorNumber = 0;
    if (!openTemporaryFile(errorNumber)) {
        failWithError(fileError(errorNumber));
        return;
    }
    receivedDataBuffer_.clear();
    if (firstResponseBlock_)
        firstResponseBlock_(response);
    if (ending_)
        return;
    if (auto delegate = delegate_.lock(); delegate && delegate->didReceiveFirstResponse) {
        delegate->didReceiveFirstResponse(*this, response);
        if (ending_)
            return;
    }
    postNotificationOnMainThread({kDownloadManagerWillStartDownload, nullptr, userInfo()});
}

void KDBlobDownload::connectionDidReceiveData(net::URLConnection&, std::string_view data)
{
    if (ending_)
        return;
    receivedDataBuffer_.append(data);
    receivedDataLength_ += data.size();
    if (receivedDataBuffer_.size() > kBufferLimit && file_ >= 0) {
        int errorNumber = 0;
        if (!writeBuffer(errorNumber)) {
            failWithError(fileError(errorNumber));
            return;
        }
    }
    if (progressBlock_)
        progressBlock_(static_cast<float>(receivedDataLength_), static_cast<float>(expectedDataLength_));
    if (ending_)
        return;
    if (auto delegate = delegate_.lock(); delegate && delegate->didReceiveData) {
        delegate->didReceiveData(*this, receivedDataLength_, expectedDataLength_);
        if (ending_)
            return;
    }
    foundation::Dictionary info = userInfo();
    info[kDownloadReceivedLengthKey] = foundation::Value(receivedDataLength_);
    info[kDownloadTotalLengthKey] = foundation::Value(expectedDataLength_);
    postNotificationOnMainThread({kDownloadManagerDidReportProgress, nullptr, std::move(info)});
}

void KDBlobDownload::connectionDidFinishLoading(net::URLConnection&)
{
    if (ending_)
        return;
    // A body that ended before (or ran past) its announced length is not the file.
    if (expectedDataLength_ != kUnknownLength && receivedDataLength_ != expectedDataLength_) {
        failWithError(notAFileError());
        return;
    }
    int errorNumber = 0;
    if ((file_ < 0 && !openTemporaryFile(errorNumber)) || !writeBuffer(errorNumber) || !moveIntoPlace(errorNumber)) {
        failWithError(fileError(errorNumber));
        return;
    }
    // Ended: a cancel from inside the callbacks below changes nothing.
    ending_ = true;
    auto keepAlive = weak_from_this().lock();
    const std::string path = pathToFile();
    if (completeBlock_)
        completeBlock_(true, path);
    if (auto delegate = delegate_.lock(); delegate && delegate->didFinishWithSucces)
        delegate->didFinishWithSucces(*this, true, path);
    postNotificationOnMainThread({kDownloadManagerDidFinishDownload, nullptr, userInfo()});
    finishOperation();
}

void KDBlobDownload::connectionDidFailWithError(net::URLConnection&, const net::HttpError& error)
{
    failWithError(error);
}

// ---- the end

void KDBlobDownload::failWithError(const net::HttpError& error)
{
    if (ending_)
        return;
    auto keepAlive = weak_from_this().lock();
    DIAG_NOTE("%@ -> %@ failed: %@ %d %@", downloadURL_, fileName_, error.domain, error.code,
              error.localizedDescription);
    if (errorBlock_)
        errorBlock_(error);
    if (ending_)
        return;
    if (auto delegate = delegate_.lock(); delegate && delegate->didStopWithError) {
        delegate->didStopWithError(*this, error);
        if (ending_)
            return;
    }
    cancelDownloadAndRemoveFile(false);
}

void KDBlobDownload::cancelDownloadAndRemoveFile(bool remove)
{
    if (ending_ || isFinished())
        return;
    ending_ = true;
    auto keepAlive = weak_from_this().lock();
    if (connection_)
        connection_->cancel();
    discardTemporaryFile();
    if (remove) {
        // Only a file: a folder that took the target's name is not ours.
        if (std::string path = pathToFile(); !path.empty() && !foundation::Files::isDirectory(path))
            ::unlink(path.c_str());
    }
    if (completeBlock_)
        completeBlock_(false, std::nullopt);
    if (auto delegate = delegate_.lock(); delegate && delegate->didFinishWithSucces)
        delegate->didFinishWithSucces(*this, false, std::nullopt);
    finishOperation();
}

void KDBlobDownload::finishOperation()
{
    if (connection_) {
        connection_->cancel();
        connection_.reset();
    }
    if (file_ >= 0)
        discardTemporaryFile();
    receivedDataBuffer_.clear();
    receivedDataBuffer_.shrink_to_fit();
    finish();
}

// ---- the file

net::HttpError KDBlobDownload::fileError(int errorNumber) const
{
    net::HttpError error;
    error.domain = kKDBlobDownloadFileErrorDomain;
    error.code = errorNumber;
    error.localizedDescription = foundation::format(foundation::LocalizedStrings::lookup(kKDBlobDownloadFileErrorFormat),
                                                    fileName_, std::generic_category().message(errorNumber));
    return error;
}

bool KDBlobDownload::openTemporaryFile(int& errorNumber)
{
    std::string path = temporaryPathToFile();
    if (path.empty()) {
        errorNumber = ENOENT;   // no folder was ever made, or no name
        return false;
    }
    if (file_ >= 0)
        ::close(file_);
    // Opened as it stands: a stale temporary file from an earlier run is
    // simply truncated.
    file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file_ < 0) {
        errorNumber = errno;
        return false;
    }
    madeTemporaryFile_ = true;
    return true;
}

bool KDBlobDownload::writeBuffer(int& errorNumber)
{
    const char* data = receivedDataBuffer_.data();
    std::size_t left = receivedDataBuffer_.size();
    while (left > 0) {
        ssize_t written = ::write(file_, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            errorNumber = errno;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    receivedDataBuffer_.clear();
    return true;
}

bool KDBlobDownload::moveIntoPlace(int& errorNumber)
{
    // Whole before it takes the name: every byte was written (a failed
    // write ended the download) and the file is closed. Forcing it onto the
    // disk is left to whoever records a set of files as complete: a class
    // sync flushes its folder once at its end, which costs one flush a class
    // instead of one a file.
    int fd = file_;
    file_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        errorNumber = errno;
        return false;
    }
    if (::rename(temporaryPathToFile().c_str(), pathToFile().c_str()) != 0) {
        errorNumber = errno;
        return false;
    }
    madeTemporaryFile_ = false;
    return true;
}

void KDBlobDownload::discardTemporaryFile()
{
    if (file_ >= 0) {
        ::close(file_);
        file_ = -1;
    }
    if (madeTemporaryFile_) {
        ::unlink(temporaryPathToFile().c_str());
        madeTemporaryFile_ = false;
    }
}

// ---- notifications

foundation::Dictionary KDBlobDownload::userInfo() const
{
    foundation::Dictionary info;
    // The caller always passes an object; without one there is no sender.
    if (object_)
        info[kDownloadSenderKey] = foundation::Value(object_);
    info[kDownloadContextKey] = foundation::format("%d", context_);
    return info;
}

void KDBlobDownload::postNotificationOnMainThread(const foundation::Notification& notification)
{
    NotificationCenterMainThread::postNotificationOnMainThread(notification);
}
