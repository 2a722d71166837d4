/*
 * Turns a URL into an image for a view or a caller by trying three sources in order: the memory
 * cache, the disk cache file, then an HTTP fetch. `load` merges concurrent requests for one URL
 * into a single load. `want` records the largest pixel size asked for, `waiting_` collects every
 * caller, and `fetches_` marks a load under way, with a null entry while the disk is read. Disk
 * reads, decodes and disk writes run on a shared worker queue, and each result comes back to the
 * main thread, where `remember` caches it and `deliver` hands it to every waiter. `setImage` adds
 * a record per view so that only the URL most recently asked for a view reaches it.
 */
#include "content/ZVImageDownloader.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Md5.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/HttpClient.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

#include <algorithm>
#include <cmath>

namespace {

bool isWebURL(const std::string& url)
{
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string cacheDirectory() { return foundation::Sandbox::caches() + "/images"; }

// Where fetched pictures are decoded and kept on disk: a list's rows ask for
// several at once, and each disk copy waits for the disk.
const std::shared_ptr<foundation::DispatchQueue>& pictureQueue()
{
    // Allocated once on the first call and shared by every disk read and decode.
    static auto* queue = new std::shared_ptr<foundation::DispatchQueue>(
        foundation::DispatchQueue::concurrent("images", 4));   // never torn down: tasks may run at exit
    return *queue;
}

} // namespace

class ZVImageDownloader::Fetch : public net::URLConnectionDelegate {
public:
    Fetch(ZVImageDownloader& owner, std::string url) : owner_(owner), url_(std::move(url)) {}

    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) override
    {
        status_ = response.status;
        // An unknown or negative length is reported as 0, so progress callbacks never see a
        // negative expected size.
        expected_ = response.expectedContentLength > 0 ? response.expectedContentLength : 0;
    }
    void connectionDidReceiveData(net::URLConnection&, std::string_view data) override
    {
        bytes_.append(data);
        auto it = owner_.waiting_.find(url_);
        if (it == owner_.waiting_.end())
            return;
        // Copied so that a progress callback that reaches the downloader again cannot change the
        // vector this loop walks.
        const auto waiters = it->second;
        for (const auto& w : waiters)
            if (w.progress)
                w.progress(static_cast<std::int64_t>(bytes_.size()), expected_);
    }
    void connectionDidFinishLoading(net::URLConnection&) override
    {
        // A connection that finishes without a response leaves status 0 and counts as a failure,
        // as does any status outside 2xx, such as 404.
        const bool ok = status_ >= 200 && status_ < 300;
        owner_.finish(url_, ok ? &bytes_ : nullptr);
    }
    void connectionDidFailWithError(net::URLConnection&, const net::HttpError&) override
    {
        owner_.finish(url_, nullptr);
    }

    std::shared_ptr<net::URLConnection> connection;

private:
    ZVImageDownloader& owner_;
    std::string url_;
    std::string bytes_;
    int status_ = 0;
    std::int64_t expected_ = 0;
};

ZVImageDownloader& ZVImageDownloader::shared()
{
    static ZVImageDownloader downloader;
    return downloader;
}

std::string ZVImageDownloader::diskCachePath(const std::string& url)
{
    // One file per URL, named by the MD5 hex of the whole URL string, so two URLs that differ only
    // in their query get different files.
    return cacheDirectory() + "/" + foundation::Md5::hex(url);
}

std::shared_ptr<ui::Image> ZVImageDownloader::cachedImage(const std::string& url) const
{
    auto it = memory_.find(url);
    // Unlike cachedImageFor, this neither checks the size nor marks the entry as used.
    return it == memory_.end() ? nullptr : it->second.image;
}

void ZVImageDownloader::clearMemoryCache()
{
    memory_.clear();
    memoryBytes_ = 0;
}

ZVImageDownloader::DrawnSize ZVImageDownloader::pixelsFor(const DrawnSize& drawnSize)
{
    // A missing size, or a zero or negative side, means the whole picture.
    if (!drawnSize || drawnSize->first <= 0 || drawnSize->second <= 0)
        return std::nullopt;
    const double scale = ui::Screen::main().scale();
    // Rounded up so the decode never falls short: 33.4 points at scale 3 gives ceil(100.2) = 101
    // pixels, and 100 x 50 points at scale 2 gives 200 x 100.
    return std::make_pair(std::ceil(drawnSize->first * scale), std::ceil(drawnSize->second * scale));
}

std::shared_ptr<ui::Image> ZVImageDownloader::cachedImageFor(const std::string& url, const DrawnSize& pixels)
{
    auto it = memory_.find(url);
    if (it == memory_.end())
        return nullptr;
    const Cached& cached = it->second;
    // A reduced image covers at least the size it was reduced for.
    const bool enough = cached.whole
                        || (pixels && cached.image->pixelWidth() >= pixels->first - 0.5
                            && cached.image->pixelHeight() >= pixels->second - 0.5);
    // The half-pixel slack lets a 199.6-wide image satisfy a request for 200 pixels. A request for
    // the whole picture misses on an entry that is not whole, so the picture is loaded again.
    if (!enough)
        return nullptr;
    // Only a hit refreshes the recency stamp that eviction in remember compares.
    it->second.lastUse = ++useClock_;
    return cached.image;
}

std::shared_ptr<ui::Image> ZVImageDownloader::decode(const std::string& bytes, const DrawnSize& pixels) const
{
    if (!pixels)
        return ui::Image::imageWithData(bytes);
    return ui::Image::imageWithData(bytes, 1.0, ui::Size{pixels->first, pixels->second});
}

void ZVImageDownloader::remember(const std::string& url, std::shared_ptr<ui::Image> image, bool whole)
{
    // A failed decode caches nothing and leaves any older entry in place.
    if (!image)
        return;
    // A replaced entry's bytes are subtracted first, so memoryBytes_ stays the sum over all
    // entries.
    if (auto old = memory_.find(url); old != memory_.end()) {
        memoryBytes_ -= old->second.bytes;
        memory_.erase(old);
    }
    Cached cached;
    // Estimated at four bytes per pixel: a 200 x 100 image counts 80,000 bytes.
    cached.bytes = static_cast<std::size_t>(image->pixelWidth()) * static_cast<std::size_t>(image->pixelHeight()) * 4;
    cached.whole = whole || (image->pixelWidth() > 0 && image->scale() == 1.0);
    cached.image = std::move(image);
    cached.lastUse = ++useClock_;
    memoryBytes_ += cached.bytes;
    memory_[url] = std::move(cached);
    // The least recently used go first; the newest always stays.
    while (memoryBytes_ > kMemoryCacheBytes && memory_.size() > 1) {
        // A linear scan for the smallest lastUse that skips the entry just added. With a 16 MiB
        // limit, a single 4096 x 4096 image (64 MiB) ends up alone in the cache.
        auto oldest = memory_.end();
        for (auto it = memory_.begin(); it != memory_.end(); ++it)
            if (it->first != url && (oldest == memory_.end() || it->second.lastUse < oldest->second.lastUse))
                oldest = it;
        if (oldest == memory_.end())
            break;
        memoryBytes_ -= oldest->second.bytes;
        memory_.erase(oldest);
    }
}

void ZVImageDownloader::setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                                 std::shared_ptr<ui::Image> placeholder, Progress progress, Completion completion,
                                 DrawnSize drawnSize)
{
    if (!view)
        return;
    // The raw pointer is only a map key. The weak pointer in the entry decides whether the view is
    // alive, because a new view may reuse a freed address.
    const ui::ImageView* key = view.get();
    if (auto hit = cachedImageFor(url, pixelsFor(drawnSize))) {
        // Nothing left to wait for: a load still under way for this view
        // finds no entry and leaves the view alone.
        wanted_.erase(key);
        view->setImage(hit);
        // On a hit the completion runs synchronously, before setImage returns, whereas hits inside
        // load run later on the main queue.
        if (completion)
            completion(hit);
        return;
    }
    // Overwrites any earlier URL for this view, which makes the earlier load's answer stale.
    wanted_[key] = {view, url};
    view->setImage(std::move(placeholder));
    std::weak_ptr<ui::ImageView> weakView = view;
    load(
        url, std::move(progress),
        [this, weakView, key, url, completion](std::shared_ptr<ui::Image> image) {
            // A view gone, or given another URL since, is not touched.
            auto strong = weakView.lock();
            auto it = wanted_.find(key);
            // Comparing the entry's view with the locked one guards against a different view
            // living at the same address.
            const bool current = strong && it != wanted_.end() && it->second.view.lock() == strong;
            const bool mine = current && it->second.url == url;
            if (mine && image)
                strong->setImage(image);
            // The entry goes once its load answered or its view is gone.
            if (it != wanted_.end() && (mine || it->second.view.expired()))
                wanted_.erase(it);
            // The completion runs even when the view was not updated, with null on failure.
            if (completion)
                completion(image);
        },
        drawnSize);
}

void ZVImageDownloader::load(const std::string& url, Progress progress, Completion completion, DrawnSize drawnSize)
{
    const DrawnSize pixels = pixelsFor(drawnSize);
    if (auto hit = cachedImageFor(url, pixels)) {
        // Dispatched rather than called, so load never calls back before it returns.
        foundation::DispatchQueue::main()->async([completion, hit] {
            if (completion)
                completion(hit);
        });
        return;
    }
    if (!isWebURL(url)) {
        foundation::Log::note("Image downloader: not an http or https URL: " + url);
        foundation::DispatchQueue::main()->async([completion] {
            if (completion)
                completion(nullptr);
        });
        return;
    }
    want(url, pixels);
    // Every caller is queued. Only the first caller for a URL starts the work; later ones only
    // raise the wanted size through want.
    waiting_[url].push_back({std::move(progress), std::move(completion)});
    if (fetches_.count(url))
        return;
    // A null entry marks a disk read in progress, so a second load for the URL during that window
    // only waits.
    fetches_[url] = nullptr;   // read from the disk cache first
    loadFromDisk(url);
}

void ZVImageDownloader::want(const std::string& url, const DrawnSize& pixels)
{
    // One load serves every size asked for meanwhile: the largest.
    auto [wanted, first] = wantedPixels_.try_emplace(url, pixels);
    // An existing whole request stays whole. A sized one becomes whole if this call asks for the
    // whole picture, otherwise it grows per side: 200 x 100 followed by 150 x 300 becomes 200 x
    // 300.
    if (!first && wanted->second) {
        if (!pixels)
            wanted->second = std::nullopt;
        else
            wanted->second = std::make_pair(std::max(wanted->second->first, pixels->first),
                                            std::max(wanted->second->second, pixels->second));
    }
}

void ZVImageDownloader::loadFromDisk(const std::string& url)
{
    DrawnSize pixels;
    if (auto wanted = wantedPixels_.find(url); wanted != wantedPixels_.end()) {
        pixels = wanted->second;
        // Removed so that sizes asked for during the read collect in a fresh entry, which is
        // compared with the result below.
        wantedPixels_.erase(wanted);
    }
    // Read and decoded on a worker: a cached picture may be megapixels.
    // Until it is handed over (or fetched), the load counts as a transfer.
    auto hold = std::make_shared<net::TransferHold>();
    // Both tasks capture the hold, so it lives until the main-thread step ends.
    pictureQueue()->async([this, url, pixels, hold, path = diskCachePath(url)] {
        std::shared_ptr<ui::Image> image;
        if (auto bytes = foundation::Files::readFile(path))
            image = decode(*bytes, pixels);
        foundation::dispatchMain([this, url, pixels, hold, image = std::move(image)] {
            if (!image) {
                // Not on disk (or no picture): from the network, for every size asked for.
                want(url, pixels);
                auto fetch = std::make_shared<Fetch>(*this, url);
                // fetches_ keeps the Fetch alive while its connection runs; deliver erases it.
                fetches_[url] = fetch;
                fetch->connection = net::URLConnection::start(url, fetch);
                return;
            }
            remember(url, image, !pixels);
            // Asked meanwhile for more pixels than this one has: read again.
            if (auto wanted = wantedPixels_.find(url); wanted != wantedPixels_.end() && pixels
                && (!wanted->second || wanted->second->first > image->pixelWidth() + 0.5
                    || wanted->second->second > image->pixelHeight() + 0.5)) {
                // Merges the old size with the newer one, then the disk file is read again for the
                // larger size.
                want(url, pixels);
                loadFromDisk(url);
                return;
            }
            wantedPixels_.erase(url);
            deliver(url);
        });
    });
}

void ZVImageDownloader::finish(const std::string& url, const std::string* bytes)
{
    if (bytes) {
        // The bytes are copied into a shared string so the worker and any later re-decode can use
        // them; keep writes them to the disk cache.
        decodeFetched(url, std::make_shared<const std::string>(*bytes), true);
        return;
    }
    // On failure the waiters get whatever the memory cache already holds for the URL, which is
    // null when nothing was ever cached.
    wantedPixels_.erase(url);
    deliver(url);
}

void ZVImageDownloader::decodeFetched(const std::string& url, std::shared_ptr<const std::string> bytes, bool keep)
{
    DrawnSize pixels;
    if (auto wanted = wantedPixels_.find(url); wanted != wantedPixels_.end()) {
        pixels = wanted->second;
        wantedPixels_.erase(wanted);
    }
    // Until the image is handed over, the load counts as a transfer in flight.
    auto hold = std::make_shared<net::TransferHold>();
    const std::string directory = keep ? cacheDirectory() : std::string();
    const std::string path = diskCachePath(url);
    pictureQueue()->async([this, url, bytes, keep, pixels, hold, directory, path] {
        auto image = decode(*bytes, pixels);
        // Only bytes that decode are written, so an error body or other non-image data never lands
        // in the disk cache.
        if (image && keep) {
            foundation::Files::createDirectory(directory);
            foundation::Files::writeFileAtomically(path, *bytes);
        }
        foundation::dispatchMain([this, url, bytes, pixels, hold, image = std::move(image)] {
            if (!image) {
                wantedPixels_.erase(url);
                deliver(url);
                return;
            }
            remember(url, image, !pixels);
            // Asked meanwhile for more pixels than this one has: decoded again.
            if (auto wanted = wantedPixels_.find(url); wanted != wantedPixels_.end() && pixels
                && (!wanted->second || wanted->second->first > image->pixelWidth() + 0.5
                    || wanted->second->second > image->pixelHeight() + 0.5)) {
                // The newer size is merged straight into the entry, and the same bytes are decoded
                // again with keep false, so the disk file is not rewritten.
                wanted->second = wanted->second ? std::make_pair(std::max(wanted->second->first, pixels->first),
                                                                 std::max(wanted->second->second, pixels->second))
                                                : wanted->second;
                decodeFetched(url, bytes, false);
                return;
            }
            wantedPixels_.erase(url);
            deliver(url);
        });
    });
}

void ZVImageDownloader::deliver(const std::string& url)
{
    auto image = cachedImage(url);
    // Waiters are moved out and all bookkeeping is erased before any completion runs, so a
    // completion that loads the same URL starts a new load.
    auto waiters = std::move(waiting_[url]);
    waiting_.erase(url);
    fetches_.erase(url);
    for (const auto& w : waiters)
        if (w.completion)
            w.completion(image);
}
