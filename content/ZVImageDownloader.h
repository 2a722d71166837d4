#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class Image;
class ImageView;
} // namespace ui

// Loads images for image views: the placeholder goes on the view at once, an
// image in the memory cache goes on it before `setImage` returns, anything
// else comes from the disk cache (Caches/images, one file per URL named by the
// URL's MD5) or the network. Progress and completion run on the main thread.
// Views are held weakly, and a view that was given another URL meanwhile is
// left alone. Only http and https URLs are fetched.
class ZVImageDownloader {
public:
    using Progress = std::function<void(std::int64_t received, std::int64_t expected)>;
    using Completion = std::function<void(std::shared_ptr<ui::Image> image)>;

    static ZVImageDownloader& shared();

    void setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                  std::shared_ptr<ui::Image> placeholder, Progress progress = {}, Completion completion = {});

    // Loads without a view; the completion gets nothing on failure.
    void load(const std::string& url, Progress progress, Completion completion);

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

    void finish(const std::string& url, const std::string* bytes);

    std::map<std::string, std::shared_ptr<ui::Image>> memory_;
    std::map<std::string, std::vector<Waiter>> waiting_;
    std::map<std::string, std::shared_ptr<Fetch>> fetches_;
    // The URL each view was last asked to show, to drop stale answers.
    struct Wanted {
        std::weak_ptr<ui::ImageView> view;
        std::string url;
    };
    std::map<const ui::ImageView*, Wanted> wanted_;
};
