#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class View;

enum class LayoutAttribute { NotAnAttribute, Left, Right, Top, Bottom, Width, Height, CenterX, CenterY };

// item.attribute = multiplier * toItem.toAttribute + constant, or
// item.attribute = constant without a second item (a fixed size).
//
// A constraint lives on a view (`View::addConstraint`): the superview for
// constraints between a view and its superview or its siblings, the view
// itself for its own fixed size. When that view lays out, its constraints
// (and the fixed sizes its subviews hold) set the frames of its subviews;
// an edge without a constraint keeps what the frame had. Only equalities
// are understood.
class LayoutConstraint {
public:
    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                                  const std::shared_ptr<View>& toItem, LayoutAttribute toAttribute,
                                                  double multiplier = 1, double constant = 0);
    static std::shared_ptr<LayoutConstraint> fixed(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                                   double constant);

    // The visual format: an optional "H:" or "V:", edges "|", views "[name]"
    // or "[name(320)]" (a fixed size), and gaps "-55-", "-" (the standard
    // 8 points between views, 20 to an edge) or nothing (flush):
    // "V:|-55-[web]|", "H:|[web(320)]|", "H:|[player]|", "H:|-[a]-10-[b]-|".
    // Edges refer to the first view's superview at the time of the call.
    // A format it cannot read answers no constraints (and logs).
    static std::vector<std::shared_ptr<LayoutConstraint>>
    constraintsWithVisualFormat(const std::string& format, const std::map<std::string, std::shared_ptr<View>>& views);

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    // Lays the holding view out again.
    void setConstant(double constant);

    // Sets the frames of `container`'s subviews from the constraints it
    // holds (View runs this before layoutSubviews).
    static void apply(View& container);

private:
    friend class View;
    void setHolder(std::weak_ptr<View> holder) { holder_ = std::move(holder); }

    std::weak_ptr<View> first_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::NotAnAttribute;
    std::weak_ptr<View> second_;
    LayoutAttribute secondAttribute_ = LayoutAttribute::NotAnAttribute;
    bool hasSecond_ = false;
    double multiplier_ = 1;
    double constant_ = 0;
    std::weak_ptr<View> holder_;
};

} // namespace ui
