#include "content/ZVImageDownloader.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Md5.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

namespace {

bool isWebURL(const std::string& url)
{
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string cacheDirectory() { return foundation::Sandbox::caches() + "/images"; }

} // namespace

class ZVImageDownloader::Fetch : public net::URLConnectionDelegate {
public:
    Fetch(ZVImageDownloader& owner, std::string url) : owner_(owner), url_(std::move(url)) {}

    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) override
    {
        status_ = response.status;
        expected_ = response.expectedContentLength > 0 ? response.expectedContentLength : 0;
    }
    void connectionDidReceiveData(net::URLConnection&, std::string_view data) override
    {
        bytes_.append(data);
        auto it = owner_.waiting_.find(url_);
        if (it == owner_.waiting_.end())
            return;
        const auto waiters = it->second;
        for (const auto& w : waiters)
            if (w.progress)
                w.progress(static_cast<std::int64_t>(bytes_.size()), expected_);
    }
    void connectionDidFinishLoading(net::URLConnection&) override
    {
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
    return cacheDirectory() + "/" + foundation::Md5::hex(url);
}

std::shared_ptr<ui::Image> ZVImageDownloader::cachedImage(const std::string& url) const
{
    auto it = memory_.find(url);
    return it == memory_.end() ? nullptr : it->second;
}

void ZVImageDownloader::clearMemoryCache() { memory_.clear(); }

void ZVImageDownloader::setImage(const std::shared_ptr<ui::ImageView>& view, const std::string& url,
                                 std::shared_ptr<ui::Image> placeholder, Progress progress, Completion completion)
{
    if (!view)
        return;
    const ui::ImageView* key = view.get();
    if (auto hit = cachedImage(url)) {
        // Nothing left to wait for: a load still under way for this view
        // finds no entry and leaves the view alone.
        wanted_.erase(key);
        view->setImage(hit);
        if (completion)
            completion(hit);
        return;
    }
    wanted_[key] = {view, url};
    view->setImage(std::move(placeholder));
    std::weak_ptr<ui::ImageView> weakView = view;
    load(url, std::move(progress), [this, weakView, key, url, completion](std::shared_ptr<ui::Image> image) {
        // A view gone, or given another URL since, is not touched.
        auto strong = weakView.lock();
        auto it = wanted_.find(key);
        const bool current = strong && it != wanted_.end() && it->second.view.lock() == strong;
        const bool mine = current && it->second.url == url;
        if (mine && image)
            strong->setImage(image);
        // The entry goes once its load answered or its view is gone.
        if (it != wanted_.end() && (mine || it->second.view.expired()))
            wanted_.erase(it);
        if (completion)
            completion(image);
    });
}

void ZVImageDownloader::load(const std::string& url, Progress progress, Completion completion)
{
    if (auto hit = cachedImage(url)) {
        foundation::DispatchQueue::main()->async([completion, hit] {
            if (completion)
                completion(hit);
        });
        return;
    }
    if (!isWebURL(url)) {
        foundation::Log::write("Image downloader: not an http or https URL: " + url);
        foundation::DispatchQueue::main()->async([completion] {
            if (completion)
                completion(nullptr);
        });
        return;
    }
    waiting_[url].push_back({std::move(progress), std::move(completion)});
    if (fetches_.count(url))
        return;

    if (auto bytes = foundation::Files::readFile(diskCachePath(url))) {
        if (auto image = ui::Image::imageWithData(*bytes)) {
            memory_[url] = image;
            foundation::DispatchQueue::main()->async([this, url] { finish(url, nullptr); });
            fetches_[url] = nullptr;
            return;
        }
    }
    auto fetch = std::make_shared<Fetch>(*this, url);
    fetches_[url] = fetch;
    fetch->connection = net::URLConnection::start(url, fetch);
}

void ZVImageDownloader::finish(const std::string& url, const std::string* bytes)
{
    if (bytes) {
        if (auto image = ui::Image::imageWithData(*bytes)) {
            memory_[url] = image;
            foundation::Files::createDirectory(cacheDirectory());
            foundation::Files::writeFileAtomically(diskCachePath(url), *bytes);
        }
    }
    auto image = cachedImage(url);
    auto waiters = std::move(waiting_[url]);
    waiting_.erase(url);
    fetches_.erase(url);
    for (const auto& w : waiters)
        if (w.completion)
            w.completion(image);
}
