#pragma once

#include "platform/ui/View.h"

namespace ui {

// Progress drawn in a round shape:
//  - Ring: a circle of `lineWidth` in the track colour with the progress as
//    an arc over it, clockwise from the top;
//  - Bar: a pill outlined in the track colour (the outer colour) holding a
//    pill filled in the progress colour (the inner colour), `innerSpacing`
//    inside the outline, as long as the progress.
// Progress is kept in 0..1; a value that is not a number counts as 0.
class RoundProgressView : public View {
public:
    enum class Shape { Ring, Bar };

    ~RoundProgressView() override;

    Shape shape() const { return shape_; }
    void setShape(Shape shape) { shape_ = shape; }

    double progress() const { return progress_; }
    void setProgress(double progress);
    void setProgress(double progress, bool animated);
    double presentationProgress() const;

    Color trackTintColor() const { return trackTint_; }
    void setTrackTintColor(Color color) { trackTint_ = color; }
    Color progressTintColor() const { return progressTint_; }
    void setProgressTintColor(Color color) { progressTint_ = color; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width > 0 ? width : 0; }
    double innerSpacing() const { return innerSpacing_; }
    void setInnerSpacing(double spacing) { innerSpacing_ = spacing > 0 ? spacing : 0; }

    void draw(Canvas& canvas, const Rect& rect) override;
    std::string typeName() const override { return "RoundProgressView"; }

protected:
    RoundProgressView();

private:
    Shape shape_ = Shape::Ring;
    double progress_ = 0;
    double animatedFrom_ = 0;
    double animationStart_ = -1;
    Color trackTint_;
    Color progressTint_;
    double lineWidth_ = 3;
    double innerSpacing_ = 1;
};

} // namespace ui
