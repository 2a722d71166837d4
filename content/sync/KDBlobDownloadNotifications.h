#pragma once

// Names and keys the download engine posts and reports with, spelled as the
// relay and the class screen expect them ("recievedLength" included).

// The response arrived with a status below 400.
inline constexpr const char* kDownloadManagerWillStartDownload = "downloadManagerWillStartDownload";
// After every chunk of data.
inline constexpr const char* kDownloadManagerDidReportProgress = "downloadManagerDidReportProgress";
// The whole file arrived and is in place under its name.
inline constexpr const char* kDownloadManagerDidFinishDownload = "downloadManagerDidFinishDownload";

// User info: the download's object (a foundation::Value object reference).
inline constexpr const char* kDownloadSenderKey = "sender";
// User info: the download's context as "%d" text.
inline constexpr const char* kDownloadContextKey = "context";
// User info of progress: bytes received and expected, unsigned 64-bit numbers.
inline constexpr const char* kDownloadReceivedLengthKey = "recievedLength";
inline constexpr const char* kDownloadTotalLengthKey = "totalLength";

// The error of an answer whose status is 400 or more.
inline constexpr const char* kKDBlobDownloadErrorDomain = "com.halvenor.kdblobdownload";
inline constexpr int kKDBlobDownloadHTTPErrorCode = 2;
// Looked up in the localized strings; filled with the status and its text.
inline constexpr const char* kKDBlobDownloadHTTPErrorFormat = "HTTP error code %d (%@) ";

// The error of a target file that could not be written: the code is errno.
inline constexpr const char* kKDBlobDownloadFileErrorDomain = "posix";
inline constexpr const char* kKDBlobDownloadFileErrorFormat = "The file \"%@\" could not be saved: %@";
