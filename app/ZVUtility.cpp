/*
 * Builds the download folders of a class under Documents, marks items excluded from backup, hashes
 * and checks text, asks reachability for Wi-Fi, renders one-colour images and puts the loading
 * overlay on a window. Every absolute path goes through appendPathComponent, so joining Documents
 * with a relative path never doubles a slash. The two image helpers share filledImage, which asks
 * a coverage function what share of each pixel the shape covers. setupForDownloadingClass deletes
 * the whole class folder before it rebuilds it, so anything already downloaded for that class is
 * lost. No state is kept between calls.
 */
#include "app/ZVUtility.h"

#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/api/ZVClass.h"
#include "app/services/OXReachability.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Md5.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// Every relative and absolute class path starts with this folder; releaseFolderName(12) is
// "/Downloads/Release_12".
std::string releaseFolderName(std::int64_t classId)
{
    // The id as a 32-bit integer, as "%d" of the number's int value.
    return "/Downloads/Release_" + std::to_string(static_cast<std::int32_t>(classId));
}

// `base` joined with `component` as one path component: runs of "/" fold into
// one and a trailing "/" goes (a lone "/" stays).
std::string appendPathComponent(std::string_view base, std::string_view component)
{
    // Joins first, then folds: base "/Docs/" with "/Downloads/Release_12" becomes
    // "/Docs///Downloads/Release_12", then "/Docs/Downloads/Release_12". An empty component adds
    // nothing, so only the base is normalised.
    std::string joined;
    joined.reserve(base.size() + component.size() + 1);
    joined.append(base);
    if (!component.empty()) {
        joined.push_back('/');
        joined.append(component);
    }
    std::string out;
    out.reserve(joined.size());
    for (char c : joined) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    // The size check keeps a lone "/" as the root instead of emptying it.
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string pathOfURL(const std::string& url)
{
    constexpr std::string_view scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) != 0)
        return url;
    // "file:///a/b" and "file://localhost/a/b" both name /a/b.
    std::string rest = url.substr(scheme.size());
    std::size_t slash = rest.find('/');
    return slash == std::string::npos ? std::string("/") : rest.substr(slash);
}

std::string lastPathComponent(const std::string& path)
{
    // Trailing slashes go first, so "/a/b/" gives "b"; a path of only slashes ends as "/" and is
    // answered as it is, and a text with no slash is its own last component.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos || trimmed.size() == 1)
        return trimmed;
    return trimmed.substr(slash + 1);
}

// Plain ASCII ranges, so letters outside ASCII never count, whatever the locale; the three classes
// below are the character sets of the e-mail pattern.
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isLocalPartChar(char c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool isLabelChar(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '-'; }

} // namespace

// --- download folders ---

void ZVUtility::setupForDownloadingClass(const ZVClass& cls)
{
    // A class without an id falls back to 0, so all such classes share "Release_0".
    std::int64_t classId = cls.classId().value_or(0);
    // Removing first throws away whatever an earlier download of this class left, then the folder
    // and its two subfolders are made again.
    std::string classFolder = absolutePathForRelease(classId);
    (void)foundation::Files::removeRecursively(classFolder);
    (void)foundation::Files::createDirectory(classFolder);
    (void)foundation::Files::createDirectory(absolutePathForPhotos(classId));
    (void)foundation::Files::createDirectory(absolutePathForTracks(classId));
    // Marked last because the mark is set only on a path that exists; if the folder could not be
    // made, this returns false without a log line.
    addSkipBackupAttributeToItemAtURL(classFolder);
}

void ZVUtility::setupForDownloadingClass(const std::shared_ptr<ZVClass>& cls)
{
    // A null class makes no folders at all, unlike a class without an id.
    if (cls)
        setupForDownloadingClass(*cls);
}

std::string ZVUtility::relativePathForRelease(std::int64_t classId) { return releaseFolderName(classId); }

std::string ZVUtility::relativePathForPhotos(std::int64_t classId) { return releaseFolderName(classId) + "/Photos"; }

std::string ZVUtility::relativePathForTracks(std::int64_t classId) { return releaseFolderName(classId) + "/Tracks"; }

std::string ZVUtility::absolutePathForRelease(std::int64_t classId)
{
    // The leading "/" of the relative path folds into the join, so no "//" appears between
    // Documents and "Downloads".
    return appendPathComponent(applicationDocumentsDirectory(), relativePathForRelease(classId));
}

std::string ZVUtility::absolutePathForPhotos(std::int64_t classId)
{
    return appendPathComponent(applicationDocumentsDirectory(), relativePathForPhotos(classId));
}

std::string ZVUtility::absolutePathForTracks(std::int64_t classId)
{
    return appendPathComponent(applicationDocumentsDirectory(), relativePathForTracks(classId));
}

std::string ZVUtility::applicationDocumentsDirectory() { return foundation::Files::documentsPath(); }

std::string ZVUtility::pathForDocumentWithRelativePath(std::string_view relativePath)
{
    return appendPathComponent(applicationDocumentsDirectory(), relativePath);
}

// --- backup mark ---

bool ZVUtility::addSkipBackupAttributeToItemAtURL(const std::string& url)
{
    std::string path = pathOfURL(url);
    // A missing item returns before errno is touched, so nothing is logged for it.
    if (!foundation::Files::exists(path))
        return false;
    // Cleared so a failure that sets no errno logs the fallback text, not an errno left over from
    // an earlier call.
    errno = 0;
    if (foundation::Files::setExcludedFromBackup(path, true))
        return true;
    int error = errno;
    // Only the last path component goes into the log line, not the full path.
    DIAG("Error excluding %@ from backup %@", lastPathComponent(path),
         error != 0 ? std::string(std::strerror(error)) : std::string("the mark could not be written"));
    return false;
}

bool ZVUtility::testSkipBackupAttributeAtURL(const std::string& url)
{
    // Same URL handling as the setter; what a missing item answers is left to
    // Files::isExcludedFromBackup.
    return foundation::Files::isExcludedFromBackup(pathOfURL(url));
}

// --- text ---

std::string ZVUtility::md5(std::string_view text)
{
    // Stops at the first zero byte: the MD5 of "ab\0cd" equals that of "ab"; text with no zero
    // byte is hashed whole.
    std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);
    return foundation::Md5::hex(text);
}

bool ZVUtility::NSStringIsValidEmail(std::string_view text)
{
    // [A-Z0-9a-z._%+-]+@([A-Za-z0-9-]+\.)+[A-Za-z]{2,4}, matched against the
    // whole text. "@" belongs to no class, so the local part ends at the first
    // "@"; "." belongs to no class after it, so the dots split the rest into
    // labels in exactly one way.
    std::size_t at = text.find('@');
    // No "@", or an "@" first, fails: the local part needs at least one character.
    if (at == std::string_view::npos || at == 0)
        return false;
    for (char c : text.substr(0, at))
        if (!isLocalPartChar(c))
            return false;

    // A second "@" lands in the domain, where it is no label character, so it fails there.
    std::string_view domain = text.substr(at + 1);
    std::size_t lastDot = domain.rfind('.');
    // At least one dot is needed after the "@": "a@localhost" fails.
    if (lastDot == std::string_view::npos)
        return false;
    std::string_view labels = domain.substr(0, lastDot);
    std::string_view finalLabel = domain.substr(lastDot + 1);

    if (finalLabel.size() < 2 || finalLabel.size() > 4)
        return false;
    for (char c : finalLabel)
        if (!isAsciiLetter(c))
            return false;

    // Each label before the final one is non-empty and followed by its dot.
    std::size_t start = 0;
    // Walks the labels between dots: for "mail.example.com" the labels text is "mail.example",
    // read as "mail" then "example". The <= lets an empty last label be caught, so "a@.com" and
    // "a@b..com" fail.
    while (start <= labels.size()) {
        std::size_t dot = labels.find('.', start);
        std::size_t end = dot == std::string_view::npos ? labels.size() : dot;
        if (end == start)
            return false;
        for (std::size_t i = start; i < end; ++i)
            if (!isLabelChar(labels[i]))
                return false;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return true;
}

// --- network ---

bool ZVUtility::networkConnectionIsWiFi() { return networkConnectionIsWiFi(OXReachability::shared()); }

bool ZVUtility::networkConnectionIsWiFi(const OXReachability& reachability)
{
    auto monitor = reachability.reachability();
    return monitor && monitor->isReachableViaWiFi();
}

// --- one-colour images ---

namespace {

// What share of a pixel each shape covers, 0 to 1.
using Coverage = double (*)(const ui::Rect& shape, double px, double py, double scale);

double rectCoverage(const ui::Rect& shape, double px, double py, double scale)
{
    // The pixel's square in points, intersected with the rectangle.
    double x0 = std::max(px / scale, shape.minX()), x1 = std::min((px + 1) / scale, shape.maxX());
    double y0 = std::max(py / scale, shape.minY()), y1 = std::min((py + 1) / scale, shape.maxY());
    // No overlap, or a rectangle of zero size, covers nothing.
    if (x1 <= x0 || y1 <= y0)
        return 0;
    return (x1 - x0) * (y1 - y0) * scale * scale;
}

// Counts the 16 sample points of the pixel that fall inside the ellipse inscribed in the shape, so
// coverage comes in sixteenths: 8 samples inside give 0.5.
double ellipseCoverage(const ui::Rect& shape, double px, double py, double scale)
{
    // A zero width or height would make a zero radius below and divide by it.
    if (shape.width <= 0 || shape.height <= 0)
        return 0;
    // 4 x 4 samples per pixel smooth the edge.
    constexpr int kSamples = 4;
    double rx = shape.width / 2, ry = shape.height / 2;
    double cx = shape.midX(), cy = shape.midY();
    int inside = 0;
    for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
            double x = (px + (sx + 0.5) / kSamples) / scale;
            double y = (py + (sy + 0.5) / kSamples) / scale;
            // Normalised so the ellipse becomes the unit circle: a sample is inside when dx² + dy²
            // is at most 1.
            double dx = (x - cx) / rx, dy = (y - cy) / ry;
            if (dx * dx + dy * dy <= 1)
                ++inside;
        }
    }
    return static_cast<double>(inside) / (kSamples * kSamples);
}

// An image of the rectangle's size at the main screen's scale, clear but for
// the shape filled with the colour.
std::shared_ptr<ui::Image> filledImage(const ui::Color& color, const ui::Rect& rect, Coverage coverage)
{
    // Written negated so a NaN size also answers no image.
    if (!(rect.width > 0) || !(rect.height > 0))
        return nullptr;
    const double scale = ui::Screen::main().scale();
    // Sizes round up to whole pixels: 10.3 points at scale 2 become 21 pixels, and the last column
    // is only partly covered.
    const double pixelsWide = std::ceil(rect.width * scale), pixelsHigh = std::ceil(rect.height * scale);
    // Each side is capped at 16384 pixels before the int casts and the buffer allocation.
    constexpr double kMaxPixels = 16384;
    if (pixelsWide > kMaxPixels || pixelsHigh > kMaxPixels)
        return nullptr;
    const int width = static_cast<int>(pixelsWide), height = static_cast<int>(pixelsHigh);
    const int stride = width * 4;
    // Zero bytes are transparent, so pixels the shape misses need no write.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height, 0);

    auto channel = [](double v) { return std::clamp(v, 0.0, 1.0); };
    // Channels outside 0 to 1 are clamped first, so the bytes below stay within 0 to 255.
    const double a = channel(color.a), r = channel(color.r), g = channel(color.g), b = channel(color.b);
    for (int py = 0; py < height; ++py) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels.data() + static_cast<std::size_t>(py) * stride);
        for (int px = 0; px < width; ++px) {
            // Edge pixels get alpha scaled by their coverage, which softens the shape's border.
            double alpha = a * coverage(rect, px, py, scale);
            if (alpha <= 0)
                continue;
            // Premultiplied ARGB32 in native byte order.
            auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
            // Colour red 1, alpha 0.5, full coverage: alpha byte lround(127.5) = 128 and red byte
            // 128, giving 0x80800000. Each pixel is written as one 32-bit word, so the byte layout
            // is the CPU's.
            row[px] = (byte(alpha) << 24) | (byte(r * alpha) << 16) | (byte(g * alpha) << 8) | byte(b * alpha);
        }
    }
    return ui::Image::fromARGB(width, height, stride, pixels.data(), scale);
}

} // namespace

std::shared_ptr<ui::Image> ZVUtility::imageFromColor(const ui::Color& color, const ui::Rect& rect)
{
    // Exact area coverage: a rectangle on whole-pixel edges comes out solid with no blended
    // border.
    return filledImage(color, rect, rectCoverage);
}

std::shared_ptr<ui::Image> ZVUtility::createCircleWithColor(const ui::Color& color, const ui::Rect& rect)
{
    // Same buffer path as imageFromColor; only the coverage differs, sampled rather than exact.
    return filledImage(color, rect, ellipseCoverage);
}

// --- loading overlay ---

std::shared_ptr<ui::View> ZVUtility::showOverlayWithMessage(const std::string& message)
{
    // The application's window is the key window once the host has shown it.
    auto window = ui::Window::keyWindow();
    // Without a key window the first listed window is used; with no window at all the overlay is
    // still made but shown nowhere.
    if (!window) {
        auto windows = ui::Window::windows();
        if (!windows.empty())
            window = windows.front();
    }
    return showOverlayWithMessage(message, window);
}

std::shared_ptr<ui::View> ZVUtility::showOverlayWithMessage(const std::string& message,
                                                            const std::shared_ptr<ui::Window>& window)
{
    // Taller when the device reports is_iphone5; the width stays 320 in both cases.
    const int height = ZVAppDelegate::getDevice()->is_iphone5() ? 586 : 500;

    auto overlay = ui::create<ui::View>({0, 0, 320, static_cast<double>(height)});
    overlay->setBackgroundColor(ui::Color::black());
    overlay->setAlpha(0.7);

    auto spinner = ui::ImageView::createWithImage(ui::Image::imageNamed("loading-light.png"));
    // Integer halves: the spinner's centre sits 40 points above the middle, at y 253 for height
    // 586 or 210 for 500.
    spinner->setCenter({160, static_cast<double>(height / 2 - 40)});
    ui::LayerAnimation spin;
    spin.property = ui::LayerAnimation::Property::Rotation;
    spin.from = 0;
    // One full turn every 0.7 seconds, repeated without end, stored on the layer under
    // kOverlaySpinKey.
    spin.to = 2 * std::numbers::pi;
    spin.duration = 0.7;
    spin.repeatCount = std::numeric_limits<double>::infinity();
    spinner->layer().addAnimation(kOverlaySpinKey, spin);
    overlay->addSubview(spinner);

    // A 20-point row starting 20 points above the middle, below the spinner's centre: y 273 for
    // height 586, 230 for 500.
    auto caption = ui::create<ui::Label>({0, static_cast<double>(height / 2 - 20), 320, 20});
    caption->setText(message);
    caption->setTextAlignment(ui::TextAlignment::Center);
    caption->setFont(ui::Font::named("HelveticaNeue-Bold", 14));
    caption->setTextColor(ui::Color::white());
    // No background colour, so the overlay shows behind the text.
    caption->setBackgroundColor(std::nullopt);
    overlay->addSubview(caption);

    // Added only after both subviews are in place.
    if (window)
        window->addSubview(overlay);
    return overlay;
}
