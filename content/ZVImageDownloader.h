#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace ui {
class Image;
class ImageView;
} // namespace ui

// Loads images for image views: the placeholder goes on the view at once, an
// image in the memory cache goes on it before `setImage` returns, anything
// else comes from the disk cache (Caches/images, one file per URL named by the
// URL's MD5) or the network. Progress and completion run on the main thread;
// a picture from the disk cache or the network is read and decoded on a
// worker thread, and its load counts as a transfer in flight until it is
// handed over.
// Views are held weakly, and a view that was given another URL meanwhile is
// left alone. Only http and https URLs are fetched.
//
// A caller that names the size an image is drawn at (in points) gets it
// decoded no larger than that covers on the screen; without one, whole. The
// memory cache keeps one image per URL (the largest asked for) and at most
// `kMemoryCacheBytes` of pixels, letting the least recently used go first.
class ZVImageDownloader {
public:
    using Progress = std::function<void(std::int64_t received, std::int64_t expected)>;
    using Completion = std::function<void(std::shared_ptr<ui::Image> image)>;
    // Width and height in points; nothing: the whole picture.
    using DrawnSize = std::optional<std::pair<double, double>>;

    static constexpr std::size_t kMemoryCacheBytes = 16u << 20;

    static ZVImageDownloader& shared();

    void setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                  std::shared_ptr<ui::Image> placeholder, Progress progress = {}, Completion completion = {},
                  DrawnSize drawnSize = std::nullopt);

    // Loads without a view; the completion gets nothing on failure.
    void load(const std::string& url, Progress progress, Completion completion, DrawnSize drawnSize = std::nullopt);

    std::shared_ptr<ui::Image> cachedImage(const std::string& url) const;
    // The disk cache file of a URL.
    static std::string diskCachePath(const std::string& url);
    void clearMemoryCache();
    // Views waiting for a load still under way.
    std::size_t waitingViewCount() const { return wanted_.size(); }

private:
    struct Waiter {
        Progress progress;
        Completion completion;
    };
    class Fetch;

    // Notes the size a load is asked for: one load serves the largest.
    void want(const std::string& url, const DrawnSize& pixels);
    // The disk cache's copy, read and decoded off the main thread; the
    // network when there is none.
    void loadFromDisk(const std::string& url);
    void finish(const std::string& url, const std::string* bytes);
    // Decodes fetched bytes off the main thread (and keeps them in the disk
    // cache when `keep`), then hands the image over on the main thread.
    void decodeFetched(const std::string& url, std::shared_ptr<const std::string> bytes, bool keep);
    void deliver(const std::string& url);
    // The pixels a drawn size covers on the screen; nothing: all of them.
    static DrawnSize pixelsFor(const DrawnSize& drawnSize);
    // The cached image when it is large enough for that many pixels.
    std::shared_ptr<ui::Image> cachedImageFor(const std::string& url, const DrawnSize& pixels);
    std::shared_ptr<ui::Image> decode(const std::string& bytes, const DrawnSize& pixels) const;
    void remember(const std::string& url, std::shared_ptr<ui::Image> image, bool whole);

    struct Cached {
        std::shared_ptr<ui::Image> image;
        bool whole = false;            // decoded at its own size
        std::size_t bytes = 0;
        std::uint64_t lastUse = 0;
    };
    std::map<std::string, Cached> memory_;
    std::size_t memoryBytes_ = 0;
    std::uint64_t useClock_ = 0;
    // The largest size each load under way was asked for (nothing: whole).
    std::map<std::string, DrawnSize> wantedPixels_;
    std::map<std::string, std::vector<Waiter>> waiting_;
    std::map<std::string, std::shared_ptr<Fetch>> fetches_;
    // The URL each view was last asked to show, to drop stale answers.
    struct Wanted {
        std::weak_ptr<ui::ImageView> view;
        std::string url;
    };
    std::map<const ui::ImageView*, Wanted> wanted_;
};
