#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/ui/host/SdlHost.h"
#include "tests/support/SandboxFixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the app heard about its life, in order.
class RecordingDelegate : public ui::ApplicationDelegate {
public:
    bool didFinishLaunching(ui::Application&, const foundation::Dictionary&) override { return true; }
    void willResignActive(ui::Application&) override { heard.push_back("willResignActive"); }
    void didEnterBackground(ui::Application&) override { heard.push_back("didEnterBackground"); }
    void willEnterForeground(ui::Application&) override { heard.push_back("willEnterForeground"); }
    void didBecomeActive(ui::Application&) override { heard.push_back("didBecomeActive"); }
    std::vector<std::string> heard;
};

// The window for people, on SDL's offscreen driver (asked for by name), so
// it runs without a display; drawn by SDL's software renderer, without the
// system's EGL (slow to load, and it leaves allocations behind).
class SdlHostTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        for (const auto& [name, value] : kEnvironment) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name, value, 1);
        }
        delegate = std::make_shared<RecordingDelegate>();
        ui::Application::shared().setDelegate(delegate);
        window = ui::Window::create({0, 0, 320, 480});
    }
    void TearDown() override
    {
        ui::Application::shared().setDelegate(nullptr);
        ui::Application::shared().enterForeground();
        for (const auto& [name, old] : saved_) {
            if (old)
                setenv(name, old->c_str(), 1);
            else
                unsetenv(name);
        }
        SandboxTest::TearDown();
    }

    // Runs the host until it stops; skips the test when SDL has no offscreen driver.
    void runHost()
    {
        if (ui::SdlHost::run(window, 1, "test") == ui::SdlHost::kNoDisplay)
            GTEST_SKIP() << "SDL's offscreen video driver is not available";
    }

    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<ui::Window> window;

private:
    static constexpr std::pair<const char*, const char*> kEnvironment[] = {
        {"SDL_VIDEODRIVER", "offscreen"},
        {"SDL_RENDER_DRIVER", "software"},
        {"SDL_VIDEO_EGL_DRIVER", "/nonexistent/libEGL.so"},
    };
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

void pushWindowEvent(Uint8 what)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    SDL_PushEvent(&event);
}

TEST_F(SdlHostTest, RestoringAMinimisedOrHiddenWindowBringsTheAppToTheForegroundOnce)
{
    foundation::RunLoop::main().post([] {
        pushWindowEvent(SDL_WINDOWEVENT_RESTORED);   // from maximised: not a return
        pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
        pushWindowEvent(SDL_WINDOWEVENT_HIDDEN);
        pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
        pushWindowEvent(SDL_WINDOWEVENT_SHOWN);
        pushWindowEvent(SDL_WINDOWEVENT_HIDDEN);
        pushWindowEvent(SDL_WINDOWEVENT_SHOWN);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    runHost();
    const std::vector<std::string> expected{"willResignActive",    "didEnterBackground", "willEnterForeground",
                                            "didBecomeActive",     "willResignActive",   "didEnterBackground",
                                            "willEnterForeground", "didBecomeActive"};
    EXPECT_EQ(delegate->heard, expected);
}

TEST_F(SdlHostTest, WorkPostedFromAnotherThreadWakesTheWaitingWindow)
{
    // Nothing else happens: without a wake-up the window would wait for
    // an event for ever.
    bool ran = false;
    std::thread poster;
    foundation::RunLoop::main().post([&] {
        poster = std::thread([&] {
            foundation::RunLoop::main().post([&] {
                ran = true;
                ui::SdlHost::requestStop();
            });
        });
    });
    runHost();
    if (poster.joinable())
        poster.join();
    EXPECT_TRUE(ran);
}

} // namespace
