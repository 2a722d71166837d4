#pragma once

#include "app/api/ZVAPIMapper.h"

// Names of the app's own notifications, spelled as the screens post them.
inline constexpr const char* kZVShowHomeScreen = "ZVShowHomeScreen";
inline constexpr const char* kZVShowSettingsScreen = "ZVShowSettingsScreen";
inline constexpr const char* kZVGoToLoginScreen = "ZVGoToLoginScreen";
inline constexpr const char* kZVSPopViewController = "ZVSPopViewController";
inline constexpr const char* kZVShowResetPwdSuccessPage = "ZVShowResetPwdSuccessPage";
inline constexpr const char* kReleasesWillRefreshTable = "releasesWillRefreshTable";
// A downloaded class went back to not downloaded: a file it names was
// unmarked or deleted. "context": the class id as "%d" text.
inline constexpr const char* kZVClassDownloadRevoked = "ZVClassDownloadRevoked";
inline constexpr const char* kApplicationWillStartDownload = "applicationWillStartDownload";
inline constexpr const char* kApplicationDidReportProgress = "applicationDidReportProgress";
inline constexpr const char* kApplicationDidFinishDownload = "applicationDidFinishDownload";

// What the download engine posts (the root container relays them as the
// "application..." names above), spelled as the relay and the class screen
// expect them ("recievedLength" included).
inline constexpr const char* kDownloadManagerWillStartDownload = "downloadManagerWillStartDownload";
inline constexpr const char* kDownloadManagerDidReportProgress = "downloadManagerDidReportProgress";
inline constexpr const char* kDownloadManagerDidFinishDownload = "downloadManagerDidFinishDownload";
// User info: the download's object (a foundation::Value object reference),
// its context as "%d" text, and with progress the bytes received and
// expected as unsigned 64-bit numbers.
inline constexpr const char* kDownloadSenderKey = "sender";
inline constexpr const char* kDownloadContextKey = "context";
inline constexpr const char* kDownloadReceivedLengthKey = "recievedLength";
inline constexpr const char* kDownloadTotalLengthKey = "totalLength";

// User-defaults keys.
inline constexpr const char* kHasLaunchedOnce = "HasLaunchedOnce";
inline constexpr const char* kShouldNotifyUserOfNetworkChanges = "shouldNotifyUserOfNetworkChanges";
inline constexpr const char* kOpenURLKey = "url";

// Keychain item of the sign-in token (named by the API client, which keeps it).
inline constexpr const char* kTokenKeychainItem = ZVAPIMapper::kTokenKeychainItem;
