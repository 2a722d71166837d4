/*
 * Solves a container's layout constraints into subview frames, and builds constraints from a small
 * visual format string. Each subview axis holds four optional values: min, max, size and mid.
 * apply substitutes constraints over and over, learning one value at a time and deriving the other
 * two once two are known. When a pass learns nothing, it writes the known values into the
 * subviews' frames. constraintsWithVisualFormat reads a bracketed row of views with gaps and
 * optional edges and returns the constraints it builds with make and fixed; a failed read logs the
 * format and returns none.
 */
#include "platform/ui/LayoutConstraint.h"

#include "platform/foundation/Log.h"
#include "platform/ui/View.h"

#include <array>
#include <cctype>
#include <optional>
#include <unordered_map>

namespace ui {

namespace {

// Gaps used where the format gives a bare '-': one between views, the other between a view and its
// superview's edge.
constexpr double kStandardSpacing = 8;
constexpr double kStandardEdgeSpacing = 20;

// Each axis of a view has four values, any two of which fix the rest.
enum Slot { SlotMin, SlotMax, SlotSize, SlotMid };

bool isHorizontal(LayoutAttribute a)
{
    return a == LayoutAttribute::Left || a == LayoutAttribute::Right || a == LayoutAttribute::Width ||
           a == LayoutAttribute::CenterX;
}

// Left and Top map to the min slot, Right and Bottom to max, Width and Height to size; every other
// attribute, such as the centres, maps to mid.
Slot slotOf(LayoutAttribute a)
{
    switch (a) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Top: return SlotMin;
    case LayoutAttribute::Right:
    case LayoutAttribute::Bottom: return SlotMax;
    case LayoutAttribute::Width:
    case LayoutAttribute::Height: return SlotSize;
    default: return SlotMid;
    }
}

struct Axis {
    std::array<std::optional<double>, 4> slots;

    int known() const
    {
        int n = 0;
        for (const auto& s : slots)
            n += s.has_value();
        return n;
    }
    // With two values known, works out the other two.
    void complete()
    {
        if (known() < 2)
            return;
        auto& [mn, mx, size, mid] = slots;
        // Example: a min of 10 and a size of 40 give a max of 50 and a mid of 30, while a min of
        // 10 and a mid of 30 give a size of 40 and a max of 50.
        if (mn && mx) {
            size = *mx - *mn;
            mid = *mn + *size / 2;
        } else if (mn && size) {
            mx = *mn + *size;
            mid = *mn + *size / 2;
        } else if (mn && mid) {
            size = 2 * (*mid - *mn);
            mx = *mn + *size;
        } else if (mx && size) {
            mn = *mx - *size;
            mid = *mn + *size / 2;
        } else if (mx && mid) {
            size = 2 * (*mx - *mid);
            mn = *mx - *size;
        } else if (size && mid) {
            mn = *mid - *size / 2;
            mx = *mn + *size;
        }
    }
    std::optional<double> value(Slot s) const { return slots[s]; }
    // Answers whether it learned something.
    bool learn(Slot s, double v)
    {
        // An axis already fixed by two values, or a slot already set, takes nothing more, so the
        // first value learned wins over any later one.
        if (slots[s] || known() >= 2)
            return false;
        slots[s] = v;
        complete();
        return true;
    }
};

struct Unknown {
    Axis h, v;
    Axis& axis(LayoutAttribute a) { return isHorizontal(a) ? h : v; }
};

} // namespace

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                                         const std::shared_ptr<View>& toItem,
                                                         LayoutAttribute toAttribute, double multiplier, double constant)
{
    auto c = std::make_shared<LayoutConstraint>();
    c->first_ = item;
    c->firstAttribute_ = attribute;
    c->second_ = toItem;
    // Without a second item or attribute, the constraint pins the first attribute to the constant
    // alone.
    c->hasSecond_ = toItem != nullptr && toAttribute != LayoutAttribute::NotAnAttribute;
    c->secondAttribute_ = c->hasSecond_ ? toAttribute : LayoutAttribute::NotAnAttribute;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::fixed(const std::shared_ptr<View>& item, LayoutAttribute attribute,
                                                          double constant)
{
    return make(item, attribute, nullptr, LayoutAttribute::NotAnAttribute, 1, constant);
}

void LayoutConstraint::setConstant(double constant)
{
    constant_ = constant;
    // Only a holder that is still alive is asked to lay out again.
    if (auto holder = holder_.lock())
        holder->setNeedsLayout();
}

void LayoutConstraint::apply(View& container)
{
    // The container's constraints, and the fixed sizes its subviews hold.
    std::vector<LayoutConstraint*> constraints;
    for (const auto& c : container.constraints())
        constraints.push_back(c.get());
    // From subviews, only constraints that involve that subview alone are taken, such as a fixed
    // width.
    for (const auto& sub : container.subviews()) {
        for (const auto& c : sub->constraints()) {
            auto second = c->secondItem();
            if (c->firstItem() == sub && (!c->hasSecond_ || second == sub))
                constraints.push_back(c.get());
        }
    }
    if (constraints.empty())
        return;

    // Values learned per view; valueOf inserts an empty entry for any view it asks about.
    std::unordered_map<View*, Unknown> unknowns;
    auto isSubview = [&](View* v) { return v && v != &container && v->superview().get() == &container; };
    Rect b = container.bounds();
    // The container's own values are measured from 0 in its bounds: for a 300-wide container, Left
    // is 0, Right 300, Width 300 and CenterX 150.
    auto containerValue = [&](LayoutAttribute a) -> double {
        double length = isHorizontal(a) ? b.width : b.height;
        switch (slotOf(a)) {
        case SlotMin: return 0;
        case SlotMax: return length;
        case SlotSize: return length;
        case SlotMid: return length / 2;
        }
        return 0;
    };
    auto valueOf = [&](View* v, LayoutAttribute a) -> std::optional<double> {
        if (v == &container)
            return containerValue(a);
        return unknowns[v].axis(a).value(slotOf(a));
    };

    // Keep what we can work out until nothing new comes.
    for (std::size_t pass = 0; pass <= constraints.size() * 2; ++pass) {
        bool learned = false;
        for (LayoutConstraint* c : constraints) {
            auto firstHold = c->firstItem();
            View* first = firstHold.get();
            // Constraints whose first item is neither the container nor one of its direct subviews
            // are skipped, as are those with no first attribute.
            if ((first != &container && !isSubview(first)) || c->firstAttribute_ == LayoutAttribute::NotAnAttribute)
                continue;
            std::shared_ptr<View> secondHold;
            View* second = nullptr;
            std::optional<double> rhs;
            if (!c->hasSecond_) {
                rhs = c->constant_;
            } else {
                secondHold = c->secondItem();
                second = secondHold.get();
                if (second != &container && !isSubview(second))
                    continue;
                // Once the second value is known, the right side is the multiplier times that
                // value plus the constant.
                if (auto v = valueOf(second, c->secondAttribute_))
                    rhs = c->multiplier_ * *v + c->constant_;
            }
            auto lhs = valueOf(first, c->firstAttribute_);
            // With only the right side known, the first item learns it; the container itself never
            // learns a value.
            if (rhs && !lhs && first != &container) {
                learned |= unknowns[first].axis(c->firstAttribute_).learn(slotOf(c->firstAttribute_), *rhs);
            } else if (lhs && !rhs && second && second != &container && c->multiplier_ != 0) {
                // With only the left side known, the equation is solved for the second item: a
                // left Width of 100 = 0.5 * second Width + 10 gives a second Width of 180. When
                // both sides are known, or neither, the constraint does nothing in this pass.
                double v = (*lhs - c->constant_) / c->multiplier_;
                learned |= unknowns[second].axis(c->secondAttribute_).learn(slotOf(c->secondAttribute_), v);
            }
        }
        if (!learned)
            break;
    }

    // An axis with two values is fixed; with one, the frame keeps the rest.
    auto place = [](const Axis& axis, double& origin, double& length) {
        auto mn = axis.value(SlotMin), mx = axis.value(SlotMax), size = axis.value(SlotSize), mid = axis.value(SlotMid);
        // Two known values mean complete has already filled in all four.
        if (axis.known() >= 2) {
            origin = *mn;
            length = *size;
        } else if (size) {
            length = *size;
        } else if (mn) {
            origin = *mn;
        } else if (mx) {
            // From a single max or mid, the frame's current length sets the position: a max of 200
            // with a width of 50 gives x = 150.
            origin = *mx - length;
        } else if (mid) {
            origin = *mid - length / 2;
        }
    };
    for (const auto& sub : container.subviews()) {
        auto it = unknowns.find(sub.get());
        // Subviews that nothing was learned about keep their frames.
        if (it == unknowns.end() || (it->second.h.known() == 0 && it->second.v.known() == 0))
            continue;
        Rect f = sub->frame();
        place(it->second.h, f.x, f.width);
        place(it->second.v, f.y, f.height);
        sub->setFrame(f);
    }
}

// ---- visual format ----

namespace {

class FormatReader {
public:
    explicit FormatReader(const std::string& text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    // Reading past the end gives a null character, which matches no token, so take fails there.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    // Reads a run of digits and dots as a number; no sign is read, and an empty run gives no
    // value.
    std::optional<double> number()
    {
        std::size_t start = pos_;
        while (!atEnd() && (std::isdigit(static_cast<unsigned char>(peek())) || peek() == '.'))
            ++pos_;
        if (start == pos_)
            return std::nullopt;
        return std::stod(text_.substr(start, pos_ - start));
    }
    std::string name()
    {
        std::size_t start = pos_;
        while (!atEnd() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_'))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }
    // A gap: "-N-", "-(N)-", "-" (standard) or nothing (flush, 0).
    struct Gap {
        double points = 0;
        bool standard = false;
    };
    std::optional<Gap> gap()
    {
        // No leading '-' means the views are flush, a gap of 0.
        if (!take('-'))
            return Gap{};
        bool paren = take('(');
        if (auto n = number()) {
            // A number must be followed by '-', and by ')' before that if it opened with '('; a
            // '(' with no number after it is an error.
            if ((paren && !take(')')) || !take('-'))
                return std::nullopt;
            return Gap{*n, false};
        }
        if (paren)
            return std::nullopt;
        return Gap{0, true};
    }

private:
    // Refers to the caller's string, which must outlive the reader.
    const std::string& text_;
    std::size_t pos_ = 0;
};

} // namespace

std::vector<std::shared_ptr<LayoutConstraint>>
LayoutConstraint::constraintsWithVisualFormat(const std::string& format,
                                              const std::map<std::string, std::shared_ptr<View>>& views)
{
    // Whitespace is removed first, so spaces may appear anywhere in the format.
    std::string text;
    for (char c : format) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            text += c;
    }
    bool vertical = false;
    // An optional V: prefix makes the row vertical, running top to bottom; H: or no prefix makes
    // it horizontal.
    if (text.rfind("V:", 0) == 0) {
        vertical = true;
        text.erase(0, 2);
    } else if (text.rfind("H:", 0) == 0) {
        text.erase(0, 2);
    }
    const LayoutAttribute lead = vertical ? LayoutAttribute::Top : LayoutAttribute::Left;
    const LayoutAttribute trail = vertical ? LayoutAttribute::Bottom : LayoutAttribute::Right;
    const LayoutAttribute length = vertical ? LayoutAttribute::Height : LayoutAttribute::Width;

    std::vector<std::shared_ptr<LayoutConstraint>> result;
    // Any failure logs the format with a reason and returns an empty list, dropping any
    // constraints built so far.
    auto fail = [&](const char* why) {
        DIAG("cannot read the layout format '%@': %@", format, std::string(why));
        return std::vector<std::shared_ptr<LayoutConstraint>>{};
    };

    FormatReader in(text);
    std::shared_ptr<View> previous;
    std::shared_ptr<View> superview;
    std::optional<double> leadingGap;   // set when the format starts at the edge
    // Example: '|-[a(100)]-10-[b]-|' gives a a width of 100, puts a's left 20 past the superview's
    // left and b's left 10 past a's right, and ends b's right 20 short of the superview's right.
    if (in.take('|')) {
        auto gap = in.gap();
        if (!gap)
            return fail("bad gap after the edge");
        leadingGap = gap->standard ? kStandardEdgeSpacing : gap->points;
    }
    std::optional<double> pendingGap;
    for (;;) {
        if (!in.take('['))
            return fail("expected a view");
        std::string name = in.name();
        auto found = views.find(name);
        if (found == views.end() || !found->second)
            return fail("unknown view name");
        std::shared_ptr<View> view = found->second;
        if (in.take('(')) {
            // A size reads as '(N)' or '(==N)'; a single '=', or any '<' or '>', fails.
            bool equal = in.take('=') ? in.take('=') : true;
            if (in.peek() == '>' || in.peek() == '<' || !equal)
                return fail("only equal sizes are understood");
            auto size = in.number();
            if (!size || !in.take(')'))
                return fail("bad size");
            // The size becomes a fixed constraint on the view's width or height, along the row's
            // axis.
            result.push_back(fixed(view, length, *size));
        }
        if (!in.take(']'))
            return fail("expected ']'");

        if (!previous) {
            // The superview used for both edges is taken from the first view.
            superview = view->superview();
            if (leadingGap) {
                if (!superview)
                    return fail("the view has no superview");
                result.push_back(make(view, lead, superview, lead, 1, *leadingGap));
            }
        } else {
            // pendingGap is always set by this point, from the gap read just before this view.
            result.push_back(make(view, lead, previous, trail, 1, *pendingGap));
        }
        previous = view;

        if (in.atEnd())
            break;
        // A gap, then either the closing edge or the next view.
        auto gap = in.gap();
        if (!gap)
            return fail("bad gap");
        if (in.take('|')) {
            if (!superview)
                return fail("the view has no superview");
            double edgeGap = gap->standard ? kStandardEdgeSpacing : gap->points;
            // The trailing edge's constant is negative because the view ends that far before the
            // superview's edge.
            result.push_back(make(view, trail, superview, trail, 1, -edgeGap));
            break;
        }
        pendingGap = gap->standard ? kStandardSpacing : gap->points;
    }
    // Anything left over after the closing edge fails the whole read.
    if (!in.atEnd())
        return fail("text after the end");
    return result;
}

} // namespace ui
