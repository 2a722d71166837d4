/*
 * Keeps a page count, a current page and a displayed page, draws one dot per page centred in the
 * bounds, and turns a tap into a one-page step. The dot geometry in rectForDot comes from
 * sizeForNumberOfPages, so drawing and tap handling agree on where each dot lies.
 */
#include "platform/ui/PageControl.h"

#include "platform/ui/Canvas.h"

#include <algorithm>

namespace ui {

PageControl::PageControl() : pageTint_(Color::white(1, 0.2)), currentTint_(Color::white()) {}

PageControl::~PageControl() = default;

void PageControl::initWithFrame(const Rect& frame)
{
    Control::initWithFrame(frame);
}

void PageControl::setNumberOfPages(int pages)
{
    numberOfPages_ = std::max(0, pages);
    // Clamps the current page again, so dropping from 5 pages to 3 moves page 4 to page 2.
    setCurrentPage(currentPage_);
}

void PageControl::setCurrentPage(int page)
{
    // With 0 pages the range is [0, 0], so the page becomes 0.
    currentPage_ = std::clamp(page, 0, std::max(0, numberOfPages_ - 1));
    // A page set here shows at once, which ends any deferred display.
    displayedPage_ = currentPage_;
}

Size PageControl::sizeForNumberOfPages(int pages) const
{
    int n = std::max(0, pages);
    // Example: 3 pages with 6-point dots and 8-point gaps take 3*6 + 2*8 = 34 points.
    double width = n * dotDiameter_ + std::max(0, n - 1) * dotSpacing_;
    return {width, std::max(kHeight, dotDiameter_)};
}

Size PageControl::sizeThatFits(Size) const
{
    return sizeForNumberOfPages(numberOfPages_);
}

bool PageControl::showsDots() const
{
    return numberOfPages_ > 1 || (numberOfPages_ == 1 && !hidesForSinglePage_);
}

Rect PageControl::rectForDot(int page) const
{
    Rect b = bounds();
    double width = sizeForNumberOfPages(numberOfPages_).width;
    double x = b.x + (b.width - width) / 2 + page * (dotDiameter_ + dotSpacing_);
    return {x, b.y + (b.height - dotDiameter_) / 2, dotDiameter_, dotDiameter_};
}

void PageControl::endTracking(const Touch& touch)
{
    if (!isTouchInside() || numberOfPages_ < 2)
        return;
    Point p = touch.locationInView(this);
    double currentX = rectForDot(displayedPage_).midX();
    // The side is judged against the displayed dot, but the step counts from the current page, and
    // it is clamped at both ends.
    int page = std::clamp(currentPage_ + (p.x < currentX ? -1 : 1), 0, numberOfPages_ - 1);
    if (page == currentPage_)
        return;
    currentPage_ = page;
    if (!defersDisplay_)
        displayedPage_ = page;
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void PageControl::draw(Canvas& canvas, const Rect& rect)
{
    if (!showsDots())
        return;
    for (int i = 0; i < numberOfPages_; ++i)
        canvas.fillEllipse(rectForDot(i), i == displayedPage_ ? currentTint_ : pageTint_);
}

} // namespace ui
