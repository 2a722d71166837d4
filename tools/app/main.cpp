// The app as people run it: in a desktop window when a display exists,
// else headless with the same run loop.
//
//   zelvo [--home DIR] [--bundle DIR] [--screen 568|480] [--api URL] [--exit-after SECONDS]
//         [--on-screen-keyboard]
//
// The physical keyboard types: no on-screen keyboard shows unless
// --on-screen-keyboard asks for the phone's.
#include "account/ZVAccountScreens.h"
#include "app/ZVAppDelegate.h"
#include "content/ZVContentScreens.h"
#include "platform/foundation/InstanceLock.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/media/AudioRoutes.h"
#include "platform/media/MprisAdapter.h"
#include "platform/media/RemoteControl.h"
#include "platform/store/ObjectManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/host/SdlHost.h"
#include "platform/ui/host/SleepWatcher.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void usage()
{
    std::fprintf(stderr, "usage: zelvo [--home DIR] [--bundle DIR] [--screen 568|480] [--api URL] [--exit-after SECONDS]"
                         " [--on-screen-keyboard]\n");
}

// Ends the app's loop: the run loop's, or the window's when one is open.
void stopApp()
{
    foundation::RunLoop::main().stop();
    ui::SdlHost::requestStop();
}

// Ctrl-C and SIGTERM end the run loop from a thread of their own, so the
// signal handler itself does nothing unsafe.
void stopOnSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        sigwait(&set, &sig);
        stopApp();
    }).detach();
}

// Launches the app and runs it until it stops: in a window when a display
// exists, else headless. Answers the exit status.
int runApp(const std::shared_ptr<ZVAppDelegate>& delegate)
{
    auto& application = ui::Application::shared();
    if (!ui::SdlHost::displayAvailable()) {
        std::fprintf(stderr, "zelvo: no display (DISPLAY and WAYLAND_DISPLAY are unset): running without a window\n");
        return application.run(delegate);
    }
    application.setDelegate(delegate);
    if (!delegate->didFinishLaunching(application, {}))
        return 1;
    // The host shows whichever window is key, as the app makes its own.
    int status = ui::SdlHost::run(nullptr, ui::Screen::main().scale(), "Zelvo");
    if (status != ui::SdlHost::kNoDisplay)
        return status;
    std::fprintf(stderr, "zelvo: running without a window\n");
    foundation::RunLoop::main().run();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    foundation::RunLoop::main();   // this thread is the main thread
    stopOnSignals();

    std::optional<std::string> api;
    double exitAfter = -1;
    bool onScreenKeyboard = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--home")
            setenv("ZELVO_HOME", value().c_str(), 1);
        else if (arg == "--bundle")
            setenv("ZELVO_BUNDLE", value().c_str(), 1);
        else if (arg == "--screen") {
            std::string h = value();
            if (h != "568" && h != "480") {
                usage();
                return 2;
            }
            ui::Screen::main().setHeight(std::stod(h));
        } else if (arg == "--api")
            api = value();
        else if (arg == "--exit-after")
            exitAfter = std::atof(value().c_str());
        else if (arg == "--on-screen-keyboard")
            onScreenKeyboard = true;
        else {
            usage();
            return 2;
        }
    }
    // One app per home: a second start brings the first one's window
    // forward and leaves everything as it is.
    const std::string home = foundation::Sandbox::root();
    std::unique_ptr<foundation::InstanceLock> instance;
    std::string why;
    switch (foundation::InstanceLock::acquire(home, instance, &why)) {
    case foundation::InstanceLock::Outcome::Taken:
        instance->listen([] {
            DIAG_NOTE("A second start on this home asked the app to come forward");
            ui::SdlHost::raiseWindow();
        });
        break;
    case foundation::InstanceLock::Outcome::HeldElsewhere:
        if (foundation::InstanceLock::askToComeForward(home)) {
            std::fprintf(stderr, "zelvo: the app is already running on %s; its window was brought forward\n",
                         home.c_str());
            return 0;
        }
        std::fprintf(stderr, "zelvo: the app is already running on %s\n", home.c_str());
        return 1;
    case foundation::InstanceLock::Outcome::Failed:
        std::fprintf(stderr, "zelvo: cannot tell whether the app already runs on %s (%s)\n", home.c_str(),
                     why.c_str());
        break;
    }
    foundation::Sandbox::ensureFolders();
    // The sign-in token in the desktop's keyring where one runs, else in
    // the sandbox's keychain file.
    foundation::Keychain::useKeyring();
    ui::Keyboard::shared().setOnScreen(onScreenKeyboard);

    registerAccountScreens();
    registerContentScreens();
    // The desktop's media keys and its sound panels (MPRIS, when a session
    // bus exists) show the music and drive the music player.
    ui::SdlHost::setMediaKeyHandler([](const std::string& key, bool pressed) {
        pressed ? media::MediaKeys::shared().keyDown(key) : media::MediaKeys::shared().keyUp(key);
    });
    static const auto mpris = media::MprisAdapter::startOnSessionBus();
    // The sound server's wireless outputs are the routes the players offer.
    media::AudioRoutes::shared().followSoundServer();
    // Waking from sleep counts as coming back to the app (the window's
    // restore from minimised or hidden does too, in the host).
    static const auto sleepWatcher = ui::SleepWatcher::start([] { ui::Application::shared().resumeFromSleep(); });
    auto delegate = ZVAppDelegate::create();
    delegate->setApiOverride(api);
    if (exitAfter >= 0)
        foundation::performAfterDelay(exitAfter, [] { stopApp(); });

    const int status = runApp(delegate);
    // Quit from the window, a signal or --exit-after: what the app keeps in
    // memory (queued analytics events) is written out.
    delegate->willTerminate(ui::Application::shared());
    // The store takes its log back: the next start opens it without one to
    // read through first.
    store::ObjectManager::foldSharedStoreLog();
    // Work on other threads (a task handing a notification over) may still
    // wait for the main thread: leave without tearing down the objects it
    // waits on. Everything the app keeps was written when it was saved.
    std::fflush(nullptr);
    std::_Exit(status);
}
