/*
 * Checks a UI test driver against a fixture screen in a 320 by 568 window. It covers which text
 * counts as shown, tapping by text, accessibility label or tag, typing into the first responder,
 * text dumps that mask secure fields, PNG screenshots, waiting on the run-loop clock, and
 * scrolling scroll views and tables to find text. A second fixture runs the driver's command-line
 * program on script files and checks its exit status and the error line it writes. Every driver
 * call is judged through the ok flag and message of its result.
 */
#include "platform/ui/UIDriver.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/Files.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed unchanged to the spawned drive program.
extern char** environ;

namespace {

using ui::Rect;
using ui::UIDriver;

// Attaches a labelled view to the parent and returns it, so callers can chain a visibility setter
// such as setHidden or setAlpha.
std::shared_ptr<ui::Label> addLabel(const std::shared_ptr<ui::View>& parent, const std::string& text, Rect frame)
{
    auto label = ui::create<ui::Label>(frame);
    label->setText(text);
    parent->addSubview(label);
    return label;
}

// A nullopt background leaves the view clear, which the visibility cases use to tell a see-through
// cover from an opaque one.
std::shared_ptr<ui::View> addPlainView(const std::shared_ptr<ui::View>& parent, Rect frame, std::optional<ui::Color> background)
{
    auto view = ui::create<ui::View>(frame);
    view->setBackgroundColor(background);
    parent->addSubview(view);
    return view;
}

using testsupport::readFile;

// A small screen: a status label, a button that changes it, a name field
// whose Return greets, a secure field, and labels that are there but not
// visible for each reason the driver knows.
class UIDriverTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // The keyboard is a shared object, so it is reset both here and in TearDown; otherwise one
        // test's first responder or typed text could reach the next.
        ui::Keyboard::shared().reset();
        window = ui::Window::create({0, 0, 320, 568});
        window->makeKeyAndVisible();
        // Everything else goes into this white view, one level below the window, and the dump
        // test's indentation relies on that depth.
        screen = addPlainView(window, window->bounds(), ui::Color::white());

        status = addLabel(screen, "Ready", {20, 20, 280, 30});
        button = ui::Button::create(ui::ButtonType::System, {20, 60, 120, 40});
        button->setTitle("Go");
        button->setTag(7);
        button->setAccessibilityLabel("go-button");
        // Each tap bumps taps and changes the status text, so tests can count taps and also see
        // them through expectText("Gone").
        button->addTarget(ui::ControlEvent::TouchUpInside, [this](ui::Control&) {
            ++taps;
            status->setText("Gone");
        });
        screen->addSubview(button);

        name = ui::create<ui::TextField>({20, 110, 280, 30});
        name->setPlaceholder("Name");
        // Runs when Return ends editing and greets with whatever the field holds at that moment.
        name->addTarget(ui::ControlEvent::EditingDidEndOnExit,
                        [this](ui::Control&) { status->setText("Hello, " + name->text()); });
        screen->addSubview(name);

        secret = ui::create<ui::TextField>({20, 150, 280, 30});
        secret->setSecureTextEntry(true);
        // Secure text must never surface through expectText or dump, and the tests check for this
        // value.
        secret->setText("hunter2");
        screen->addSubview(secret);

        // Under an opaque view, under one that only looks opaque, and so on.
        addLabel(screen, "Covered", {20, 190, 280, 20});
        // Each cover starts 5 points above and 10 to the left of its label and is larger, so it
        // spans the label entirely: label x 20 to 300, y 190 to 210, cover x 10 to 310, y 185 to
        // 215. Only the covers' colour, alpha or opaque flag differ.
        addPlainView(screen, {10, 185, 300, 30}, ui::Color::white());
        addLabel(screen, "Under glass", {20, 220, 280, 20});
        // White at half alpha: the label still counts as visible through it.
        addPlainView(screen, {10, 215, 300, 30}, ui::Color::white(1, 0.5));
        addLabel(screen, "Under a faded view", {20, 250, 280, 20});
        addPlainView(screen, {10, 245, 300, 30}, ui::Color::white())->setAlpha(0.5);
        addLabel(screen, "Behind a drawn view", {20, 540, 280, 20});
        // No background colour, yet flagged opaque. The label at y 540 still lies inside the
        // 568-point window, so this flag alone is what hides it.
        addPlainView(screen, {10, 535, 300, 30}, std::nullopt)->setOpaque(true);
        addLabel(screen, "Hidden", {20, 280, 280, 20})->setHidden(true);
        // Alpha 0.005 counts as invisible, unlike the 0.5 cover above.
        addLabel(screen, "Faded", {20, 300, 280, 20})->setAlpha(0.005);
        // y 600 lies below the window's 568-point height.
        addLabel(screen, "Off screen", {20, 600, 280, 20});
        auto clipper = addPlainView(screen, {20, 320, 100, 20}, std::nullopt);
        clipper->setClipsToBounds(true);
        // The label starts at y 30 inside a clipping view only 20 points tall, so none of it falls
        // within the clipper's bounds.
        addLabel(clipper, "Clipped away", {0, 30, 100, 20});
        auto hiddenParent = addPlainView(screen, {20, 320, 280, 20}, std::nullopt);
        // The hidden ancestor hides its label even though the label itself is not hidden.
        hiddenParent->setHidden(true);
        addLabel(hiddenParent, "In a hidden view", {0, 0, 100, 20});
        runUntilIdle();
    }

    void TearDown() override
    {
        ui::Keyboard::shared().reset();
        // Releases the fixture's window before the base fixture tears down.
        window.reset();
        SandboxTest::TearDown();
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::View> screen;
    std::shared_ptr<ui::Label> status;
    std::shared_ptr<ui::Button> button;
    std::shared_ptr<ui::TextField> name;
    std::shared_ptr<ui::TextField> secret;
    // Counts Go-button actions; tests compare it before and after failed taps to show the button
    // was not touched.
    int taps = 0;
    UIDriver driver;
};

TEST_F(UIDriverTest, OnlyVisibleTextCounts)
{
    struct Case {
        const char* text;
        bool visible;
    };
    // Each text is checked both ways. "Read" is only a prefix of the shown "Ready", so its false
    // entry shows matching is on whole text, not substrings.
    const Case cases[] = {
        {"Ready", true},           {"Go", true},          {"Name", true},            {"Under glass", true},
        {"Under a faded view", true}, {"Covered", false}, {"Hidden", false},         {"Faded", false},
        {"Off screen", false},     {"Clipped away", false}, {"In a hidden view", false}, {"hunter2", false},
        {"Behind a drawn view", false}, {"Read", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(driver.expectText(c.text).ok, c.visible);
        EXPECT_EQ(driver.expectNoText(c.text).ok, !c.visible);
    }
    // A failing expectText names the missing text and also lists texts that are shown, such as
    // "Ready".
    auto missing = driver.expectText("Covered");
    EXPECT_NE(missing.message.find("\"Covered\" is not shown"), std::string::npos) << missing.message;
    EXPECT_NE(missing.message.find("\"Ready\""), std::string::npos) << missing.message;
}

TEST_F(UIDriverTest, TapsTheOneControlShowingTheText)
{
    // The title label and the button both show "Go": they are one target.
    auto result = driver.tapText("Go");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(driver.expectText("Gone").ok);

    // The same button, reached by accessibility label and then by tag 7; each call taps once, so
    // taps climbs from 1 to 3.
    EXPECT_TRUE(driver.tapLabel("go-button").ok);
    EXPECT_TRUE(driver.tapTag(7).ok);
    EXPECT_EQ(taps, 3);

    // A label stands for the view whose tap recogniser sees the tap.
    auto banner = addPlainView(screen, {20, 460, 280, 40}, std::nullopt);
    addLabel(banner, "Tap to continue", {10, 10, 200, 20});
    int recognized = 0;
    banner->addGestureRecognizer(ui::TapGestureRecognizer::create([&](ui::TapGestureRecognizer&) { ++recognized; }));
    result = driver.tapText("Tap to continue");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(recognized, 1);

    struct Case {
        const char* text;
        const char* why;
    };
    // twin and other share a title at different places, so "Twice" matches two views that take
    // touches and the tap is refused as ambiguous.
    auto twin = ui::Button::create(ui::ButtonType::System, {160, 60, 120, 40});
    twin->setTitle("Twice");
    screen->addSubview(twin);
    auto other = ui::Button::create(ui::ButtonType::System, {160, 400, 120, 40});
    other->setTitle("Twice");
    screen->addSubview(other);
    // A clear view that takes touches lies over this button: a tap would
    // never reach it.
    auto shielded = ui::Button::create(ui::ButtonType::System, {20, 400, 120, 40});
    shielded->setTitle("Shielded");
    screen->addSubview(shielded);
    // This clear view at (0,390,150,60) spans the shielded button's whole frame (20,400,120,40),
    // and being added later it lies on top.
    addPlainView(screen, {0, 390, 150, 60}, std::nullopt);
    // Messages are matched as substrings, so each entry holds only the telling part of what the
    // driver reports.
    const Case failures[] = {
        {"Gone", "takes touches"},   // a label on a plain view
        {"Missing", "no visible view showing \"Missing\""},
        {"Covered", "no visible view showing"},
        {"Twice", "2 views showing \"Twice\" take touches"},
        {"Shielded", "takes touches"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.text);
        auto failed = driver.tapText(c.text);
        EXPECT_FALSE(failed.ok);
        EXPECT_NE(failed.message.find(c.why), std::string::npos) << failed.message;
    }
    // Still the 3 from above: no failing tap reached the Go button.
    EXPECT_EQ(taps, 3);
}

TEST_F(UIDriverTest, TypesIntoTheFirstResponderAndReturns)
{
    // Typing needs a first responder, and none exists until a field is tapped.
    EXPECT_FALSE(driver.typeText("x").ok);   // nothing edits yet
    ASSERT_TRUE(driver.tapText("Name").ok);  // the placeholder stands for the field
    ASSERT_TRUE(name->isFirstResponder());

    ASSERT_TRUE(driver.typeText("Ada Lovelace").ok);
    EXPECT_EQ(name->text(), "Ada Lovelace");
    // clear empties the first responder's text whatever the caret position, as the second round
    // with the caret at 1 shows.
    ASSERT_TRUE(driver.clear().ok);
    EXPECT_EQ(name->text(), "");
    name->setText("Ada");
    name->setCaretPosition(1);   // clearing does not depend on where the caret is
    ASSERT_TRUE(driver.clear().ok);
    EXPECT_EQ(name->text(), "");

    ASSERT_TRUE(driver.typeText("Ada").ok);
    // Return triggers the greeting, and the field stops being first responder, so a second Return
    // has nothing to act on and fails.
    ASSERT_TRUE(driver.pressReturn().ok);
    EXPECT_TRUE(driver.expectText("Hello, Ada").ok);
    EXPECT_FALSE(name->isFirstResponder());
    EXPECT_FALSE(driver.pressReturn().ok);

    // A new line in typed text is the Return key.
    ASSERT_TRUE(driver.tapText("Ada").ok);
    ASSERT_TRUE(driver.typeText(" B\n").ok);
    EXPECT_TRUE(driver.expectText("Hello, Ada B").ok);
}

TEST_F(UIDriverTest, DumpListsVisibleViewsAndMasksSecureText)
{
    std::string dump = driver.dump();
    EXPECT_EQ(dump.find("hunter2"), std::string::npos) << dump;
    // Seven bullets for the seven characters of the secure text. A line reads: type, frame in
    // parentheses, then the quoted text.
    EXPECT_NE(dump.find("TextField (20,150,280,30) \"\u2022\u2022\u2022\u2022\u2022\u2022\u2022\""), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("Label (20,20,280,30) \"Ready\"\n"), std::string::npos) << dump;
    // Tag and accessibility label follow the text when they are set.
    EXPECT_NE(dump.find("Button (20,60,120,40) \"Go\" tag=7 label=\"go-button\"\n"), std::string::npos) << dump;
    for (const char* absent : {"Covered", "Hidden", "Faded", "Off screen", "Clipped away"})
        EXPECT_EQ(dump.find(absent), std::string::npos) << absent << "\n" << dump;
    // One view a line, children indented under their parents.
    EXPECT_EQ(dump.rfind("Window (0,0,320,568)\n", 0), 0u) << dump;
    // The status label sits two levels below the window (window, screen, label) and is indented by
    // four spaces.
    EXPECT_NE(dump.find("\n    Label (20,20,280,30)"), std::string::npos) << dump;

    // While it is edited, too.
    ASSERT_TRUE(secret->becomeFirstResponder());
    // The secure field is now first responder; the typed "!" stays masked too, and expectText
    // cannot find the field's full text.
    ASSERT_TRUE(driver.typeText("!").ok);
    dump = driver.dump();
    EXPECT_EQ(dump.find("hunter2"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("!"), std::string::npos) << dump;
    EXPECT_NE(dump.find("TextField (20,150,280,30) \"\u2022"), std::string::npos) << dump;
    EXPECT_FALSE(driver.expectText(secret->text()).ok);
}

TEST_F(UIDriverTest, ScreenshotIsTheWindowAtScaleTwo)
{
    const std::string path = root() + "/shot.png";
    ASSERT_TRUE(driver.screenshot(path).ok);
    std::string png = readFile(path);
    // 24 bytes cover the 8-byte PNG signature, the IHDR length and type, and the width and height
    // read below.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Reads a big-endian 32-bit value, the byte order PNG uses for its header fields.
    auto word = [&](std::size_t at) {
        return (unsigned(static_cast<unsigned char>(png[at])) << 24) | (unsigned(static_cast<unsigned char>(png[at + 1])) << 16) |
               (unsigned(static_cast<unsigned char>(png[at + 2])) << 8) | unsigned(static_cast<unsigned char>(png[at + 3]));
    };
    // IHDR width at byte 16 and height at byte 20: 320 by 568 points at scale two give 640 by 1136
    // pixels.
    EXPECT_EQ(word(16), 640u);
    EXPECT_EQ(word(20), 1136u);
    // A path through folders that do not exist makes the screenshot fail.
    EXPECT_FALSE(driver.screenshot(root() + "/no/such/folder/shot.png").ok);
}

TEST_F(UIDriverTest, WaitsOnTheManualClockAndForWorkFromOtherThreads)
{
    foundation::performAfterDelay(0.4, [this] { status->setText("Later"); });
    const double start = foundation::RunLoop::main().now();
    auto result = driver.waitForText("Later", 2);
    ASSERT_TRUE(result.ok) << result.message;
    const double waited = foundation::RunLoop::main().now() - start;
    // waitForText moves the clock in kWaitStep steps and stops at the first check where the text
    // shows. It is never earlier than 0.4 s and at most one step later, with 1e-9 to absorb
    // rounding.
    EXPECT_GE(waited, 0.4 - 1e-9);
    EXPECT_LE(waited, 0.4 + UIDriver::kWaitStep + 1e-9);

    // An answer from another thread arrives in real time, the clock aside.
    std::thread worker([this] {
        foundation::RunLoop::main().post([this] { status->setText("From afar"); });
    });
    result = driver.waitForText("From afar", 5);
    worker.join();
    EXPECT_TRUE(result.ok) << result.message;

    // From 1.0, steps of 0.05 never add up to exactly 1.2: the wait still ends.
    clock()->setNow(1.0);
    result = driver.waitForText("Never", 0.2);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("\"Never\" did not show within 0.2 s"), std::string::npos) << result.message;
    EXPECT_NEAR(foundation::RunLoop::main().now(), 1.2, 1e-9);

    // advance moves the clock 2.5 s on from 1.2, reaching 3.7.
    ASSERT_TRUE(driver.advance(2.5).ok);
    EXPECT_NEAR(foundation::RunLoop::main().now(), 3.7, 1e-9);
}

// A hundred rows, made only as they come into sight.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Every section reports 100 rows, numbered 0 to 99, so "Row 100" never exists.
    int numberOfRowsInSection(ui::TableView&, int) override { return 100; }
    // Builds a fresh cell each time the table asks, with the row number in its text label.
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) override
    {
        auto cell = ui::TableViewCell::create();
        cell->textLabel()->setText("Row " + std::to_string(path.row));
        return cell;
    }
    // Records each selection, so the test can check that tapping a row's label selected that row
    // and no other.
    void didSelectRow(ui::TableView&, const ui::IndexPath& path) override { selected.push_back(path.row); }
    std::vector<int> selected;
};

TEST_F(UIDriverTest, ScrollsToTextInScrollViewsAndTables)
{
    auto scroll = ui::create<ui::ScrollView>({0, 360, 160, 170});
    // Content 2000 tall in a 170-point view: the label at y 1500 lies well outside the visible
    // part until scrolled.
    scroll->setContentSize({160, 2000});
    screen->addSubview(scroll);
    addLabel(scroll, "Deep down", {10, 1500, 140, 20});

    auto table = ui::TableView::create({160, 360, 160, 170});
    auto rows = std::make_shared<Rows>();
    table->setDataSource(rows);
    table->setDelegate(rows);
    screen->addSubview(table);
    runUntilIdle();

    EXPECT_FALSE(driver.expectText("Deep down").ok);
    auto result = driver.scrollToText("Deep down");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(driver.expectText("Deep down").ok);

    EXPECT_FALSE(driver.expectText("Row 80").ok);
    result = driver.scrollToText("Row 80");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(driver.expectText("Row 80").ok);
    // The row's label stands for its row.
    result = driver.tapText("Row 80");
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(rows->selected, std::vector<int>{80});

    const auto offset = table->contentOffset();
    // After scrolling without finding "Row 100", the driver reports failure and puts the table
    // back at the offset it had before.
    result = driver.scrollToText("Row 100");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("even after scrolling"), std::string::npos) << result.message;
    EXPECT_EQ(table->contentOffset(), offset);
}

// ---- the zelvo-drive program ----

struct DriveRun {
    // -1 stands for a spawn that failed or a child that did not exit normally; otherwise it holds
    // the child's exit code.
    int status = -1;
    std::string errors;
};

class DriveProgramTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        char self[4096];
        // Finds this test binary's path through the Linux /proc link; readlink writes no
        // terminator, so the string is built from the returned length.
        ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(length, 0);
        std::string path(self, static_cast<std::size_t>(length));
        // The drive program is looked for in the same folder, and the tests skip rather than fail
        // when it is missing or not executable.
        program = path.substr(0, path.rfind('/')) + "/zelvo-drive";
        if (access(program.c_str(), X_OK) != 0)
            GTEST_SKIP() << "zelvo-drive is not built next to this test (" << program << ")";
    }

    // Writes the script to a file, sends the child's stderr to a sandbox file and its stdout to
    // /dev/null, and passes a sandbox home folder. It then waits for exit and returns the exit
    // code with whatever was written to stderr.
    DriveRun drive(const std::string& script)
    {
        const std::string scriptPath = root() + "/script.txt";
        const std::string errorsPath = root() + "/errors.txt";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the child reads it.
        std::ofstream(scriptPath) << script;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 is opened with truncation, so each run's errors replace those of the
        // previous run.
        posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const std::string home = root() + "/home";
        std::vector<std::string> args = {program, "--home", home, scriptPath};
        std::vector<char*> argv;
        // argv needs writable char pointers; data() on each string in args gives them, and args
        // outlives the spawn.
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        DriveRun run;
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // Only a normal exit yields a code; death by signal leaves -1.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        run.errors = readFile(errorsPath);
        return run;
    }

    std::string program;
};

TEST_F(DriveProgramTest, AnswersZeroWhenEveryStepHolds)
{
    const std::string shot = root() + "/shot.png";
    const std::string dump = root() + "/dump.txt";
    // Comment and blank lines are skipped, backslash escapes put quotes inside a quoted argument,
    // and arguments may be bare or quoted. quit ends the run, so the failing last step is never
    // reached and the status stays 0.
    DriveRun run = drive("# a comment, then a blank line\n"
                    "\n"
                    "expect-no-text \"Nothing \\\"here\\\"\"\n"
                    "advance 0.5\n"
                    "set-network none\n"
                    "set-network cellular\n"
                    "screenshot " + shot + "\n"
                    "dump \"" + dump + "\"\n"
                    "quit\n"
                    "expect-text \"never reached\"\n");
    EXPECT_EQ(run.status, 0) << run.errors;
    // Compares only the first 4 bytes of the PNG signature.
    EXPECT_EQ(readFile(shot).substr(0, 4), "\x89PNG");
    EXPECT_EQ(readFile(dump).rfind("Window (0,0,320,568)", 0), 0u);
}

TEST_F(DriveProgramTest, StopsAtTheFirstFailingStepWithItsLine)
{
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"advance 1\n\nexpect-text \"Absent\"\nquit\n", "line 3: expect-text \"Absent\": \"Absent\" is not shown"},
        {"# fine\ntap-text \"unclosed\n", "line 2: tap-text \"unclosed: unclosed quote"},
        {"advance soon\n", "line 1: advance soon: \"soon\" is not a number of seconds"},
        {"fly away\n", "line 1: fly away: unknown step \"fly\""},
        {"set-network dialup\n", "line 1: set-network dialup: expects wifi, cellular or none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        DriveRun run = drive(c.script);
        // Any failing step makes the program exit with 1.
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << run.errors;
    }
}

} // namespace
