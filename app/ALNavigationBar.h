#pragma once

#include "platform/ui/View.h"

// The bar of ALNavigationController. A plain view; its items are subviews
// known by their tags.
class ALNavigationBar : public ui::View {
public:
    // The shown screen's custom title view.
    static constexpr int kTitleViewTag = 100;
    // The container's two title labels: the title leaving and the title arriving.
    static constexpr int kOutTitleLabelTag = 101;
    static constexpr int kInTitleLabelTag = 102;
    // The custom views of the left and right bar buttons.
    static constexpr int kLeftItemTag = 103;
    static constexpr int kRightItemTag = 104;

    // Sets the frame, then keeps the items in place: the title views and
    // labels are centred on the bar, the right item keeps its distance from
    // the right edge; the left item and untagged views stay.
    void setFrame(const ui::Rect& frame) override;

    std::string typeName() const override { return "ALNavigationBar"; }

protected:
    ALNavigationBar() = default;
};
