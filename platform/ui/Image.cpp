/*
 * Decodes encoded pictures with stb_image into premultiplied ARGB32 cairo surfaces held by
 * ImageBacking, and builds immutable Image values around them. Decoding runs through decodeRGBA,
 * which checks the header, serialises very large pictures on one mutex and decodes to RGBA. That
 * buffer is then converted whole by backingFromRGBA or shrunk by reducedFromRGBA, and fromBacking
 * wraps the result. imageNamed resolves bundle paths, keeps one Image per path in a mutex-guarded
 * map, and returns deferred images whose bytes are decoded by the first backing() call. The
 * decoder's own allocations are routed through pictureMalloc and pictureRealloc.
 */
#include "platform/ui/Image.h"

#include "platform/foundation/Allocator.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/ui/CairoDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// The decoder's buffers of a large picture (a whole picture of many
// megapixels) are filled at once: in huge pages where the kernel offers
// them, a few page faults each instead of one every 4 KiB, which held up
// every other thread of the process meanwhile.
constexpr std::size_t kHugeBuffer = 8u << 20;

// Every decoder allocation passes through here via STBI_MALLOC; only blocks of at least
// kHugeBuffer (8 MiB) get the huge-page hint, and a failed allocation is returned without it.
void* pictureMalloc(std::size_t size)
{
    void* data = std::malloc(size);
    if (data && size >= kHugeBuffer)
        foundation::preferHugePages(data, size);
    return data;
}

// The hint is applied to the returned block rather than the old one, because realloc may have
// moved the data.
void* pictureRealloc(void* old, std::size_t size)
{
    void* data = std::realloc(old, size);
    if (data && size >= kHugeBuffer)
        foundation::preferHugePages(data, size);
    return data;
}

} // namespace

// These must be defined before stb_image.h is included with STB_IMAGE_IMPLEMENTATION, or the
// decoder would use its default allocators; frees go to std::free to match malloc and realloc.
#define STBI_MALLOC(size) pictureMalloc(size)
#define STBI_REALLOC(data, size) pictureRealloc(data, size)
#define STBI_FREE(data) std::free(data)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wpedantic"
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace ui {

namespace {

// Larger pictures are refused rather than decoded: nothing the app shows
// comes near this, and a hostile header must not allocate gigabytes.
constexpr int kMaxSide = 16384;
// Tighter than the side limit allows: 16384 × 4000 passes kMaxSide but is 65.5 million pixels and
// is refused here.
constexpr long long kMaxPixels = 40LL * 1000 * 1000;

// Null when cairo reports any failure status; the failed surface is destroyed before returning so
// it is not leaked.
std::shared_ptr<const ImageBacking> makeBacking(int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::make_shared<const ImageBacking>(surface);
}

// Straight RGBA bytes -> premultiplied ARGB32 pixels.
std::shared_ptr<const ImageBacking> backingFromRGBA(const unsigned char* rgba, int width, int height)
{
    auto backing = makeBacking(width, height);
    if (!backing)
        return nullptr;
    cairo_surface_t* surface = backing->surface;
    // Direct writes to the surface's memory are bracketed by a flush here and
    // cairo_surface_mark_dirty afterwards, so cairo's view of the pixels stays in step.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Surface rows are stride bytes apart, which may exceed width × 4; the source rows are
        // packed at exactly width × 4.
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        const unsigned char* src = rgba + std::size_t(y) * width * 4;
        for (int x = 0; x < width; ++x, src += 4) {
            std::uint32_t a = src[3];
            if (a == 255) {   // most pixels of most pictures: nothing to multiply
                // Alpha in the top byte, then red, green, blue: the ARGB32 word in native byte
                // order.
                row[x] = 0xff000000u | (std::uint32_t(src[0]) << 16) | (std::uint32_t(src[1]) << 8) | src[2];
                continue;
            }
            // Rounds to nearest: c = 200, a = 128 gives (25600 + 127) / 255 = 100.
            auto premultiply = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (premultiply(src[0]) << 16) | (premultiply(src[1]) << 8) | premultiply(src[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return backing;
}

// Straight RGBA bytes, reduced to width x height by averaging the
// premultiplied colours of the source pixels each target pixel covers ->
// premultiplied ARGB32 pixels. One pass over the source, no full-size copy.
std::shared_ptr<const ImageBacking> reducedFromRGBA(const unsigned char* rgba, int sourceWidth, int sourceHeight,
                                                     int width, int height)
{
    auto backing = makeBacking(width, height);
    if (!backing)
        return nullptr;
    cairo_surface_t* surface = backing->surface;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // The source columns of each target column: [x0[x], x0[x + 1]).
    std::vector<int> x0(static_cast<std::size_t>(width) + 1);
    for (int x = 0; x <= width; ++x)
        x0[x] = static_cast<int>(static_cast<long long>(x) * sourceWidth / width);
    // Four running totals per target column (premultiplied red, green, blue, then alpha), cleared
    // and refilled for each target row; 64 bits hold many source pixels of up to 255 × 255 each.
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        const int top = static_cast<int>(static_cast<long long>(y) * sourceHeight / height);
        // At least one source row per target row, so the pixel count divided by below is never
        // zero.
        const int bottom = std::max(top + 1, static_cast<int>(static_cast<long long>(y + 1) * sourceHeight / height));
        std::fill(sums.begin(), sums.end(), 0);
        for (int sy = top; sy < bottom; ++sy) {
            const unsigned char* row = rgba + std::size_t(sy) * sourceWidth * 4;
            for (int x = 0; x < width; ++x) {
                std::uint64_t* sum = &sums[std::size_t(x) * 4];
                // The same at-least-one rule for columns; count below repeats it so it matches
                // exactly what was summed.
                const int end = std::max(x0[x] + 1, x0[x + 1]);
                for (int sx = x0[x]; sx < end; ++sx) {
                    const unsigned char* p = row + std::size_t(sx) * 4;
                    const std::uint32_t a = p[3];
                    sum[0] += p[0] * a;
                    sum[1] += p[1] * a;
                    sum[2] += p[2] * a;
                    sum[3] += a;
                }
            }
        }
        auto* out = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint64_t count
                = std::uint64_t(bottom - top) * std::uint64_t(std::max(x0[x] + 1, x0[x + 1]) - x0[x]);
            const std::uint64_t* sum = &sums[std::size_t(x) * 4];
            auto channel = [count](std::uint64_t total) {   // the premultiplied average, 0-255
                // Each total is the sum of channel × alpha; dividing by count × 255 gives the
                // average premultiplied value, rounded by adding half the divisor. Two pixels,
                // opaque white and fully clear: red total 65025, count 2, (65025 + 255) / 510 =
                // 128, alpha (255 + 1) / 2 = 128.
                return static_cast<std::uint32_t>((total + count * 255 / 2) / (count * 255));
            };
            const std::uint32_t a = static_cast<std::uint32_t>((sum[3] + count / 2) / count);
            out[x] = (a << 24) | (channel(sum[0]) << 16) | (channel(sum[1]) << 8) | channel(sum[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return backing;
}

// The picture's pixel size from its header, when it is a picture we take
// (a known format, not too large).
bool readHeader(std::string_view bytes, int& width, int& height)
{
    // stb takes the length as an int, so longer inputs are refused before the cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return false;
    int channels = 0;
    // Reads only the header; no pixels are decoded here.
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                               &height, &channels))
        return false;
    // The area is multiplied in long long so two sides near kMaxSide cannot overflow int.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide
           && static_cast<long long>(width) * height <= kMaxPixels;
}

// Pictures larger than this are decoded one at a time, whatever thread asks:
// each needs four bytes a pixel of its whole size for a moment (160 MB for
// the largest taken), however small it is kept.
constexpr long long kLargePixels = 4LL * 1000 * 1000;

// A function-local static, built on first use and shared by every thread of the process.
std::mutex& largeDecodeMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A picture's straight RGBA bytes while they are needed.
struct DecodedRGBA {
    stbi_uc* rgba = nullptr;
    int width = 0, height = 0;
    std::unique_lock<std::mutex> largeDecode;   // held for a large picture

    DecodedRGBA() = default;
    DecodedRGBA(const DecodedRGBA&) = delete;
    DecodedRGBA& operator=(const DecodedRGBA&) = delete;
    ~DecodedRGBA()
    {
        if (rgba)
            stbi_image_free(rgba);
    }
};

// The picture's straight RGBA bytes, when it is one and not too large.
bool decodeRGBA(std::string_view bytes, DecodedRGBA& out)
{
    if (!readHeader(bytes, out.width, out.height))
        return false;
    // 3000 × 2000 = 6 million pixels takes the lock; 2000 × 2000 = exactly 4 million does not.
    if (static_cast<long long>(out.width) * out.height > kLargePixels)
        out.largeDecode = std::unique_lock(largeDecodeMutex());
    int channels = 0;
    // Asking for 4 channels makes stb expand grey or RGB files to RGBA; channels gets the file's
    // own count, which is not used.
    out.rgba = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                     &out.width, &out.height, &channels, 4);
    return out.rgba != nullptr;
}

// Null when the header is refused, decoding fails or no surface can be made.
std::shared_ptr<const ImageBacking> decode(std::string_view bytes)
{
    DecodedRGBA decoded;
    if (!decodeRGBA(bytes, decoded))
        return nullptr;
    return backingFromRGBA(decoded.rgba, decoded.width, decoded.height);
}

// Does no bounds check; pixelAt checks x and y before calling.
std::uint32_t pixelWord(const ImageBacking& backing, int x, int y)
{
    cairo_surface_t* surface = backing.surface;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride)[x];
}

// Called by cairo's PNG writer for each chunk of output; closure is the string pngData passes in.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::mutex& namedCacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::shared_ptr<Image>>& namedCache()
{
    // Keyed by the resolved file path, so a plain file and its @2x variant are separate entries.
    // The map is private to this file and nothing here erases from it, so cached images last as
    // long as the process.
    static std::map<std::string, std::shared_ptr<Image>> cache;
    return cache;
}

} // namespace

// Held through a shared_ptr, so copies of an image (stretchable uses the copy constructor) share
// one decode and its result.
struct Image::Deferred {
    std::once_flag once;
    std::string bytes;
    std::string path;
    std::shared_ptr<const ImageBacking> backing;
};

Image::Image() = default;
Image::~Image() = default;

// Deferred images return the backing stored in Deferred, valid as long as deferred_ is. call_once
// makes concurrent first callers wait on one decode.
const std::shared_ptr<const ImageBacking>& Image::backing() const
{
    if (!deferred_)
        return backing_;
    Deferred& deferred = *deferred_;
    std::call_once(deferred.once, [&deferred] {
        // A failed decode leaves the backing null; the flag still counts as done, so it is never
        // retried and the diagnostic is logged once.
        deferred.backing = decode(deferred.bytes);
        if (!deferred.backing)
            DIAG("Could not decode image %@", deferred.path);
        // Swapping with an empty string releases the encoded bytes' memory, which clear() would
        // keep as capacity.
        std::string().swap(deferred.bytes);
    });
    return deferred.backing;
}

// Only the header is parsed here, so size() is right before any pixels are decoded.
std::shared_ptr<Image> Image::deferredFromFile(const std::string& path, double scale)
{
    auto bytes = foundation::Files::readFile(path);
    int width = 0, height = 0;
    if (!bytes || !readHeader(*bytes, width, height))
        return nullptr;
    auto image = std::make_shared<Image>();
    image->pixelWidth_ = width;
    image->pixelHeight_ = height;
    // A zero or negative scale falls back to 1.
    image->scale_ = scale > 0 ? scale : 1;
    image->path_ = path;
    image->deferred_ = std::make_shared<Deferred>();
    image->deferred_->bytes = std::move(*bytes);
    image->deferred_->path = path;
    return image;
}

std::shared_ptr<Image> Image::fromBacking(std::shared_ptr<const ImageBacking> backing, double scale)
{
    if (!backing)
        return nullptr;
    auto image = std::make_shared<Image>();
    image->pixelWidth_ = backing->width();
    image->pixelHeight_ = backing->height();
    image->scale_ = scale > 0 ? scale : 1;
    image->backing_ = std::move(backing);
    return image;
}

std::shared_ptr<Image> Image::imageWithData(std::string_view bytes, double scale)
{
    return fromBacking(decode(bytes), scale);
}

std::shared_ptr<Image> Image::imageWithData(std::string_view bytes, double scale, Size coverPixels)
{
    DecodedRGBA decoded;
    if (!decodeRGBA(bytes, decoded))
        return nullptr;
    const stbi_uc* rgba = decoded.rgba;
    const int width = decoded.width, height = decoded.height;
    if (scale <= 0)
        scale = 1;
    // The ratio at which the picture just covers coverPixels both ways: 4000 × 3000 into 1000 ×
    // 1000 gives max(0.25, 0.333) = 0.333.
    const double factor = std::max(coverPixels.width / width, coverPixels.height / height);
    std::shared_ptr<const ImageBacking> backing;
    double backingScale = scale;
    // A factor of 1 or more (picture no larger) or 0 or less (empty cover size) keeps the full
    // picture.
    if (factor > 0 && factor < 1) {
        // The small subtraction keeps a product such as 1000.0000000001 from rounding up to 1001;
        // the example gives 1334 × 1000.
        const int reducedWidth = std::max(1, static_cast<int>(std::ceil(width * factor - 1e-9)));
        const int reducedHeight = std::max(1, static_cast<int>(std::ceil(height * factor - 1e-9)));
        backing = reducedFromRGBA(rgba, width, height, reducedWidth, reducedHeight);
        // With scale 2, 4000 reduced to 1334 gives scale 0.667, and 1334 / 0.667 = 2000 points,
        // the same as 4000 / 2.
        backingScale = scale * reducedWidth / width;
    } else {
        backing = backingFromRGBA(rgba, width, height);
    }
    return fromBacking(std::move(backing), backingScale);
}

std::shared_ptr<Image> Image::imageWithData(const std::vector<std::uint8_t>& bytes, double scale)
{
    return imageWithData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), scale);
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path, double scale)
{
    auto bytes = foundation::Files::readFile(path);
    if (!bytes)
        return nullptr;
    auto image = imageWithData(*bytes, scale);
    if (image)
        image->path_ = path;
    return image;
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name)
{
    std::string base = name;
    std::string type = "png";
    // dot > 0 keeps a name starting with a dot whole, with type png.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        base = name.substr(0, dot);
        type = name.substr(dot + 1);
    }
    auto& bundle = foundation::Bundle::main();
    // The file is read outside the lock so other lookups are not held up; if two threads load one
    // path together, emplace keeps the first entry and both return that one.
    auto cached = [&](const std::string& path, double scale) -> std::shared_ptr<Image> {
        {
            std::lock_guard lock(namedCacheMutex());
            if (auto it = namedCache().find(path); it != namedCache().end())
                return it->second;
        }
        auto image = deferredFromFile(path, scale);
        if (!image) {
            DIAG("Could not decode image %@", path);
            return nullptr;
        }
        std::lock_guard lock(namedCacheMutex());
        return namedCache().emplace(path, image).first->second;
    };
    // A name already ending in "@2x" skips the @2x lookup and loads its plain path at scale 2.
    bool explicitRetina = base.size() > 3 && base.compare(base.size() - 3, 3, "@2x") == 0;
    if (!explicitRetina)
        if (auto retina = bundle.pathForResource(base + "@2x", type))
            if (auto image = cached(*retina, 2.0))
                return image;
    if (auto plain = bundle.pathForResource(base, type))
        return cached(*plain, explicitRetina ? 2.0 : 1.0);
    return nullptr;
}

std::shared_ptr<Image> Image::withColor(const Color& color, Size size)
{
    // The size in points is rounded to whole pixels, at least 1 each way, at scale 1.
    int width = std::max(1, static_cast<int>(std::lround(size.width)));
    int height = std::max(1, static_cast<int>(std::lround(size.height)));
    auto backing = makeBacking(width, height);
    if (!backing)
        return nullptr;
    cairo_t* cr = cairo_create(backing->surface);
    // SOURCE writes the colour as it is, alpha included, instead of compositing it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_support::setSourceColor(cr, color);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(backing->surface);
    return fromBacking(std::move(backing), 1);
}

std::shared_ptr<Image> Image::circle(double diameter, const Color& color, double scale)
{
    if (scale <= 0)
        scale = 1;
    // Diameter 10 at scale 2 gives a 20-pixel square with the arc of radius 10 centred at (10,
    // 10).
    int side = std::max(1, static_cast<int>(std::ceil(diameter * scale - 1e-9)));
    auto backing = makeBacking(side, side);
    if (!backing)
        return nullptr;
    cairo_t* cr = cairo_create(backing->surface);
    cairo_support::setSourceColor(cr, color);
    cairo_arc(cr, side / 2.0, side / 2.0, diameter * scale / 2, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(backing->surface);
    return fromBacking(std::move(backing), scale);
}

std::shared_ptr<Image> Image::fromARGB(int width, int height, int stride, const std::uint8_t* pixels, double scale)
{
    // stride must cover a full row of width × 4 bytes; rows are copied one at a time because the
    // two strides may differ.
    if (width <= 0 || height <= 0 || !pixels || stride < width * 4)
        return nullptr;
    auto backing = makeBacking(width, height);
    if (!backing)
        return nullptr;
    cairo_surface_flush(backing->surface);
    unsigned char* data = cairo_image_surface_get_data(backing->surface);
    int destStride = cairo_image_surface_get_stride(backing->surface);
    for (int y = 0; y < height; ++y)
        std::memcpy(data + std::size_t(y) * destStride, pixels + std::size_t(y) * stride, std::size_t(width) * 4);
    cairo_surface_mark_dirty(backing->surface);
    return fromBacking(std::move(backing), scale);
}

std::shared_ptr<Image> Image::stretchable(double leftCapWidth, double topCapHeight) const
{
    // The copy shares backing_ and deferred_, so no pixels are copied; negative caps become 0.
    auto copy = std::make_shared<Image>(*this);
    copy->leftCap_ = std::max(0.0, leftCapWidth);
    copy->topCap_ = std::max(0.0, topCapHeight);
    return copy;
}

std::shared_ptr<Image> Image::blurred(double radius, BlurKind kind) const
{
    // Forces a deferred image to decode; the radius is turned into pixels by multiplying by
    // scale_.
    const auto& pixels = backing();
    if (!pixels)
        return nullptr;
    cairo_surface_t* result
        = cairo_support::blurSurface(pixels->surface, radius * scale_, kind == BlurKind::Gaussian ? 3 : 1);
    if (!result)
        return nullptr;
    // The caps carry over, so a blurred stretchable image stretches the same way.
    auto image = fromBacking(std::make_shared<const ImageBacking>(result), scale_);
    image->leftCap_ = leftCap_;
    image->topCap_ = topCap_;
    return image;
}

Color Image::pixelAt(int x, int y) const
{
    const auto& pixels = backing();
    if (!pixels || x < 0 || y < 0 || x >= pixels->width() || y >= pixels->height())
        return Color::clear();
    std::uint32_t word = pixelWord(*pixels, x, y);
    double a = (word >> 24) / 255.0;
    if (a == 0)
        return Color::clear();
    // Undoes the premultiplication; the clamp keeps a channel stored larger than its alpha, which
    // fromARGB does not check, from going above 1.
    auto channel = [&](int shift) { return std::min(1.0, ((word >> shift) & 0xff) / 255.0 / a); };
    return {channel(16), channel(8), channel(0), a};
}

// Empty when there is no backing or the image does not decode.
std::string Image::pngData() const
{
    std::string out;
    if (const auto& pixels = backing())
        cairo_surface_write_to_png_stream(pixels->surface, appendToString, &out);
    return out;
}

bool Image::writePNG(const std::string& path) const
{
    std::string data = pngData();
    // An empty encoding counts as failure and nothing is written.
    return !data.empty() && foundation::Files::writeFileAtomically(path, data);
}

} // namespace ui
