#pragma once

#include "platform/ui/Control.h"

namespace ui {

// A row of dots, one per page, the current one in its own colour. A tap to
// the left of the current dot goes one page back, to the right one page on,
// and sends ValueChanged. The current page always lies in
// [0, numberOfPages - 1] (0 without pages).
class PageControl : public Control {
public:
    static constexpr double kDefaultDotDiameter = 6;
    static constexpr double kDefaultDotSpacing = 8;
    static constexpr double kHeight = 36;

    ~PageControl() override;
    void initWithFrame(const Rect& frame) override;

    int numberOfPages() const { return numberOfPages_; }
    void setNumberOfPages(int pages);
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);
    // The page whose dot is drawn as current (differs from `currentPage`
    // only while a tap's change is deferred).
    int displayedPage() const { return displayedPage_; }
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool hides) { hidesForSinglePage_ = hides; }
    // On: a tap changes `currentPage` but the dots keep showing the old page
    // until `updateCurrentPageDisplay`.
    bool defersCurrentPageDisplay() const { return defersDisplay_; }
    void setDefersCurrentPageDisplay(bool defers) { defersDisplay_ = defers; }
    void updateCurrentPageDisplay() { displayedPage_ = currentPage_; }

    Color pageIndicatorTintColor() const { return pageTint_; }
    void setPageIndicatorTintColor(Color color) { pageTint_ = color; }
    Color currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(Color color) { currentTint_ = color; }
    double dotDiameter() const { return dotDiameter_; }
    void setDotDiameter(double diameter) { dotDiameter_ = diameter > 0 ? diameter : 0; }
    double dotSpacing() const { return dotSpacing_; }
    void setDotSpacing(double spacing) { dotSpacing_ = spacing > 0 ? spacing : 0; }

    // The room the dots of that many pages take.
    Size sizeForNumberOfPages(int pages) const;
    // Where the dot of a page is drawn (bounds coordinates).
    Rect rectForDot(int page) const;
    // Whether any dot is drawn.
    bool showsDots() const;

    Size sizeThatFits(Size size) const override;
    void draw(Canvas& canvas, const Rect& rect) override;
    std::string typeName() const override { return "PageControl"; }

protected:
    PageControl();

    void endTracking(const Touch& touch) override;

private:
    int numberOfPages_ = 0;
    int currentPage_ = 0;
    int displayedPage_ = 0;
    bool hidesForSinglePage_ = false;
    bool defersDisplay_ = false;
    Color pageTint_;
    Color currentTint_;
    double dotDiameter_ = kDefaultDotDiameter;
    double dotSpacing_ = kDefaultDotSpacing;
};

} // namespace ui
