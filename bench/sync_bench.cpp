// The download engine's speed against the sample content server on loopback,
// with the app's own settings (one download at a time, real files in a
// temporary sandbox).
//
//   BM_OneFile/N    one body of N MiB, from queuing to complete(YES)
//   BM_ManyFiles/N  N photo-sized files (40 kB) one after another, as a class
//                   sync queues its photos: the cost per file (request,
//                   temporary file, flush to disk, rename) shows here
#include "content/sync/KDBlobDownloadManager.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "tools/content-server/ContentServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct World {
    World()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-sync-bench-XXXXXX").string();
        root = mkdtemp(pattern.data()) ? pattern : std::string("/tmp/zelvo-sync-bench");
        foundation::Sandbox::setRoot(root);
        foundation::Log::setEchoToStderr(false);
        foundation::RunLoop::main().adoptCurrentThreadAsMain();
        contentserver::ServerSettings settings;
        settings.mediaDir = root + "/media";
        server = std::make_unique<contentserver::ContentServer>(settings);
        ok = server->start();
        manager = KDBlobDownloadManager::create();
        manager->setMaxConcurrentDownloads(1);
    }
    ~World()
    {
        server->stop();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Queues every URL, starts the batch and runs the loop until all ended.
    bool download(const std::vector<std::string>& urls)
    {
        const std::string folder = foundation::Files::documentsPath() + "/Downloads/Release_1/Photos";
        std::size_t left = urls.size();
        bool allWhole = true;
        for (std::size_t i = 0; i < urls.size(); ++i)
            manager->startDownloadWithURL(urls[i], folder, "file" + std::to_string(i), nullptr, 1, {}, {}, {},
                                          [&](bool success, const std::optional<std::string>&) {
                                              allWhole = allWhole && success;
                                              --left;
                                          });
        manager->start();
        return foundation::RunLoop::main().runUntil([&] { return left == 0; }, 300) && allWhole;
    }

    std::string url(std::size_t bytes) const
    {
        return server->baseURL() + "/media/bytes/" + std::to_string(bytes) + ".bin";
    }

    std::string root;
    std::unique_ptr<contentserver::ContentServer> server;
    std::shared_ptr<KDBlobDownloadManager> manager;
    bool ok = false;
};

void BM_OneFile(benchmark::State& state)
{
    World world;
    if (!world.ok) {
        state.SkipWithError("the content server did not start");
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1048576;
    for (auto _ : state) {
        if (!world.download({world.url(bytes)})) {
            state.SkipWithError("a download failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_OneFile)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManyFiles(benchmark::State& state)
{
    World world;
    if (!world.ok) {
        state.SkipWithError("the content server did not start");
        return;
    }
    const std::vector<std::string> urls(static_cast<std::size_t>(state.range(0)), world.url(40000));
    for (auto _ : state) {
        if (!world.download(urls)) {
            state.SkipWithError("a download failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ManyFiles)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
