// How long "Start Class" on a synced class takes to the first decoded audio
// of its first track, against libmpv opening the same file on its own, in
// the same run, interleaved, each the median of 20 runs.
//
//   media_bench [RUNS]
//
// The class is synced for real from the sample content server on loopback
// into a temporary sandbox; the player plays through the null audio output.
// "First decoded audio" is the engine's first playback start of the file
// (its first audio decoded and ready to be played out), seen on the main
// thread for the app and on the calling thread for the bare engine.
#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVNotifications.h"
#include "app/ZVRootViewController.h"
#include "app/api/Track.h"
#include "app/api/ZVAPIMapper.h"
#include "app/api/ZVClass.h"
#include "app/services/OXConfigService.h"
#include "content/ZVClassViewController.h"
#include "content/ZVContentScreens.h"
#include "content/playback/ZVAudioPlayerViewController.h"
#include "content/sync/ZVClassSync.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/AudioPlayer.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "tools/content-server/ContentServer.h"

#include <mpv/client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// libmpv on its own: a core set up as the app's audio player sets its own
// (nothing of the user's, no scripts, audio only, the null output), the file
// loaded and played, until its first playback start. What the app adds on
// top is what the ratio shows.
double bareOpen(const std::string& path)
{
    const auto start = Clock::now();
    mpv_handle* handle = mpv_create();
    if (!handle)
        return -1;
    for (const char* option :
         {"config=no", "load-scripts=no", "osc=no", "ytdl=no", "input-default-bindings=no", "input-vo-keyboard=no",
          "terminal=no", "load-stats-overlay=no", "load-osd-console=no", "load-auto-profiles=no", "vid=no", "sid=no",
          "audio-display=no", "idle=yes", "keep-open=yes", "ao=null"}) {
        const std::string text = option;
        const auto equals = text.find('=');
        mpv_set_option_string(handle, text.substr(0, equals).c_str(), text.substr(equals + 1).c_str());
    }
    if (mpv_initialize(handle) < 0) {
        mpv_terminate_destroy(handle);
        return -1;
    }
    const char* load[] = {"loadfile", path.c_str(), nullptr};
    mpv_command(handle, load);
    double elapsed = -1;
    for (;;) {
        mpv_event* event = mpv_wait_event(handle, 10);
        if (event->event_id == MPV_EVENT_PLAYBACK_RESTART) {
            elapsed = millisecondsSince(start);
            break;
        }
        if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_END_FILE
            || event->event_id == MPV_EVENT_SHUTDOWN)
            break;
    }
    mpv_terminate_destroy(handle);
    return elapsed;
}

int fail(const char* why)
{
    std::fprintf(stderr, "media_bench: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    auto& loop = foundation::RunLoop::main();
    loop.adoptCurrentThreadAsMain();
    foundation::Log::setEchoToStderr(false);
    media::AudioPlayer::setAudioOutput(std::string("null"));

    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-media-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return fail("no temporary folder");
    const std::string root = pattern;
    setenv("ZELVO_HOME", root.c_str(), 1);
    foundation::Sandbox::setRoot(root);
    foundation::Sandbox::ensureFolders();

    contentserver::ServerSettings settings;
    settings.mediaDir = std::filesystem::temp_directory_path() / "zelvo-media-bench-media";
    settings.catalog.classes = 2;
    settings.catalog.sequences = 1;
    settings.catalog.exercises = 1;
    settings.catalog.photos = 1;
    settings.catalog.tracks = 3;
    contentserver::ContentServer server(settings);
    if (!server.start())
        return fail("the sample content server did not start");

    // The app as it runs signed in against the sample platform.
    registerContentScreens();
    auto model = std::make_shared<OXConfigModel>();
    model->shouldUseSSL = false;
    model->apiHost = server.baseURL().substr(std::string("http://").size());
    OXConfigService::shared().setModel(model);
    foundation::Keychain::set(kTokenKeychainItem, server.issueTokenFor(settings.demoEmail));
    auto window = ui::Window::create({0, 0, 320, 568});
    auto relay = ui::makeController<ZVRootViewController>();   // relays the downloads, as in the app
    window->setRootViewController(ui::makeController<ui::ViewController>());
    window->makeKeyAndVisible();

    bool fetched = false;
    ZVAppDelegate::getApiMapper()->loadClassesForType(
        foundation::Value(std::string()), [&](const foundation::Dictionary&) { fetched = true; },
        [&](const auto&...) {});
    if (!loop.runUntil([&] { return fetched; }, 30))
        return fail("the class list did not arrive");
    auto classes = ZVClass::where("gfClass == 1").value_or(std::vector<std::shared_ptr<ZVClass>>{});
    if (classes.empty())
        return fail("no class");
    auto cls = classes.front();

    // Synced for real.
    if (!ZVClassSync::start(cls))
        return fail("the sync did not start");
    if (!loop.runUntil([&] { return !ZVClassSync::running(int(*cls->classId())) && net::transfersInFlight() == 0; }, 120)
        || !cls->downloaded().value_or(false))
        return fail("the class did not sync");
    const std::string firstTrack = PVAudioPlayerViewController::trackPath(cls->tracks().front());

    auto screen = ui::makeController<ZVClassViewController>();
    screen->setSelectedClass(cls);
    screen->setup();
    auto button = ui::Button::create();
    auto player = ZVAudioPlayerViewController::shared();
    if (!player)
        return fail("no music player");

    // Between runs the previous player is dropped and the machine left to
    // settle (an engine is torn down on a thread of its own), as it is for
    // the bare engine, which is torn down after its measure.
    auto settle = [&] { loop.runUntil([] { return false; }, 0.05); };
    auto startClass = [&]() -> double {
        player->dropPlaylist();
        settle();
        const auto start = Clock::now();
        screen->startClass(*button);
        auto audio = player->player();
        if (!audio)
            return -1;
        if (!loop.runUntil([&] { return audio->hasDecodedAudio(); }, 10))
            return -1;
        return millisecondsSince(start);
    };

    // One of each to warm up (libraries, the file in the page cache).
    startClass();
    bareOpen(firstTrack);
    std::vector<double> app, bare;
    for (int i = 0; i < runs; ++i) {
        const double a = startClass();
        settle();
        const double b = bareOpen(firstTrack);
        if (a < 0 || b < 0)
            return fail("a run did not reach decoded audio");
        app.push_back(a);
        bare.push_back(b);
    }
    player->dropPlaylist();
    loop.runUntilIdle();

    const double appMedian = median(app);
    const double bareMedian = median(bare);
    std::printf("Start Class to first decoded audio: median %.1f ms over %d runs (min %.1f, max %.1f)\n", appMedian,
                runs, *std::min_element(app.begin(), app.end()), *std::max_element(app.begin(), app.end()));
    std::printf("bare libmpv open to first decoded audio: median %.1f ms over %d runs (min %.1f, max %.1f)\n",
                bareMedian, runs, *std::min_element(bare.begin(), bare.end()),
                *std::max_element(bare.begin(), bare.end()));
    std::printf("ratio %.2fx (aim: at most 100 ms and 1.2x)\n", appMedian / bareMedian);

    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::fflush(nullptr);
    std::_Exit(0);
}
