#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {

class Window;

// Shows a window tree on the desktop in an SDL2 window and turns the mouse
// and the keyboard into touches and typing:
//   - left button down, drag, up: a touch began, moved, ended (in points);
//   - the wheel scrolls the scroll view under the pointer;
//   - typed text goes to the first responder's insertText, Backspace to
//     deleteBackward, Return to pressReturn; Tab and Shift+Tab move between
//     fields (Keyboard::tab);
//   - the window minimised or hidden sends the application to the
//     background, restored or shown again brings it back.
// The loop sleeps until the next event, the main run loop's next timer or
// the next frame due, whichever comes first; work posted to the main run
// loop from other threads wakes it (an SDL user event).
// The desktop window opens at 320 x screen height points, each point
// $ZELVO_WINDOW_SCALE window units, else as many as suit the display: about
// 1.5 on an ordinary one, more on a dense one, less where the window would
// not fit the display's usable area (chooseWindowScale). The user may resize
// it: the tree keeps its proportions, drawn as large as fits, centred between
// black bars, and the mouse is mapped back to points. While the tree's window
// is shown turned (Window::setShownTurned) the desktop window takes the
// landscape proportions at the same size a point, shows the turned picture
// and maps the mouse back into the tree. The tree is rendered at
// the pixels it is shown at (at `scale` while the window has no size) and
// redrawn after input or run loop work, and at 30 frames a second while
// animations run.
//
// `run` runs the main run loop itself (the host's loop takes its place) until
// the desktop window is closed or `requestStop` is called. Main thread only,
// except `requestStop`.
class SdlHost {
public:
    // What `run` answers when no display can be opened.
    static constexpr int kNoDisplay = 3;

    // Shows `window`, or the key window of the moment when it is null.
    // Answers 0 once closed or stopped, kNoDisplay (with a message on
    // standard error) when SDL finds no display.
    static int run(std::shared_ptr<Window> window, double scale = 2, const std::string& title = "");

    // Ends `run` soon; safe from any thread and from signal-watching threads.
    static void requestStop();

    // Brings the desktop window forward: shown, restored from minimised and
    // raised above the others, the keyboard asked for. Main thread; answers
    // false while no window is shown.
    static bool raiseWindow();

    // Whether the environment names a display (DISPLAY or WAYLAND_DISPLAY).
    static bool displayAvailable();

    // The keyboard's media keys, pressed (true) and let go (false), by name:
    // "AudioPlay", "AudioStop", "AudioNext", "AudioPrev", "AudioFastForward",
    // "AudioRewind". Repeats of a held key are not passed on; keys held when
    // the window loses the keyboard are let go. Unset: ignored.
    using MediaKeyHandler = std::function<void(const std::string& key, bool pressed)>;
    static void setMediaKeyHandler(MediaKeyHandler handler);
};

} // namespace ui
