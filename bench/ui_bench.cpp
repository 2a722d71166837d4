// The toolkit's speed on the app's own screens, and the app's start.
//
//   BM_RenderWelcome          a full-window render of the welcome page at scale 2
//   BM_RenderReleases         the same of the releases screen with 24 classes,
//                             their artwork loaded (signed in against the
//                             sample server, in process)
//   BM_StartToWelcome         zelvo-drive started until the welcome page takes
//                             taps ("Sign In" on show), then quitting, in a
//                             home kept from run to run: a returning user
//                             whose session ended, with a few classes synced
//                             (their rows and files) from an earlier sign-in
//   BM_TextFloor              text_floor: a program that loads the system's
//                             font configuration and draws one line of text
//                             with pango and cairo (the floor of a start)
//   BM_StartAgainstFloor      the two in turns; its counter cpu_ratio is the
//                             median of the rounds' CPU-time ratios
//
// The starts are whole processes, timed from spawn to exit; the counter
// cpu_ms is the process's own CPU time (user + system). The app decides on
// its splash 0.1 s after launch, and the driver lets real time pass with its
// clock, so the wall time of a start holds that wait; its CPU time does not.
#include "account/ZVAccountScreens.h"
#include "app/ZVAppDelegate.h"
#include "content/ZVContentScreens.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tools/content-server/ContentServer.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string gBinDir;
std::string gRoot;
std::unique_ptr<contentserver::ContentServer> gServer;
std::shared_ptr<ZVAppDelegate> gDelegate;
bool gSignedIn = false;

void require(const ui::DriverResult& result, const char* step)
{
    if (!result) {
        std::fprintf(stderr, "ui_bench: %s: %s\n", step, result.message.c_str());
        std::exit(1);
    }
}

// The app in this process, on the welcome page.
void launch()
{
    gRoot = (std::filesystem::temp_directory_path() / "zelvo-ui-bench").string();
    std::filesystem::remove_all(gRoot);
    std::filesystem::create_directories(gRoot);
    setenv("ZELVO_HOME", gRoot.c_str(), 1);
    foundation::Sandbox::setRoot(gRoot);
    foundation::Log::setEchoToStderr(false);
    auto& loop = foundation::RunLoop::main();
    loop.setClock(std::make_shared<foundation::ManualClock>());
    net::ReachabilityMonitor::setForcedStatus(net::ReachabilityMonitor::Status::ReachableViaWiFi);

    contentserver::ServerSettings settings;
    settings.port = 0;
    settings.catalog.classes = 24;
    settings.mediaDir = gRoot + "/media";
    gServer = std::make_unique<contentserver::ContentServer>(settings);
    if (!gServer->start()) {
        std::fprintf(stderr, "ui_bench: the sample server did not start\n");
        std::exit(1);
    }

    auto& application = ui::Application::shared();
    registerAccountScreens();
    registerContentScreens();
    gDelegate = ZVAppDelegate::create();
    gDelegate->setApiOverride(gServer->baseURL());
    application.setDelegate(gDelegate);
    if (!gDelegate->didFinishLaunching(application, {})) {
        std::fprintf(stderr, "ui_bench: the app did not finish launching\n");
        std::exit(1);
    }
    loop.runUntilIdle();
    ui::UIDriver driver;
    require(driver.waitForText("Sign In", 10), "welcome page");
}

void signIn()
{
    if (gSignedIn)
        return;
    ui::UIDriver driver;
    require(driver.tapText("Sign In"), "open sign-in");
    require(driver.advance(1), "advance");
    require(driver.tapLabel("Email"), "email field");
    require(driver.typeText("demo@zelvo.test"), "type e-mail");
    require(driver.pressReturn(), "return");
    require(driver.typeText("zelvo-demo"), "type password");
    require(driver.pressReturn(), "return");
    require(driver.tapText("Sign In"), "sign in");
    require(driver.waitForText("Group Fitness", 60), "releases screen");
    require(driver.waitForTextGone("Loading", 60), "lists loaded");
    // Until the rows' pictures are in.
    auto& loop = foundation::RunLoop::main();
    for (int round = 0; round < 100; ++round) {
        driver.waitFor([] { return net::transfersInFlight() == 0; }, 60);
        loop.runUntilIdle();
        ui::Window::layoutAllWindows();
        if (net::transfersInFlight() == 0)
            break;
    }
    require(driver.advance(1), "advance");
    gSignedIn = true;
}

void renderKeyWindow(benchmark::State& state)
{
    auto window = ui::Window::keyWindow();
    if (!window) {
        state.SkipWithError("no key window");
        return;
    }
    ui::Window::layoutAllWindows();
    for (auto _ : state) {
        auto image = ui::Renderer::renderToARGB(*window, 2);
        benchmark::DoNotOptimize(image);
    }
}

void BM_RenderWelcome(benchmark::State& state)
{
    if (gSignedIn) {
        state.SkipWithError("the welcome page is gone (run this one first)");
        return;
    }
    renderKeyWindow(state);
}

void BM_RenderReleases(benchmark::State& state)
{
    signIn();
    renderKeyWindow(state);
}

// Spawns the driver with the arguments and waits for it; the seconds it took
// (and the CPU seconds it used).
double runProcess(const std::vector<std::string>& args, double* cpuSeconds = nullptr)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    if (cpuSeconds) {
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        *cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void timeProcess(benchmark::State& state, const std::vector<std::string>& args)
{
    double cpu = 0;
    for (auto _ : state) {
        double used = 0;
        double seconds = runProcess(args, &used);
        if (seconds < 0) {
            state.SkipWithError("cannot start zelvo-drive");
            return;
        }
        cpu += used;
        state.SetIterationTime(seconds);
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

// Runs a drive script against the sample server in the home; false when a
// step failed.
bool drive(const std::string& home, const std::string& url, const std::string& steps)
{
    const std::string script = gRoot + "/steps.drive";
    std::ofstream(script) << steps;
    int status = 0;
    pid_t pid = 0;
    std::vector<std::string> args{gBinDir + "/zelvo-drive", "--home", home, "--api", url, script};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A returning user's home: signed in once, with every class of a small
// catalog synced (rows and files), then the session ended as an expired
// token ends it, so the next start shows the welcome page over a home that
// still holds the synced classes.
std::string syncedHome()
{
    const std::string home = gRoot + "/returning-home";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);

    contentserver::ServerSettings settings;
    settings.port = 0;
    settings.catalog.classes = 3;
    settings.catalog.tracks = 2;
    settings.mediaDir = gRoot + "/synced-media";
    contentserver::ContentServer server(settings);
    if (!server.start()) {
        std::fprintf(stderr, "ui_bench: the sample server for the synced home did not start\n");
        std::exit(1);
    }
    std::string steps = "wait-text \"Sign In\" 10\ntap-text \"Sign In\"\nadvance 1\ntap-label \"Email\"\n"
                        "type \"demo@zelvo.test\"\nreturn\ntype \"zelvo-demo\"\nreturn\ntap-text \"Sign In\"\n"
                        "wait-text \"Group Fitness\" 60\nwait-no-text \"Loading\" 60\nwait-network 60\nadvance 1\n"
                        "tap-text \"Got It\"\nadvance 0.5\ntap-text \"Got It\"\nadvance 0.5\n";
    bool firstClass = true;
    int synced = 0;
    for (const auto& cls : *server.catalogJson().array()) {
        const auto* name = cls.find("name");
        const auto* list = cls.find("gf_class");
        if (!name || !name->isString() || !list)
            continue;
        steps += std::string("tap-text \"") + (list->intValue() ? "Group Fitness" : "Personal Training") + "\"\n";
        steps += "advance 1\nwait-network 60\nadvance 1\n";
        steps += "scroll-to-text \"" + *name->string() + "\"\ntap-text \"" + *name->string() + "\"\n";
        steps += "advance 1\nwait-network 60\nadvance 1\n";
        if (firstClass)
            steps += "tap-text \"Got It\"\nadvance 0.5\ntap-text \"Got It\"\nadvance 0.5\ntap-text \"Got It\"\nadvance 0.5\n";
        firstClass = false;
        steps += "tap-text \"Sync Class\"\nadvance 0.5\nwait-text \"Start Class\" 120\nadvance 1\ntap-label \"Back\"\nadvance 1\n";
        ++synced;
    }
    steps += "quit\n";
    if (synced == 0 || !drive(home, server.baseURL(), steps)) {
        std::fprintf(stderr, "ui_bench: syncing classes into the returning home failed (%s)\n",
                     (gRoot + "/steps.drive").c_str());
        std::exit(1);
    }
    server.stop();
    // The session ends as an expired token ends it; the synced classes stay.
    std::filesystem::remove(home + "/Library/Keychain/keychain.json");
    return home;
}

// The driver's arguments for a start until the welcome page takes taps, in
// the returning user's home (made once).
std::vector<std::string> startToWelcome()
{
    static const std::string home = syncedHome();
    const std::string script = gRoot + "/welcome.drive";
    std::ofstream(script) << "wait-text \"Sign In\" 10\nquit\n";
    std::vector<std::string> args{gBinDir + "/zelvo-drive", "--home", home, script};
    runProcess(args);   // the first start after the sign-out settles the home
    return args;
}

std::vector<std::string> textFloor() { return {gBinDir + "/text_floor"}; }

void BM_StartToWelcome(benchmark::State& state) { timeProcess(state, startToWelcome()); }

void BM_TextFloor(benchmark::State& state) { timeProcess(state, textFloor()); }

// The two in turns, so that both see the same machine. The counter
// `cpu_ratio` is the median of the rounds' CPU time of the start to the
// welcome page over that of the text floor: the aim's figure, since the wall
// time of a start holds the app's 0.1 s wait before its splash decision.
void BM_StartAgainstFloor(benchmark::State& state)
{
    const std::vector<std::string> start = startToWelcome();
    const std::vector<std::string> floor = textFloor();
    std::vector<double> ratios;
    bool startFirst = true;
    for (auto _ : state) {
        double startCpu = 0, floorCpu = 0, startSeconds = 0, floorSeconds = 0;
        if (startFirst) {
            startSeconds = runProcess(start, &startCpu);
            floorSeconds = runProcess(floor, &floorCpu);
        } else {
            floorSeconds = runProcess(floor, &floorCpu);
            startSeconds = runProcess(start, &startCpu);
        }
        startFirst = !startFirst;
        if (startSeconds < 0 || floorSeconds < 0 || floorCpu <= 0) {
            state.SkipWithError("cannot start zelvo-drive or text_floor");
            return;
        }
        ratios.push_back(startCpu / floorCpu);
        state.SetIterationTime(startSeconds + floorSeconds);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    state.counters["cpu_ratio"] = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
}

} // namespace

BENCHMARK(BM_RenderWelcome)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RenderReleases)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StartToWelcome)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_TextFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
BENCHMARK(BM_StartAgainstFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(21);

int main(int argc, char** argv)
{
    gBinDir = std::filesystem::path(argv[0]).parent_path().string();
    if (gBinDir.empty())
        gBinDir = ".";
    foundation::RunLoop::main();   // this thread is the main thread
    launch();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);   // as the driver: other threads may still wait on the main one
}
