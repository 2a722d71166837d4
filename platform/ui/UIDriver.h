#pragma once

#include "platform/ui/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class View;
class Window;

// The outcome of one driver step: whether it held and, when not, why.
struct DriverResult {
    bool ok = true;
    std::string message;

    static DriverResult success() { return {}; }
    static DriverResult failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

// Drives a window as a person would, for tests and the scripted driver:
// finds what is shown, taps it, types, waits on the run loop's clock.
//
// Only visible views count: on screen (inside the window and every clipping
// ancestor), neither hidden nor nearly transparent (alpha of the view and its
// ancestors above 0.01), and not covered, that is no opaque view drawn later
// (an opaque view or an opaque background with no transparency above it)
// lies over the centre of the view's visible part.
//
// Every step works on the given window, or on the key window of the moment
// when none was given. Main thread only.
class UIDriver {
public:
    explicit UIDriver(std::shared_ptr<Window> window = nullptr);

    // The window steps work on now (nullptr when there is none).
    std::shared_ptr<Window> window() const;

    // --- finding ---
    // Visible views, in drawing order, that show exactly `text`.
    std::vector<std::shared_ptr<View>> viewsShowingText(const std::string& text) const;
    // Visible views whose accessibility label is exactly `label`.
    std::vector<std::shared_ptr<View>> viewsWithLabel(const std::string& label) const;
    std::vector<std::shared_ptr<View>> viewsWithTag(int tag) const;
    bool isVisible(const View& view) const;
    // The part of the view on screen, in window coordinates (empty when none).
    Rect visibleRect(const View& view) const;

    // --- steps ---
    DriverResult expectText(const std::string& text) const;
    DriverResult expectNoText(const std::string& text) const;
    // Taps the one visible view showing exactly `text` that takes touches; a
    // label inside a control stands for the control.
    DriverResult tapText(const std::string& text);
    DriverResult tapLabel(const std::string& label);
    DriverResult tapTag(int tag);
    // Touch down and up at a point of the window, with a run loop turn between.
    DriverResult tapPoint(Point point);

    // Into the first responder, as typed on a keyboard.
    DriverResult typeText(const std::string& text);
    // Deletes the first responder's text, character by character.
    DriverResult clear();
    DriverResult pressReturn();
    // Scrolls the nearest scroll view holding a view that shows `text` until
    // that view is on screen; scroll views whose rows are made as they come
    // into sight are paged through until the text turns up.
    DriverResult scrollToText(const std::string& text);

    // Moves the run loop's manual clock (fails without one).
    DriverResult advance(double seconds);
    // Until `text` shows: the manual clock moves in small steps while work
    // from other threads (network answers) is let in as it arrives in real
    // time. Gives up after `seconds` of both.
    DriverResult waitForText(const std::string& text, double seconds);
    // Until no visible view shows `text` (a loading overlay going away).
    DriverResult waitForTextGone(const std::string& text, double seconds);
    // Until `done` holds, waiting as `waitForText` does; false when the time ran out.
    bool waitFor(const std::function<bool()>& done, double seconds);

    // The whole window, rendered at scale 2, as a PNG file.
    DriverResult screenshot(const std::string& path) const;
    // The visible views, one a line, indented by depth: type, frame in window
    // coordinates, then the text, tag and accessibility label when set.
    // Secure text fields show a mask, never their text.
    std::string dump() const;
    DriverResult dumpToFile(const std::string& path) const;

    // The time one step of `waitForText` moves the manual clock.
    static constexpr double kWaitStep = 0.05;

private:
    DriverResult tapMatching(const std::string& what, const std::vector<std::shared_ptr<View>>& matches);
    std::vector<std::shared_ptr<View>> visibleViews() const;
    std::shared_ptr<View> firstResponder() const;

    std::weak_ptr<Window> window_;
    bool fixedWindow_ = false;
};

} // namespace ui
