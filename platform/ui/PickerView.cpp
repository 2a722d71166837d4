/*
 * Builds, for each wheel, a clipped column view of row labels from the data source and delegate,
 * places the labels from the wheel's offset, and turns touches into offset changes. On release,
 * settle starts a 60-per-second timer whose tick eases the offset to the chosen row and then tells
 * the delegate about choices the user made. Loading is lazy: changing the data source or delegate
 * clears loaded_, and the next query, touch handler or layout rebuilds every wheel. Wheel.offset
 * is the state shared by dragging, settling and label placement.
 */
#include "platform/ui/PickerView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kFrameInterval = 1.0 / 60;
const Color kBandLine = Color::rgb255(200, 199, 204);
const Font kRowFont = Font::system(21);

double now()
{
    return foundation::RunLoop::main().now();
}

} // namespace

PickerView::PickerView() = default;

PickerView::~PickerView()
{
    if (timer_)
        timer_->invalidate();
}

void PickerView::initWithFrame(const Rect& frame)
{
    Rect f = frame;
    if (f.height <= 0)
        f.height = kDefaultHeight;
    View::initWithFrame(f);
    setClipsToBounds(true);
}

void PickerView::setDataSource(std::weak_ptr<PickerViewDataSource> dataSource)
{
    dataSource_ = std::move(dataSource);
    // The wheels are rebuilt from the new source on the next layout or query.
    loaded_ = false;
    setNeedsLayout();
}

void PickerView::setDelegate(std::weak_ptr<PickerViewDelegate> delegate)
{
    delegate_ = std::move(delegate);
    loaded_ = false;
    setNeedsLayout();
}

void PickerView::loadIfNeeded()
{
    if (!loaded_)
        reloadAllComponents();
}

void PickerView::reloadAllComponents()
{
    loaded_ = true;
    auto source = dataSource_.lock();
    auto delegate = delegate_.lock();
    // The old wheels are moved out so their selections can be carried over by index; their columns
    // leave the view tree.
    std::vector<Wheel> old = std::move(wheels_);
    wheels_.clear();
    for (Wheel& wheel : old)
        if (wheel.column)
            wheel.column->removeFromSuperview();
    // Without a data source there are no wheels; a negative count counts as 0.
    int count = source ? std::max(0, source->numberOfComponents(*this)) : 0;
    wheels_.resize(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
        Wheel& wheel = wheels_[static_cast<std::size_t>(c)];
        // loadWheel then clamps the carried selection, so row 7 on a wheel that now has 5 rows
        // becomes row 4.
        if (static_cast<std::size_t>(c) < old.size())
            wheel.selected = old[static_cast<std::size_t>(c)].selected;
        loadWheel(c, wheel, source, delegate);
    }
    layoutWheels();
}

void PickerView::reloadComponent(int component)
{
    loadIfNeeded();
    if (component < 0 || component >= static_cast<int>(wheels_.size()))
        return;
    Wheel& wheel = wheels_[static_cast<std::size_t>(component)];
    if (wheel.column)
        wheel.column->removeFromSuperview();
    // The wheel keeps its selected row, which loadWheel clamps to the new row count.
    loadWheel(component, wheel, dataSource_.lock(), delegate_.lock());
    layoutWheels();
}

void PickerView::loadWheel(int component, Wheel& wheel, const std::shared_ptr<PickerViewDataSource>& source,
                           const std::shared_ptr<PickerViewDelegate>& delegate)
{
    wheel.rows = source ? std::max(0, source->numberOfRowsInComponent(*this, component)) : 0;
    std::optional<double> height = delegate ? delegate->rowHeightForComponent(*this, component) : std::nullopt;
    // A missing, zero or negative row height falls back to 44.
    wheel.rowHeight = height && *height > 0 ? *height : kDefaultRowHeight;
    wheel.width = delegate ? delegate->widthForComponent(*this, component) : std::nullopt;
    wheel.selected = std::clamp(wheel.selected, 0, std::max(0, wheel.rows - 1));
    // At rest the offset is the selected row times the row height, so row 3 at 44 points gives
    // 132.
    wheel.offset = wheel.selected * wheel.rowHeight;
    wheel.settling = false;
    wheel.byUser = false;

    // Each load builds a new column; callers remove the previous one first.
    wheel.column = ui::create<View>();
    wheel.column->setClipsToBounds(true);
    // Touches go to the picker.
    wheel.column->setUserInteractionEnabled(false);
    wheel.labels.clear();
    for (int r = 0; r < wheel.rows; ++r) {
        auto label = ui::create<Label>();
        label->setFont(kRowFont);
        label->setTextAlignment(TextAlignment::Center);
        label->setBackgroundColor(std::nullopt);
        if (delegate)
            if (auto title = delegate->titleForRow(*this, r, component))
                label->setText(*title);
        wheel.column->addSubview(label);
        wheel.labels.push_back(std::move(label));
    }
    addSubview(wheel.column);
}

void PickerView::layoutWheels()
{
    Rect b = bounds();
    std::size_t count = wheels_.size();
    if (count == 0)
        return;
    // Widths asked for are kept; the others share what is left.
    double given = 0;
    int open = 0;
    for (const Wheel& w : wheels_) {
        if (w.width)
            given += std::max(0.0, *w.width);
        else
            ++open;
    }
    double spacing = kComponentSpacing * static_cast<double>(count - 1);
    // Example: in a 320-point picker with wheels of 100 points and open width, the gap is 4 and
    // the open wheel gets 320 - 100 - 4 = 216.
    double share = open > 0 ? std::max(0.0, (b.width - given - spacing) / open) : 0;
    double total = given + share * open + spacing;
    // When every width is given, the group is centred: two 100-point wheels in 320 points total
    // 204 and start at 58.
    double x = open > 0 ? 0 : std::max(0.0, (b.width - total) / 2);
    for (Wheel& w : wheels_) {
        double width = w.width ? std::max(0.0, *w.width) : share;
        w.column->setFrame({x, 0, width, b.height});
        x += width + kComponentSpacing;
        placeLabels(w);
    }
}

void PickerView::placeLabels(Wheel& wheel)
{
    Rect b = bounds();
    double middle = b.height / 2;
    double width = wheel.column ? wheel.column->frame().width : b.width;
    for (int r = 0; r < wheel.rows; ++r) {
        auto& label = wheel.labels[static_cast<std::size_t>(r)];
        // Example: with a height of 216 the middle is 108; row 2 at 44 points with offset 44 is
        // centred at 108 + 88 - 44 = 152.
        double centre = middle + r * wheel.rowHeight - wheel.offset;
        label->setFrame({0, centre - wheel.rowHeight / 2, width, wheel.rowHeight});
        // A label is hidden only when it lies wholly above or below the wheel.
        bool outside = centre + wheel.rowHeight / 2 <= 0 || centre - wheel.rowHeight / 2 >= b.height;
        label->setHidden(outside);
        // Rows fade towards the wheel's edges.
        double distance = middle > 0 ? std::min(1.0, std::abs(centre - middle) / middle) : 0;
        // Alpha runs from 1 at the middle down to 0.35 at the top and bottom edges.
        label->setAlpha(1 - 0.65 * distance);
    }
}

void PickerView::layoutSubviews()
{
    View::layoutSubviews();
    if (!loaded_) {
        // reloadAllComponents already lays the wheels out, so nothing more is needed here.
        reloadAllComponents();
        return;
    }
    layoutWheels();
}

// --- queries and program selection ---

int PickerView::numberOfComponents()
{
    loadIfNeeded();
    return static_cast<int>(wheels_.size());
}

int PickerView::numberOfRowsInComponent(int component)
{
    loadIfNeeded();
    if (component < 0 || component >= static_cast<int>(wheels_.size()))
        return 0;
    return wheels_[static_cast<std::size_t>(component)].rows;
}

int PickerView::selectedRowInComponent(int component)
{
    loadIfNeeded();
    if (component < 0 || component >= static_cast<int>(wheels_.size()))
        return -1;
    const Wheel& wheel = wheels_[static_cast<std::size_t>(component)];
    return wheel.rows > 0 ? wheel.selected : -1;
}

double PickerView::rowHeightForComponent(int component)
{
    loadIfNeeded();
    if (component < 0 || component >= static_cast<int>(wheels_.size()))
        return kDefaultRowHeight;
    return wheels_[static_cast<std::size_t>(component)].rowHeight;
}

std::vector<std::shared_ptr<Label>> PickerView::rowLabels(int component)
{
    loadIfNeeded();
    if (component < 0 || component >= static_cast<int>(wheels_.size()))
        return {};
    return wheels_[static_cast<std::size_t>(component)].labels;
}

Rect PickerView::selectionBand() const
{
    Rect b = bounds();
    // The band takes the first wheel's row height for every wheel.
    double height = wheels_.empty() ? kDefaultRowHeight : wheels_.front().rowHeight;
    return {b.x, b.y + (b.height - height) / 2, b.width, height};
}

void PickerView::selectRow(int row, int component, bool animated)
{
    loadIfNeeded();
    if (component < 0 || component >= static_cast<int>(wheels_.size()))
        return;
    Wheel& wheel = wheels_[static_cast<std::size_t>(component)];
    if (wheel.rows == 0)
        return;
    row = std::clamp(row, 0, wheel.rows - 1);
    if (animated && View::areAnimationsEnabled()) {
        // Settling with byUser false, so the delegate is never told about this choice.
        settle(component, row, false);
        return;
    }
    wheel.selected = row;
    wheel.settling = false;
    wheel.byUser = false;
    wheel.offset = row * wheel.rowHeight;
    placeLabels(wheel);
}

// --- settling ---

void PickerView::settle(int component, int row, bool byUser)
{
    Wheel& wheel = wheels_[static_cast<std::size_t>(component)];
    // For a user settle the baseline is the row held when the touch began, or -1 after an
    // interrupted user settle, so that settle always reports a change.
    int before = byUser ? rowAtTouch_ : wheel.selected;
    wheel.selected = row;
    // The delegate hears only of user moves that end on a different row than the baseline.
    wheel.byUser = byUser && row != before;
    wheel.settleFrom = wheel.offset;
    wheel.settleTo = row * wheel.rowHeight;
    wheel.settleStart = now();
    wheel.settling = true;
    if (wheel.settleFrom == wheel.settleTo) {
        // Already there.
        tick();
        return;
    }
    ensureTimer();
}

void PickerView::ensureTimer()
{
    // One timer drives every settling wheel.
    if (timer_ && timer_->isValid())
        return;
    timer_ = scheduleTicks(kFrameInterval, [](View& self) { static_cast<PickerView&>(self).tick(); });
}

void PickerView::tick()
{
    std::vector<std::pair<int, int>> chosen;
    bool running = false;
    for (std::size_t c = 0; c < wheels_.size(); ++c) {
        Wheel& wheel = wheels_[c];
        if (!wheel.settling)
            continue;
        double t = std::min(1.0, (now() - wheel.settleStart) / kSettleDuration);
        if (wheel.settleFrom == wheel.settleTo)
            t = 1;
        // The ease-out is cubic: at half the duration, 1 - 0.5^3 = 0.875 of the distance is
        // covered.
        double eased = 1 - std::pow(1 - t, 3);
        wheel.offset = wheel.settleFrom + (wheel.settleTo - wheel.settleFrom) * eased;
        if (t >= 1) {
            wheel.offset = wheel.settleTo;
            wheel.settling = false;
            if (wheel.byUser)
                chosen.emplace_back(wheel.selected, static_cast<int>(c));
            wheel.byUser = false;
        } else {
            running = true;
        }
        placeLabels(wheel);
    }
    // The timer stops once no wheel is still moving.
    if (!running && timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    auto delegate = delegate_.lock();
    // The delegate is told only after every wheel has been updated, so its callbacks see the final
    // offsets.
    for (auto [row, component] : chosen)
        if (delegate)
            delegate->didSelectRow(*this, row, component);
}

// --- touches ---

int PickerView::componentAt(Point point) const
{
    for (std::size_t c = 0; c < wheels_.size(); ++c) {
        Rect f = wheels_[c].column->frame();
        // Only x is tested, on half-open ranges; points in the gaps between columns give -1.
        if (point.x >= f.x && point.x < f.maxX())
            return static_cast<int>(c);
    }
    return -1;
}

void PickerView::touchesBegan(const std::vector<Touch>& touches)
{
    loadIfNeeded();
    // A touch outside any wheel, or on a wheel without rows, leaves this at -1, so the moved,
    // ended and cancelled handlers ignore it.
    touchComponent_ = -1;
    if (touches.empty())
        return;
    Point p = touches.front().locationInView(this);
    int c = componentAt(p);
    if (c < 0 || wheels_[static_cast<std::size_t>(c)].rows == 0)
        return;
    Wheel& wheel = wheels_[static_cast<std::size_t>(c)];
    touchComponent_ = c;
    touchStart_ = p;
    touchMoved_ = false;
    // A wheel still settling stops under the finger; a pending choice of the
    // user counts as made.
    rowAtTouch_ = wheel.settling && wheel.byUser ? -1 : wheel.selected;
    wheel.settling = false;
    wheel.byUser = false;
    offsetAtTouch_ = wheel.offset;
}

void PickerView::touchesMoved(const std::vector<Touch>& touches)
{
    if (touchComponent_ < 0 || touches.empty())
        return;
    Wheel& wheel = wheels_[static_cast<std::size_t>(touchComponent_)];
    Point p = touches.front().locationInView(this);
    double dy = p.y - touchStart_.y;
    // Until the finger has gone more than 10 points up or down the touch still counts as a tap;
    // after that it stays a drag.
    if (!touchMoved_ && std::abs(dy) <= kTapSlop)
        return;
    touchMoved_ = true;
    // Dragging down lowers the offset and brings earlier rows to the band; the offset is held
    // between row 0 and the last row.
    wheel.offset = std::clamp(offsetAtTouch_ - dy, 0.0, (wheel.rows - 1) * wheel.rowHeight);
    placeLabels(wheel);
}

void PickerView::touchesEnded(const std::vector<Touch>& touches)
{
    int c = touchComponent_;
    touchComponent_ = -1;
    if (c < 0 || c >= static_cast<int>(wheels_.size()) || touches.empty())
        return;
    Wheel& wheel = wheels_[static_cast<std::size_t>(c)];
    Point p = touches.front().locationInView(this);
    int row;
    if (touchMoved_) {
        // The nearest row: an offset of 70 with 44-point rows gives 1.59, which rounds to row 2.
        row = static_cast<int>(std::lround(wheel.offset / wheel.rowHeight));
    } else {
        // A tap: the row under the finger.
        double fromMiddle = p.y - bounds().height / 2 + wheel.offset;
        // Example: a height of 216, a tap at y = 200 and offset 0 give 92 / 44 + 0.5 = 2.59, so
        // row 2; a tap beyond the rows falls back to the nearest row.
        row = static_cast<int>(std::floor(fromMiddle / wheel.rowHeight + 0.5));
        if (row < 0 || row >= wheel.rows)
            row = static_cast<int>(std::lround(wheel.offset / wheel.rowHeight));
    }
    settle(c, std::clamp(row, 0, wheel.rows - 1), true);
}

void PickerView::touchesCancelled(const std::vector<Touch>& touches)
{
    int c = touchComponent_;
    touchComponent_ = -1;
    if (c < 0 || c >= static_cast<int>(wheels_.size()))
        return;
    Wheel& wheel = wheels_[static_cast<std::size_t>(c)];
    // A cancelled touch still settles on the nearest row and counts as the user's choice.
    settle(c, std::clamp(static_cast<int>(std::lround(wheel.offset / wheel.rowHeight)), 0, wheel.rows - 1), true);
}

// --- drawing ---

void PickerView::draw(Canvas& canvas, const Rect& rect)
{
    if (!showsSelectionIndicator_ || wheels_.empty())
        return;
    Rect band = selectionBand();
    // Two half-point lines mark the top and the bottom of the band.
    canvas.fillRect({band.x, band.y, band.width, 0.5}, kBandLine);
    canvas.fillRect({band.x, band.maxY() - 0.5, band.width, 0.5}, kBandLine);
}

} // namespace ui
