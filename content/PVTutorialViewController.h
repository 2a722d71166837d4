#pragma once

#include "platform/ui/ViewController.h"

#include <memory>
#include <string>

namespace ui {
class Button;
class Control;
class Label;
class Window;
} // namespace ui

// The coach marks: a dark, see-through overlay over the whole window, one
// step at a time, each with white text, an arrow at a control and mostly an
// inert copy of that control, and a blue "Got It" moving on. The overlay
// takes every touch while it is up; only "Got It" reacts.
//
// The releases tutorial has two steps (the menu button, the group tabs), the
// choreography tutorial three (the sequence rows, "Sync Class", "Watch
// Video"). The screens that start one remember in the user defaults that it
// was shown.
class PVTutorialViewController : public ui::ViewController {
public:
    static constexpr const char* kGotIt = "Got It";

    // The live controls the steps point at. A copy takes its control's place
    // in the window, its font and alignment, so it lies exactly over it; a
    // control the screen does not show gets no copy. Controls not given keep
    // the copies at their standard places.
    struct Targets {
        std::weak_ptr<ui::Button> menuButton;         // releases 1
        std::weak_ptr<ui::Label> otherTab;            // releases 2: "Personal Training"
        std::weak_ptr<ui::View> tabIndicator;         // releases 2: the underline's height
        std::weak_ptr<ui::View> firstSequenceRow;     // choreography 1: the band
        std::weak_ptr<ui::Button> syncButton;         // choreography 2
        std::weak_ptr<ui::View> syncGlyph;
        std::weak_ptr<ui::Button> videoButton;        // choreography 3
        std::weak_ptr<ui::View> videoGlyph;
    };
    void setTargets(Targets targets) { targets_ = std::move(targets); }

    void viewDidLoad() override;

    // Step 1 of a tutorial, laid over the application's window (the key
    // window when the app has none).
    void showReleasesTutorial();
    void showChoreographyTutorial();

    // --- the "Got It" actions ---
    void nextTutorial(ui::Control& sender);   // releases step 2
    void syncClass(ui::Control& sender);      // choreography step 2
    void syncVideo(ui::Control& sender);      // choreography step 3
    void dismiss(ui::Control& sender);        // the last step
    void changeBackgroundColor(ui::Control& sender);

    // Which step shows: "releases 1", "choreography 3", ...; empty when none.
    const std::string& step() const { return step_; }

    // The overlay's colour: (71, 70, 73) at 0.85.
    static ui::Color overlayColor();

protected:
    PVTutorialViewController() = default;

private:
    using Action = void (PVTutorialViewController::*)(ui::Control&);
    std::shared_ptr<ui::Window> targetWindow() const;
    void present();
    void clear(bool dark);
    std::shared_ptr<ui::Button> addGotIt(Action action);
    void addLabel(const ui::Rect& frame, const std::string& text, double size, bool glyph, int lines,
                  const ui::Color& color);
    void addArrow(const std::string& image, double x, double y);
    void addControlCopy(const ui::Rect& frame, const std::string& title, const ui::Color& fill,
                        const ui::Color& titleColor, int tag, const ui::Button* live);
    // A button's copy and its glyph's, at the standard places or over the
    // live ones; nothing when the live button is not shown.
    struct ButtonCopy {
        ui::Rect frame;
        std::string title;
        ui::Color fill, titleColor;
        int tag;
        ui::Rect glyphFrame;
        std::string glyph;
    };
    void addButtonCopy(const ButtonCopy& copy, const std::weak_ptr<ui::Button>& liveButton,
                       const std::weak_ptr<ui::View>& liveGlyph);
    // A copy of a glyph or text label over `live` (or at `frame` without one).
    void addLabelCopy(const ui::Rect& frame, const std::string& text, double size, const ui::Color& color,
                      const ui::View* live);

    Targets targets_;
    std::string step_;
};
