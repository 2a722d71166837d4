#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace foundation {
class Timer;
}

namespace ui {

class Label;
class PickerView;

// How many wheels a picker has and how many rows each holds.
class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponents(PickerView&) { return 1; }
    virtual int numberOfRowsInComponent(PickerView&, int component) = 0;
};

// What the rows show and what a choice does.
class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    // Nothing: an empty row.
    virtual std::optional<std::string> titleForRow(PickerView&, int row, int component) { return std::nullopt; }
    // Nothing: the picker's width shared equally.
    virtual std::optional<double> widthForComponent(PickerView&, int component) { return std::nullopt; }
    // Nothing: 44 points.
    virtual std::optional<double> rowHeightForComponent(PickerView&, int component) { return std::nullopt; }
    // The user chose a row (by turning the wheel or tapping a row) and the
    // wheel came to rest on it. Never for the first display or for rows
    // chosen by the program.
    virtual void didSelectRow(PickerView&, int row, int component) {}
};

// Wheels of rows side by side; the row in the band across the middle of
// each wheel is its selected row. A finger turns a wheel; when it lets go
// the wheel settles on the nearest row. A tap on a row above or below the
// band turns the wheel to that row.
class PickerView : public View {
public:
    static constexpr double kDefaultHeight = 216;
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kComponentSpacing = 4;
    static constexpr double kSettleDuration = 0.25;
    static constexpr double kTapSlop = 10;

    ~PickerView() override;
    // An empty height takes the usual 216 points.
    void initWithFrame(const Rect& frame) override;

    std::weak_ptr<PickerViewDataSource> dataSource() const { return dataSource_; }
    void setDataSource(std::weak_ptr<PickerViewDataSource> dataSource);
    std::weak_ptr<PickerViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<PickerViewDelegate> delegate);

    // The lines above and below the band.
    bool showsSelectionIndicator() const { return showsSelectionIndicator_; }
    void setShowsSelectionIndicator(bool shows) { showsSelectionIndicator_ = shows; }

    // Read again from the data source and the delegate; selections are kept
    // where the rows still exist.
    void reloadAllComponents();
    void reloadComponent(int component);

    int numberOfComponents();
    int numberOfRowsInComponent(int component);
    // -1 for a wheel without rows.
    int selectedRowInComponent(int component);
    // Turns the wheel to the row without telling the delegate.
    void selectRow(int row, int component, bool animated);
    double rowHeightForComponent(int component);
    // The labels that show a wheel's rows (row order).
    std::vector<std::shared_ptr<Label>> rowLabels(int component);
    // The band's rectangle, in the bounds' coordinates.
    Rect selectionBand() const;

    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& rect) override;
    std::string typeName() const override { return "PickerView"; }

protected:
    PickerView();

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

private:
    struct Wheel {
        int rows = 0;
        double rowHeight = kDefaultRowHeight;
        std::optional<double> width;
        int selected = 0;
        double offset = 0;   // selected row * row height when at rest
        std::shared_ptr<View> column;
        std::vector<std::shared_ptr<Label>> labels;
        // Settling: from, to, start; and whether the user moved it.
        bool settling = false;
        double settleFrom = 0, settleTo = 0, settleStart = 0;
        bool byUser = false;
    };

    void loadIfNeeded();
    void loadWheel(int component, Wheel& wheel, const std::shared_ptr<PickerViewDataSource>& source,
                   const std::shared_ptr<PickerViewDelegate>& delegate);
    void layoutWheels();
    void placeLabels(Wheel& wheel);
    int componentAt(Point point) const;
    void settle(int component, int row, bool byUser);
    void tick();
    void ensureTimer();

    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    bool showsSelectionIndicator_ = false;
    bool loaded_ = false;
    std::vector<Wheel> wheels_;
    std::shared_ptr<foundation::Timer> timer_;

    // The touch under way.
    int touchComponent_ = -1;
    Point touchStart_;
    double offsetAtTouch_ = 0;
    int rowAtTouch_ = 0;
    bool touchMoved_ = false;
};

} // namespace ui
