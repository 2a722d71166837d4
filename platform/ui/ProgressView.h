#pragma once

#include "platform/ui/View.h"

#include <optional>

namespace ui {

// A flat bar: the track across the whole view and the progress filled from
// the left. Progress is kept in 0..1; a value that is not a number counts as
// 0. An animated change slides the fill there on the run loop's clock (the
// model value changes at once).
class ProgressView : public View {
public:
    static constexpr double kAnimationDuration = 0.25;

    ~ProgressView() override;
    void initWithFrame(const Rect& frame) override;

    double progress() const { return progress_; }
    // Animated when `animatesProgress` is on.
    void setProgress(double progress);
    void setProgress(double progress, bool animated);
    // What the fill shows now (the model value unless it is sliding there).
    double presentationProgress() const;

    Color progressTintColor() const { return progressTint_; }
    void setProgressTintColor(Color color) { progressTint_ = color; }
    Color trackTintColor() const { return trackTint_; }
    void setTrackTintColor(Color color) { trackTint_ = color; }
    // Flat: square ends. Off: the track and the fill have round ends.
    bool isFlat() const { return flat_; }
    void setFlat(bool flat) { flat_ = flat; }
    // Whether plain `setProgress(p)` slides.
    bool animatesProgress() const { return animatesProgress_; }
    void setAnimatesProgress(bool on) { animatesProgress_ = on; }

    void draw(Canvas& canvas, const Rect& rect) override;
    std::string typeName() const override { return "ProgressView"; }

    // 0..1, not-a-number as 0 (shared by the round kind).
    static double clampProgress(double progress);
    // Where a slide from `from` to `to` that began at `start` (run loop
    // clock; negative: none) stands now.
    static double slide(double from, double to, double start);
    // Keeps the run loop turning through a slide so that the screen is
    // redrawn while the fill moves.
    static void keepRedrawingDuringSlide();

protected:
    ProgressView();

private:
    double progress_ = 0;
    double animatedFrom_ = 0;
    double animationStart_ = -1;
    Color progressTint_;
    Color trackTint_;
    bool flat_ = true;
    bool animatesProgress_ = false;
};

} // namespace ui
