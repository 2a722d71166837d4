// The sync of one class through the real engine and store, against the
// same files fetched one by one with libcurl's easy interface, in one run.
//
// The class: 10 sequences x 8 exercises x 3 photos (the sample server's
// PNGs) and 12 tracks of 1 MB each, served by the sample content server on
// loopback. The app's side signs in, fetches the catalog into the store and
// runs `ZVClassSync` as "Sync Class" does (one file at a time, temporary
// files renamed into place, the files flushed before the batched commits
// that record them, the end step); the floor downloads the same URLs one
// easy handle after another with the same guarantees (temporary names,
// renamed whole, one flush at the end).
//
//   build/bin/sync_bench [rounds]      (a Release build; default 9 rounds)
//
// Prints the median of each and the median of the rounds' ratios.
#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVUtility.h"
#include "app/api/Asset.h"
#include "app/api/ClassSequence.h"
#include "app/api/Exercise.h"
#include "app/api/Track.h"
#include "app/api/ZVAPIMapper.h"
#include "app/api/ZVClass.h"
#include "app/services/OXConfigService.h"
#include "content/sync/ZVClassSync.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/ReachabilityMonitor.h"
#include "tools/content-server/ContentServer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTrackBytes = 1000000;

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file)
{
    return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
}

// The floor, with the guarantees the sync gives: each URL into a temporary
// file beside its target with a fresh easy handle, renamed into place once
// whole, and one flush of the file system at the end.
bool fetchAll(const std::vector<std::string>& urls, const std::string& folder)
{
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string target = folder + "/" + std::to_string(i);
        const std::string temporary = folder + "/." + std::to_string(i) + ".part";
        std::FILE* file = std::fopen(temporary.c_str(), "wb");
        if (!file)
            return false;
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, urls[i].c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, file);
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        const CURLcode code = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        if (std::fclose(file) != 0 || code != CURLE_OK || std::rename(temporary.c_str(), target.c_str()) != 0)
            return false;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::syncfs(fd) == 0;
    ::close(fd);
    return flushed;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-sync-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const std::string root = pattern;
    foundation::Sandbox::setRoot(root);
    foundation::Sandbox::ensureFolders();
    foundation::Log::setEchoToStderr(false);
    auto& loop = foundation::RunLoop::main();
    loop.adoptCurrentThreadAsMain();
    net::ReachabilityMonitor::setForcedStatus(net::ReachabilityMonitor::Status::ReachableViaWiFi);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    contentserver::ServerSettings settings;
    settings.port = 0;
    settings.catalog.classes = 1;
    settings.catalog.sequences = 10;
    settings.catalog.exercises = 8;
    settings.catalog.photos = 3;
    settings.catalog.tracks = 12;
    settings.mediaDir = root + "/media";
    contentserver::ContentServer server(settings);
    if (!server.start()) {
        std::fprintf(stderr, "sync_bench: the sample server did not start\n");
        return 1;
    }

    // The app's side: configuration, a signed-in token, the catalog stored.
    auto model = std::make_shared<OXConfigModel>();
    model->shouldUseSSL = false;
    model->apiHost = server.baseURL().substr(std::string("http://").size());
    OXConfigService::shared().setModel(model);
    foundation::Keychain::set(ZVAPIMapper::kTokenKeychainItem, server.issueTokenFor(settings.demoEmail));
    auto mapper = ZVAppDelegate::getApiMapper();
    bool fetched = false, fetchedOk = false;
    mapper->loadClassesForType(
        foundation::Value(std::string()), [&](const foundation::Dictionary&) { fetched = fetchedOk = true; },
        [&](const auto&...) { fetched = true; });
    if (!loop.runUntil([&] { return fetched; }, 60) || !fetchedOk) {
        std::fprintf(stderr, "sync_bench: the class list did not arrive\n");
        return 1;
    }
    auto classes = ZVClass::all().value_or(ZVClass::Objects{});
    if (classes.empty())
        return 1;
    auto cls = classes.front();

    // Tracks of 1 MB each; every URL of the class, in queue order.
    std::vector<std::string> urls;
    for (const auto& sequence : cls->sequences())
        for (const auto& exercise : sequence->exercises())
            for (const auto& photo : exercise->photos())
                urls.push_back(photo->assetUrl().value_or(""));
    int n = 0;
    for (const auto& track : cls->tracks()) {
        const std::string url = server.baseURL() + "/media/bytes/" + std::to_string(kTrackBytes) + ".bin?track="
                                + std::to_string(n++);
        track->audio()->setAssetUrl(url);
        urls.push_back(url);
    }
    cls->save();
    // Every picture made once before timing.
    if (!fetchAll(urls, root + "/warm")) {
        std::fprintf(stderr, "sync_bench: the server did not serve every file\n");
        return 1;
    }

    // Interleaved rounds: each round times the sync, then the floor, so a
    // busy moment of the machine weighs on both; the ratio reported is the
    // median of the rounds' ratios.
    std::vector<double> app, floor, ratios;
    for (int run = 0; run < runs; ++run) {
        cls->setDownloaded(false);
        cls->save();
        auto start = std::chrono::steady_clock::now();
        if (!ZVClassSync::start(cls)) {
            std::fprintf(stderr, "sync_bench: the sync did not start\n");
            return 1;
        }
        const int id = static_cast<int>(*cls->classId());
        if (!loop.runUntil([&] { return !ZVClassSync::running(id); }, 300) || !cls->downloaded().value_or(false)) {
            std::fprintf(stderr, "sync_bench: the sync did not end whole\n");
            return 1;
        }
        app.push_back(seconds(start));

        start = std::chrono::steady_clock::now();
        if (!fetchAll(urls, root + "/floor"))
            return 1;
        floor.push_back(seconds(start));
        ratios.push_back(app.back() / floor.back());
    }

    const double a = median(app), f = median(floor);
    std::printf("files: %zu (%zu photos, %zu tracks of %d bytes)\n", urls.size(),
                urls.size() - cls->tracks().size(), cls->tracks().size(), kTrackBytes);
    std::printf("class sync (engine + store):  %.3f s  (median of %d)\n", a, runs);
    std::printf("libcurl easy, one by one, renamed whole, one flush: %.3f s  (median of %d)\n", f, runs);
    std::printf("ratio: %.2f  (median of the rounds' ratios; aim: at most 1.15)\n", median(ratios));
    server.stop();
    std::filesystem::remove_all(root);
    return 0;
}
