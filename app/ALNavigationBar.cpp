/*
 * Reframes the bar and moves its tagged items so the title views stay centred and the right button
 * keeps its gap to the right edge.
 */
#include "app/ALNavigationBar.h"

void ALNavigationBar::setFrame(const ui::Rect& frame)
{
    const double oldWidth = this->frame().width;
    ui::View::setFrame(frame);
    const ui::Rect bounds = this->bounds();
    // Example: widening the bar from 320 to 480 moves the right item's centre 160 points to the
    // right.
    const double widthChange = bounds.width - oldWidth;
    for (const auto& item : subviews()) {
        switch (item->tag()) {
        case kTitleViewTag:
        case kOutTitleLabelTag:
        case kInTitleLabelTag:
            item->setCenter(bounds.center());
            break;
        case kRightItemTag: {
            ui::Point center = item->center();
            item->setCenter({center.x + widthChange, center.y});
            break;
        }
        default:
            break;
        }
    }
}
