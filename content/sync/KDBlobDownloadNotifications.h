#pragma once

// The names and user-info keys the engine posts with live with the app's
// other notification names: the root container's relay reads them too.
#include "app/ZVNotifications.h"

// The error of an answer whose status is not 200.
inline constexpr const char* kKDBlobDownloadErrorDomain = "com.halvenor.kdblobdownload";
inline constexpr int kKDBlobDownloadHTTPErrorCode = 2;
// Looked up in the localized strings; filled with the status and its text.
inline constexpr const char* kKDBlobDownloadHTTPErrorFormat = "HTTP error code %d (%@) ";

// The error of an answer that looked right but is not the whole file: a web
// page in its place, or a body of another length than announced.
inline constexpr int kKDBlobDownloadNotAFileErrorCode = 3;
inline constexpr const char* kKDBlobDownloadNotAFileMessage = "The server did not send the whole file";

// The error of a target file that could not be written: the code is errno.
inline constexpr const char* kKDBlobDownloadFileErrorDomain = "posix";
inline constexpr const char* kKDBlobDownloadFileErrorFormat = "The file \"%@\" could not be saved: %@";
