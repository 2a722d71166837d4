/*
 * Checks the app's audio-route layer against a real sound server. The fixture starts a private
 * server that has one silent speakers output. The test adds, removes and re-adds a null sink
 * described as a Bluetooth headset, and checks that AudioRoutes, the AirPlay detector, the route
 * button and a playing AudioPlayer follow each change. The server is driven by command (run) and
 * queried by listing (answer). Its changes arrive asynchronously, so every check waits with
 * runUntil. A second test clears the environment that locates a server and shows that, without
 * one, nothing is followed and no route is offered.
 */
#include "content/playback/AirPlayDetector.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioPlayer.h"
#include "platform/media/AudioRoutes.h"
#include "platform/media/VolumeView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "tests/support/PrivateDaemons.h"
#include "tests/support/SandboxFixture.h"
#include "tools/content-server/MediaGenerator.h"

#include <sstream>

namespace {

// Adds a silent output named headset whose properties call it Bluetooth; the test expects the
// routes to count it as wireless. Each load makes a new module with a new index.
constexpr const char* kHeadset = "load-module module-null-sink sink_name=headset "
                                 "sink_properties=\"device.description='Headset' device.bus=bluetooth\"";

// The index of the module that made the named output, from the server's
// module list; -1 when there is none.
int moduleOf(const std::string& modules, const std::string& sinkName)
{
    std::istringstream lines(modules);
    std::string line;
    int index = -1;
    // In the listing an "index: N" line comes before that module's arguments, so the last index
    // seen belongs to the first line naming the sink: "index: 7" followed by an argument line
    // holding sink_name=headset gives 7.
    while (std::getline(lines, line)) {
        if (auto at = line.find("index: "); at != std::string::npos)
            index = std::stoi(line.substr(at + 7));
        if (line.find("sink_name=" + sinkName) != std::string::npos)
            return index;
    }
    return -1;
}

} // namespace

// The desktop's routes come from its sound server: here a private
// PulseAudio of the test's own (PipeWire serves the same protocol), with
// silent outputs, one of them described as a Bluetooth headset. Skipped
// where PulseAudio is not installed or does not start.
class SoundServerRoutesTest : public testsupport::SandboxTest {
protected:
    // The private server starts with only the speakers output, so each test begins with exactly
    // one wired output.
    void SetUp() override
    {
        SandboxTest::SetUp();
        folder = scratchFolder("zv-sound");
        std::string why;
        server = testsupport::PrivateSoundServer::start(
            folder, "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
            &why);
        // Skipping in SetUp ends it here and skips the body, but TearDown still runs with no
        // window and no server.
        if (!server)
            GTEST_SKIP() << "needs a sound server of its own: " << why;
        window = ui::Window::create({0, 0, 320, 568});
        window->setRootViewController(ui::makeController<ui::ViewController>());
        window->makeKeyAndVisible();
    }

    // AudioRoutes and the audio output setting are shared by the whole process. They are reset
    // before the server is destroyed, so a later test neither follows a dead server nor plays to a
    // vanished sink.
    void TearDown() override
    {
        auto& routes = media::AudioRoutes::shared();
        routes.stopFollowingSoundServer();
        routes.chooseOutput(std::nullopt);
        media::AudioPlayer::setAudioOutput(std::nullopt);
        // An alert left open would show up in the next test's visibleAlerts.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismiss(false);
        window = nullptr;
        server = nullptr;
        SandboxTest::TearDown();
    }

    std::string folder;
    std::unique_ptr<testsupport::PrivateSoundServer> server;
    std::shared_ptr<ui::Window> window;
};

TEST_F(SoundServerRoutesTest, TheServersWirelessOutputsAreTheRoutesAndAChoiceMovesPlaybackThere)
{
    auto& routes = media::AudioRoutes::shared();
    ASSERT_TRUE(routes.followSoundServer());
    // Following is asynchronous: the outputs fill in on a later turn of the loop.
    ASSERT_TRUE(runUntil([&] { return routes.outputs().size() == 1; }));
    EXPECT_EQ(routes.outputs()[0].description, "Speakers");
    EXPECT_FALSE(routes.outputs()[0].wireless);
    EXPECT_FALSE(routes.wirelessRoutesAvailable()) << "a wired output is no route";

    auto detector = AirPlayDetector::defaultDetector();
    detector->startMonitoring(window);
    int changes = 0;
    auto token = foundation::NotificationCenter::defaultCenter().observe(
        kAirPlayAvailabilityChanged, [&](const foundation::Notification&) { ++changes; }, detector.get());
    auto routeView = ui::create<media::VolumeView>({240, 10, 25, 20});
    window->addSubview(routeView);
    // With only a wired output the route button is fully transparent; once the headset appears it
    // is fully opaque.
    EXPECT_EQ(routeView->routeButton()->alpha(), 0.0);

    // A Bluetooth headset comes, goes and comes back: the detector follows.
    ASSERT_TRUE(server->run(kHeadset));
    ASSERT_TRUE(runUntil([&] { return routes.wirelessRoutesAvailable(); }));
    EXPECT_EQ(routes.wirelessRouteName(), "Headset");
    EXPECT_TRUE(detector->isAirPlayAvailable());
    EXPECT_EQ(routeView->routeButton()->alpha(), 1.0);
    // The module index is assigned by the server, so it is read from the live listing before the
    // module is unloaded.
    const int index = moduleOf(server->answer("list-modules").value_or(""), "headset");
    ASSERT_GE(index, 0);
    ASSERT_TRUE(server->run("unload-module " + std::to_string(index)));
    ASSERT_TRUE(runUntil([&] { return !routes.wirelessRoutesAvailable(); }));
    EXPECT_FALSE(detector->isAirPlayAvailable());
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(server->run(kHeadset));
    ASSERT_TRUE(runUntil([&] { return routes.wirelessRoutesAvailable(); }));
    EXPECT_TRUE(detector->isAirPlayAvailable());
    EXPECT_EQ(changes, 2);

    // Music plays through the server, on its default output at first (the
    // server took the newcomer for its default: the speakers again).
    ASSERT_TRUE(server->run("set-default-sink speakers"));
    const std::string track = folder + "/tone.mp3";
    // A 20-second tone, long enough to still be playing when the output is switched and again when
    // the headset goes.
    ASSERT_EQ(contentserver::MediaGenerator::runProgram({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                         "sine=frequency=440:duration=20", "-ac", "1", "-ar",
                                                         "16000", "-c:a", "libmp3lame", "-b:a", "16k", track}),
              0);
    // Playback goes to the sound server instead of the null output, so the stream appears in
    // list-sink-inputs.
    media::AudioPlayer::setAudioOutput(std::string("pulse"));
    auto player = media::AudioPlayer::withContentsOfFile(track, nullptr, "Warm $Up");
    ASSERT_TRUE(player);
    player->play();
    // Polls the stream listing for up to 10 seconds until a stream sits on the named sink, matched
    // as the listing prints it, in angle brackets.
    auto playsOn = [&](const std::string& sink) {
        return runUntil([&] { return server->answer("list-sink-inputs").value_or("").find("<" + sink + ">") != std::string::npos; },
                        10);
    };
    EXPECT_TRUE(playsOn("speakers")) << server->answer("list-sink-inputs").value_or("(no answer)");
    // The server names the stream after the app and the track, not the file.
    std::string inputs;
    EXPECT_TRUE(runUntil(
        [&] {
            inputs = server->answer("list-sink-inputs").value_or("");
            return inputs.find("media.name = \"Warm $Up - Zelvo\"") != std::string::npos;
        },
        10))
        << inputs;
    EXPECT_NE(inputs.find("application.name = \"Zelvo\""), std::string::npos) << inputs;

    // The route button opens the list of outputs; the headset is chosen.
    ui::UIDriver driver(window);
    // The button's action is sent directly; it opens the route list as an alert.
    routeView->routeButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title().value_or(""), media::VolumeView::kRouteListTitle);
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < alerts[0]->numberOfButtons(); ++i)
        titles.push_back(alerts[0]->buttonTitleAtIndex(i));
    // The current choice comes first with the chosen mark, then each server output, then Cancel.
    EXPECT_EQ(titles, (std::vector<std::string>{std::string(media::VolumeView::kChosenMark) + "This Computer",
                                                "Speakers", "Headset", "Cancel"}));
    ASSERT_TRUE(driver.tapText("Headset"));
    // The clock is advanced so the alert's dismissal and the route change run before the checks.
    advance(1);
    runUntilIdle();
    // The choice is stored as the sink name, and the player's device becomes that sink on the
    // pulse output.
    EXPECT_EQ(routes.chosenOutput(), "headset");
    EXPECT_EQ(media::AudioPlayer::audioDevice(), "pulse/headset");
    EXPECT_TRUE(playsOn("headset")) << "the playing music moved";

    // The headset goes: playback falls back to the server's default output.
    ASSERT_TRUE(server->run("unload-module " + std::to_string(moduleOf(server->answer("list-modules").value_or(""), "headset"))));
    ASSERT_TRUE(runUntil([&] { return !routes.wirelessRoutesAvailable(); }));
    EXPECT_FALSE(routes.chosenOutput());
    EXPECT_FALSE(media::AudioPlayer::audioDevice());
    EXPECT_TRUE(playsOn("speakers"));
}

// With no sound server there are no outputs to follow and no route.
TEST(SoundServerRoutesWithoutServer, NoServerNoRoute)
{
    // A PulseAudio client looks for its server through PULSE_SERVER and XDG_RUNTIME_DIR. With the
    // first unset and the second an empty folder, no address can be found. Both values are saved,
    // because the environment is shared with every later test.
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    const std::string empty = testsupport::makeTempDir("zv-nosound");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = runtime ? runtime : "";
    ::unsetenv("PULSE_SERVER");
    ::setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
    EXPECT_FALSE(media::soundServerAddress());
    EXPECT_FALSE(media::AudioRoutes::shared().followSoundServer());
    EXPECT_FALSE(media::AudioRoutes::shared().wirelessRoutesAvailable());
    // Each variable is put back only if it had a value; XDG_RUNTIME_DIR is unset again when it had
    // none.
    if (old)
        ::setenv("PULSE_SERVER", saved.c_str(), 1);
    if (runtime)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    testsupport::removeTree(empty);
}
