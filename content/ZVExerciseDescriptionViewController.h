#pragma once

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <memory>

class ClassSequence;
class Exercise;
class ZVClass;
namespace foundation {
class Timer;
}
namespace ui {
class Button;
class Label;
class PageControl;
class ScrollView;
class View;
} // namespace ui

// One exercise: a header with its name, a pager that turns through its
// photos every 2 seconds (the dots follow, and a tap on them turns the page
// too), and its instructions. The exercise list makes it, sets the class,
// the sequence and the exercise, sends `setup` and pushes it.
//
// The pager turns only while the screen is shown: its timer stops when the
// screen goes and starts again when it comes back.
class ZVExerciseDescriptionViewController : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    static constexpr double kPageInterval = 2.0;
    static constexpr double kPagerHeight = 200;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    const std::shared_ptr<ZVClass>& selectedClass() const { return selectedClass_; }
    void setSelectedClass(std::shared_ptr<ZVClass> cls) { selectedClass_ = std::move(cls); }
    const std::shared_ptr<ClassSequence>& selectedSequence() const { return selectedSequence_; }
    void setSelectedSequence(std::shared_ptr<ClassSequence> sequence) { selectedSequence_ = std::move(sequence); }
    const std::shared_ptr<Exercise>& selectedExercise() const { return selectedExercise_; }
    void setSelectedExercise(std::shared_ptr<Exercise> exercise) { selectedExercise_ = std::move(exercise); }

    void setup();

    // The timer's step: the next page, or the first after the last.
    void animateImages();
    // The dots were tapped: the pager follows with animation.
    void valueChanged();
    void pop();

    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

    // --- what the screen shows (tests and the driver read these) ---
    const std::shared_ptr<ui::ScrollView>& photoScroller() const { return photoScroller_; }
    const std::shared_ptr<ui::PageControl>& pageControl() const { return pageControl_; }
    const std::shared_ptr<foundation::Timer>& timer() const { return timer_; }
    bool pageControlBeingUsed() const { return pageControlBeingUsed_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Button>& backButton() const { return backButton_; }
    const std::shared_ptr<ui::ScrollView>& instructionsArea() const { return instructionsArea_; }
    const std::shared_ptr<ui::Label>& instructionsLabel() const { return instructionsLabel_; }

protected:
    ZVExerciseDescriptionViewController() = default;

private:
    void startTimer();
    void stopTimer();
    int photoCount() const;

    std::shared_ptr<ZVClass> selectedClass_;
    std::shared_ptr<ClassSequence> selectedSequence_;
    std::shared_ptr<Exercise> selectedExercise_;

    std::shared_ptr<ui::View> header_;
    std::shared_ptr<ui::Button> backButton_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::ScrollView> photoScroller_;
    std::shared_ptr<ui::PageControl> pageControl_;
    std::shared_ptr<foundation::Timer> timer_;
    std::shared_ptr<ui::ScrollView> instructionsArea_;
    std::shared_ptr<ui::Label> instructionsLabel_;
    bool pageControlBeingUsed_ = false;
};
