// The whole app, headless, driven by a script of one step per line.
//
//   zelvo-drive [--home DIR] [--keep-home] [--api http://HOST:PORT] [--screen 568|480] [--turn-gaps] [--draw] [SCRIPT]
//
// Without SCRIPT (or with "-") the steps come from standard input. The run
// stops at the first step that fails, telling its line and why on standard
// error, with exit status 1; 0 when every step held; 2 for a wrong command
// line or an unreadable script. `dump -` writes to standard output.
//
// The app runs on a manual clock: only `advance` and the waits move it;
// the waits also give real time to answers from the network.
// Its network counts as Wi-Fi until `set-network` (or $ZELVO_REACHABILITY)
// says otherwise. A home made here is removed at the end unless --keep-home.
// --turn-gaps writes, at the end, the longest time the main run loop went
// without starting a turn ("longest turn gap: N ms" on standard error): how
// long the app could not take input or draw. --draw lays out and draws the
// key window between turns, at most every 16 ms as the desktop window does,
// so that the gaps count drawing too.
#include "account/ZVAccountScreens.h"
#include "app/ZVAppDelegate.h"
#include "content/ZVContentScreens.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/InstanceLock.h"
#include "platform/foundation/Sandbox.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ReachabilityMonitor.h"
#include "platform/store/ObjectManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tools/drive/Script.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr int kStepFailed = 1;
constexpr int kUsage = 2;
// How long a network change may take to reach every observer.
constexpr double kNetworkChangeTimeout = 10;
// The desktop window's time between frames after a change.
constexpr std::chrono::milliseconds kFrameInterval{16};

void usage()
{
    std::fprintf(stderr, "usage: zelvo-drive [--home DIR] [--keep-home] [--api http://HOST:PORT] [--screen 568|480] "
                         "[--turn-gaps] [--draw] [SCRIPT]\n");
}

struct Options {
    std::optional<std::string> home;
    std::optional<std::string> api;
    std::optional<double> screenHeight;
    std::optional<std::string> script;
    bool keepHome = false;
    bool turnGaps = false;
    bool draw = false;
};

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--home" || arg == "--api" || arg == "--screen") {
            auto v = value();
            if (!v)
                return std::nullopt;
            if (arg == "--home")
                options.home = *v;
            else if (arg == "--api")
                options.api = *v;
            else if (*v == "568" || *v == "480")
                options.screenHeight = std::stod(*v);
            else
                return std::nullopt;
        } else if (arg == "--keep-home") {
            options.keepHome = true;
        } else if (arg == "--turn-gaps") {
            options.turnGaps = true;
        } else if (arg == "--draw") {
            options.draw = true;
        } else if (arg == "-h" || arg == "--help") {
            return std::nullopt;
        } else if ((arg.empty() || arg[0] != '-' || arg == "-") && !options.script) {
            options.script = arg;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// A fresh folder under $TMPDIR (or /tmp).
std::optional<std::string> makeTemporaryHome()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelvo-drive-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return std::nullopt;
    return pattern;
}

net::ReachabilityMonitor::Status networkStatus(const std::string& name)
{
    using Status = net::ReachabilityMonitor::Status;
    if (name == "wifi")
        return Status::ReachableViaWiFi;
    if (name == "cellular")
        return Status::ReachableViaWWAN;
    return Status::NotReachable;
}

ui::DriverResult setNetwork(const std::string& name)
{
    net::ReachabilityMonitor::setForcedStatus(networkStatus(name));
    bool announced = false;
    net::ReachabilityMonitor::reprobeAll([&announced] { announced = true; });
    if (!foundation::RunLoop::main().runUntil([&announced] { return announced; }, kNetworkChangeTimeout))
        return ui::DriverResult::failure("the network change was not announced in time");
    return ui::DriverResult::success();
}

// Until no transfer is under way and what the finished ones brought (which
// may start more, as rows fetch their pictures) has been handled.
ui::DriverResult waitForNetwork(ui::UIDriver& driver, double seconds)
{
    auto& loop = foundation::RunLoop::main();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        if (!driver.waitFor([] { return net::transfersInFlight() == 0; }, std::max(left, 0.0)))
            return ui::DriverResult::failure("transfers still under way after " + std::to_string(seconds) + " s");
        loop.runUntilIdle();
        ui::Window::layoutAllWindows();   // rows made now fetch their pictures
        if (net::transfersInFlight() == 0)
            return ui::DriverResult::success();
    }
}

ui::DriverResult perform(const drive::Step& step, ui::UIDriver& driver)
{
    using drive::Command;
    switch (step.command) {
    case Command::WaitText: return driver.waitForText(step.text, step.number);
    case Command::WaitNoText: return driver.waitForTextGone(step.text, step.number);
    case Command::ExpectText: return driver.expectText(step.text);
    case Command::ExpectNoText: return driver.expectNoText(step.text);
    case Command::TapText: return driver.tapText(step.text);
    case Command::TapLabel: return driver.tapLabel(step.text);
    case Command::TapTag: return driver.tapTag(static_cast<int>(step.number));
    case Command::Type: return driver.typeText(step.text);
    case Command::Clear: return driver.clear();
    case Command::Return: return driver.pressReturn();
    case Command::ScrollToText: return driver.scrollToText(step.text);
    case Command::Advance: return driver.advance(step.number);
    case Command::WaitNetwork: return waitForNetwork(driver, step.number);
    case Command::SetNetwork: return setNetwork(step.text);
    case Command::Screenshot: return driver.screenshot(step.text);
    case Command::Dump:
        if (step.text == "-") {
            std::cout << driver.dump() << std::flush;
            return ui::DriverResult::success();
        }
        return driver.dumpToFile(step.text);
    case Command::Quit: return ui::DriverResult::success();
    }
    return ui::DriverResult::failure("unknown step");
}

// Reads and runs the steps; answers the exit status.
int runScript(std::istream& in, ui::UIDriver& driver)
{
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        std::string error;
        auto step = drive::parseLine(line, lineNumber, &error);
        if (!step) {
            if (error.empty())
                continue;
            std::fprintf(stderr, "line %d: %s: %s\n", lineNumber, line.c_str(), error.c_str());
            return kStepFailed;
        }
        auto result = perform(*step, driver);
        if (!result) {
            std::fprintf(stderr, "line %d: %s: %s\n", lineNumber, step->source.c_str(), result.message.c_str());
            return kStepFailed;
        }
        if (step->command == drive::Command::Quit)
            break;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    auto& loop = foundation::RunLoop::main();   // this thread is the main thread
    loop.setClock(std::make_shared<foundation::ManualClock>());

    auto options = parseOptions(argc, argv);
    if (!options) {
        usage();
        return kUsage;
    }

    std::ifstream scriptFile;
    if (options->script && *options->script != "-") {
        scriptFile.open(*options->script);
        if (!scriptFile) {
            std::fprintf(stderr, "zelvo-drive: cannot read %s\n", options->script->c_str());
            return kUsage;
        }
    }
    std::istream& script = scriptFile.is_open() ? static_cast<std::istream&>(scriptFile) : std::cin;

    std::string home;
    bool removeHome = false;
    if (options->home) {
        home = *options->home;
    } else {
        auto made = makeTemporaryHome();
        if (!made) {
            std::fprintf(stderr, "zelvo-drive: cannot make a temporary home\n");
            return kUsage;
        }
        home = *made;
        removeHome = !options->keepHome;
    }
    // The app running on this home keeps it to itself.
    std::unique_ptr<foundation::InstanceLock> instance;
    if (foundation::InstanceLock::acquire(home, instance) == foundation::InstanceLock::Outcome::HeldElsewhere) {
        std::fprintf(stderr, "zelvo-drive: the app is already running on %s; not driving it\n", home.c_str());
        return 1;
    }
    setenv("ZELVO_HOME", home.c_str(), 1);
    foundation::Sandbox::setRoot(home);
    if (options->screenHeight)
        ui::Screen::main().setHeight(*options->screenHeight);
    // The network is up unless the environment or a step says otherwise, so
    // that runs do not depend on the machine's connection.
    if (!std::getenv("ZELVO_REACHABILITY"))
        net::ReachabilityMonitor::setForcedStatus(net::ReachabilityMonitor::Status::ReachableViaWiFi);

    // The longest gap between the starts of two turns of the main loop.
    using Steady = std::chrono::steady_clock;
    Steady::duration longestGap{};
    if (options->turnGaps || options->draw) {
        loop.setTurnObserver([&longestGap, draw = options->draw, last = std::optional<Steady::time_point>(),
                              lastFrame = Steady::time_point()]() mutable {
            const auto now = Steady::now();
            if (last)
                longestGap = std::max(longestGap, now - *last);
            last = now;
            if (draw && now - lastFrame >= kFrameInterval) {
                if (auto window = ui::Window::keyWindow()) {
                    ui::Window::layoutAllWindows();
                    ui::Renderer::renderShown(*window);
                }
                lastFrame = now;
            }
        });
    }

    int status = 0;
    {
        auto& application = ui::Application::shared();
        registerAccountScreens();
        registerContentScreens();
        auto delegate = ZVAppDelegate::create();
        delegate->setApiOverride(options->api);
        application.setDelegate(delegate);
        if (!delegate->didFinishLaunching(application, {})) {
            std::fprintf(stderr, "zelvo-drive: the app did not finish launching\n");
            status = kStepFailed;
        } else {
            loop.runUntilIdle();
            // Steps need a window even before the app shows one of its own.
            std::shared_ptr<ui::Window> fallback;
            if (!ui::Window::keyWindow()) {
                fallback = ui::Window::create(ui::Screen::main().bounds());
                fallback->makeKeyAndVisible();
            }
            ui::UIDriver driver;
            status = runScript(script, driver);
            delegate->willTerminate(application);
            loop.runUntilIdle();
        }
    }

    // The store takes its log back: the next start opens it without one to
    // read through first.
    store::ObjectManager::foldSharedStoreLog();

    if (options->turnGaps) {
        loop.setTurnObserver(nullptr);
        std::fprintf(stderr, "longest turn gap: %.1f ms\n",
                     std::chrono::duration<double, std::milli>(longestGap).count());
    }
    if (removeHome)
        foundation::Files::removeRecursively(home);
    else if (!options->home)
        std::fprintf(stderr, "zelvo-drive: kept the home %s\n", home.c_str());
    // Work on other threads (a task handing a notification over) may still
    // wait for the main thread: leave without tearing down the objects it
    // waits on. Everything the app keeps was written when it was saved.
    std::fflush(nullptr);
    std::_Exit(status);
}
