/*
 * Tests the remote command center and the media-key handler against a Receiver that records
 * delivered subtypes. For each test the fixture installs the Receiver and turns on remote-control
 * events; on teardown it resets the media keys before turning events off. Commands sent directly
 * are delivered at once, posted ones only when the main loop runs, and none while events are off
 * or after the receiver resigns. Key presses are driven as down and up steps, with time passing
 * between them.
 */
#include "platform/media/RemoteControl.h"
#include "platform/ui/Application.h"
#include "tests/support/SandboxFixture.h"

#include <thread>
#include <vector>

using media::RemoteControlSubtype;
using Subtypes = std::vector<RemoteControlSubtype>;

namespace {
struct Receiver : media::RemoteControlReceiver {
    void remoteControlReceivedWithEvent(const media::RemoteControlEvent& event) override
    {
        received.push_back(event.subtype);
    }
    Subtypes received;
};
} // namespace

class RemoteControlTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        receiver = std::make_shared<Receiver>();
        media::RemoteCommandCenter::shared().setReceiver(receiver);
        ui::Application::shared().beginReceivingRemoteControlEvents();
    }
    void TearDown() override
    {
        media::MediaKeys::shared().reset();
        ui::Application::shared().endReceivingRemoteControlEvents();
        media::RemoteCommandCenter::shared().setReceiver({});
        SandboxTest::TearDown();
    }
    std::shared_ptr<Receiver> receiver;
};

TEST_F(RemoteControlTest, CommandsReachTheReceiverOnlyWhileTheAppAskedForThem)
{
    auto& center = media::RemoteCommandCenter::shared();
    // send returns whether the command was delivered: true here, and false once the application
    // stops receiving.
    EXPECT_TRUE(center.send(RemoteControlSubtype::NextTrack));
    ui::Application::shared().endReceivingRemoteControlEvents();
    EXPECT_FALSE(center.send(RemoteControlSubtype::Play));
    ui::Application::shared().beginReceivingRemoteControlEvents();

    // From another thread (the bus): delivered on the main thread later.
    std::thread([&] { center.post(RemoteControlSubtype::TogglePlayPause); }).join();
    EXPECT_EQ(receiver->received, Subtypes{RemoteControlSubtype::NextTrack});
    runUntilIdle();
    EXPECT_EQ(receiver->received, (Subtypes{RemoteControlSubtype::NextTrack, RemoteControlSubtype::TogglePlayPause}));

    // Once the receiver resigns, send is refused even though events are still on.
    center.resignReceiver(receiver.get());
    EXPECT_FALSE(center.send(RemoteControlSubtype::Play));
    receiver.reset();
}

TEST_F(RemoteControlTest, MediaKeysPressAndHold)
{
    auto& keys = media::MediaKeys::shared();
    struct Step {
        const char* key;
        bool down;
        double after;   // seconds held before the next step
    };
    // Next and Previous held briefly (0.1 and 0.3 s) change the track, while held 0.5 s or more
    // they seek, with Begin at the hold and End at release; a repeated key-down while held adds
    // nothing. Fast forward and rewind seek for however long they are held. A stray key-up
    // delivers nothing but is still accepted.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Subtypes expected;
    } cases[] = {
        {"play toggles", {{"AudioPlay", true, 0}, {"AudioPlay", false, 0}}, {RemoteControlSubtype::TogglePlayPause}},
        {"pause toggles", {{"AudioPause", true, 0}, {"AudioPause", false, 0}}, {RemoteControlSubtype::TogglePlayPause}},
        {"stop", {{"AudioStop", true, 0}, {"AudioStop", false, 0}}, {RemoteControlSubtype::Stop}},
        {"a short next", {{"AudioNext", true, 0.3}, {"AudioNext", false, 0}}, {RemoteControlSubtype::NextTrack}},
        {"a short previous", {{"AudioPrev", true, 0.1}, {"AudioPrev", false, 0}}, {RemoteControlSubtype::PreviousTrack}},
        {"next held seeks forward",
         {{"AudioNext", true, 0.5}, {"AudioNext", true, 2.0}, {"AudioNext", false, 0}},
         {RemoteControlSubtype::BeginSeekingForward, RemoteControlSubtype::EndSeekingForward}},
        {"previous held seeks back",
         {{"AudioPrev", true, 1.0}, {"AudioPrev", false, 0}},
         {RemoteControlSubtype::BeginSeekingBackward, RemoteControlSubtype::EndSeekingBackward}},
        {"fast forward while down",
         {{"AudioFastForward", true, 0.1}, {"AudioFastForward", false, 0}},
         {RemoteControlSubtype::BeginSeekingForward, RemoteControlSubtype::EndSeekingForward}},
        {"rewind while down",
         {{"AudioRewind", true, 3}, {"AudioRewind", false, 0}},
         {RemoteControlSubtype::BeginSeekingBackward, RemoteControlSubtype::EndSeekingBackward}},
        {"a key up without its down", {{"AudioNext", false, 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        receiver->received.clear();
        for (const auto& step : c.steps) {
            // keyDown and keyUp return whether the key is a media key, so every step here expects
            // true.
            EXPECT_TRUE(step.down ? keys.keyDown(step.key) : keys.keyUp(step.key));
            advance(step.after);
        }
        EXPECT_EQ(receiver->received, c.expected);
    }
    EXPECT_FALSE(keys.keyDown("Space")) << "not a media key";
}

TEST_F(RemoteControlTest, AHeldKeyLetGoWhenTheWindowLosesTheKeyboardEndsItsSeek)
{
    auto& keys = media::MediaKeys::shared();
    keys.keyDown("AudioNext");
    advance(0.6);
    // Resetting while AudioNext has been held 0.6 s ends the seek it began; the key-up that
    // follows adds no further event.
    keys.reset();
    EXPECT_EQ(receiver->received,
              (Subtypes{RemoteControlSubtype::BeginSeekingForward, RemoteControlSubtype::EndSeekingForward}));
    keys.keyUp("AudioNext");
    EXPECT_EQ(receiver->received.size(), 2u);
}
