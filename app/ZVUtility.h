#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class OXReachability;
class ZVClass;
namespace ui {
class Image;
class View;
class Window;
} // namespace ui

// Helpers shared by every screen: the window's loading overlay, one-colour
// images, the download folders of a class, the backup mark, MD5, the e-mail
// check and the Wi-Fi test. Class operations only; no state.
class ZVUtility {
public:
    ZVUtility() = delete;

    // --- loading overlay ---

    // The full-window overlay with the spinning "loading-light.png" and the
    // caption, already added to the application delegate's window (above
    // every screen). The caller removes it from its superview when done.
    // Without a window the overlay is made and answered all the same.
    static std::shared_ptr<ui::View> showOverlayWithMessage(const std::string& message);
    // The same on a given window (nothing added when it is null).
    static std::shared_ptr<ui::View> showOverlayWithMessage(const std::string& message,
                                                            const std::shared_ptr<ui::Window>& window);
    // Key of the spinner's rotation animation. The overlay's subviews are
    // the spinner, then the caption.
    static constexpr const char* kOverlaySpinKey = "360";

    // --- one-colour images ---

    // An image of the rectangle's size with the rectangle (in the image's
    // coordinates) filled with the colour; the rest transparent.
    static std::shared_ptr<ui::Image> imageFromColor(const ui::Color& color, const ui::Rect& rect);
    // An image of the rectangle's size with the inscribed ellipse filled.
    static std::shared_ptr<ui::Image> createCircleWithColor(const ui::Color& color, const ui::Rect& rect);

    // --- download folders ---

    // Removes the class's folder with all it holds, then makes it again with
    // empty "Photos" and "Tracks" folders and marks it excluded from backup.
    // Failures are ignored. A class without an id uses id 0.
    static void setupForDownloadingClass(const ZVClass& cls);
    static void setupForDownloadingClass(const std::shared_ptr<ZVClass>& cls);

    // Paths relative to Documents ("/Downloads/Release_12/Photos"). The id
    // is taken as a 32-bit integer, as the class's id is read everywhere.
    static std::string relativePathForRelease(std::int64_t classId);
    static std::string relativePathForPhotos(std::int64_t classId);
    static std::string relativePathForTracks(std::int64_t classId);
    static std::string absolutePathForRelease(std::int64_t classId);
    static std::string absolutePathForPhotos(std::int64_t classId);
    static std::string absolutePathForTracks(std::int64_t classId);

    static std::string applicationDocumentsDirectory();
    // Documents joined with the path as one path component: runs of "/"
    // fold into one and a trailing "/" is dropped, so both
    // "/Downloads/x" and "Downloads/x" land at <Documents>/Downloads/x.
    static std::string pathForDocumentWithRelativePath(std::string_view relativePath);

    // --- backup mark (file paths; a "file://" URL is taken as its path) ---

    // True when the mark was set. False without a log line when nothing is
    // at the path; false with a log line when setting it failed.
    static bool addSkipBackupAttributeToItemAtURL(const std::string& url);
    static bool testSkipBackupAttributeAtURL(const std::string& url);

    // --- text ---

    // 32 lower-case hex digits of the MD5 of the UTF-8 bytes up to the
    // first zero byte.
    static std::string md5(std::string_view text);
    // The whole text is "local@label.(label.)*tld": a local part of letters,
    // digits and . _ % + -, labels of letters, digits and -, and a final
    // label of 2 to 4 ASCII letters.
    static bool NSStringIsValidEmail(std::string_view text);

    static bool isDebug() { return false; }

    // --- network ---

    // True only when the shared reachability service has had its first
    // report and the reported monitor says the host is reached over Wi-Fi.
    static bool networkConnectionIsWiFi();
    static bool networkConnectionIsWiFi(const OXReachability& reachability);
};
