#pragma once

#include "platform/ui/ScrollView.h"

#include <compare>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class TableView;
class TableViewCell;

// A row of a table: its section and its row in that section.
struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewSeparatorStyle { None, SingleLine };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

// Where a table's rows come from.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    // May build a new cell every time: a table reuses only cells made with a
    // reuse identifier. Nothing here shows an empty row.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& indexPath) = 0;
};

// How a table's rows look and what a tap on one does. The table is a
// scroll view and this is also its scroll view delegate.
class TableViewDelegate : public virtual ScrollViewDelegate {
public:
    // Nothing: the table's `rowHeight()`.
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int section) { return nullptr; }
    // Nothing: the header view's height, or the table's default.
    virtual std::optional<double> heightForHeaderInSection(TableView&, int section) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int section) { return nullptr; }
    virtual std::optional<double> heightForFooterInSection(TableView&, int section) { return std::nullopt; }
    // Just before the row's cell joins the table.
    virtual void willDisplayCell(TableView&, TableViewCell& cell, const IndexPath&) {}
    // No: a touch on the row does not highlight it (it may still be selected).
    virtual bool shouldHighlightRow(TableView&, const IndexPath&) { return true; }
    // The row to select instead, or nothing to refuse the selection.
    virtual std::optional<IndexPath> willSelectRow(TableView&, const IndexPath& indexPath) { return indexPath; }
    virtual void didSelectRow(TableView&, const IndexPath&) {}
    virtual void didDeselectRow(TableView&, const IndexPath&) {}
};

// Rows in sections, laid out top to bottom, built by the data source as
// they come into sight. Rows that leave the visible part give up their
// cells: cells with a reuse identifier wait in a queue for
// `dequeueReusableCellWithIdentifier`, the others are let go.
//
// The data is read on `reloadData`, or at the first layout when nobody
// asked: the number of sections, the rows of each, every row's height and
// the header and footer heights; then the cells of the visible rows, each
// followed by `willDisplayCell`.
//
// A tap on a row highlights it when the finger goes down (unless
// `shouldHighlightRow` says no) and selects it when the finger is lifted on
// it: `willSelectRow`, then `didDeselectRow` for a row selected before, then
// `didSelectRow`. A touch that becomes a drag selects nothing; a control in
// a row keeps its touches and the row is not selected.
class TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;

    static std::shared_ptr<TableView> create(const Rect& frame, TableViewStyle style = TableViewStyle::Plain);

    ~TableView() override;
    void initWithFrame(const Rect& frame) override;

    TableViewStyle style() const { return style_; }
    // Before the first load only (the style's defaults are applied again).
    void setStyle(TableViewStyle style);

    std::weak_ptr<TableViewDataSource> dataSource() const { return dataSource_; }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::weak_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_; }
    // Also the scroll view delegate.
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);

    // Reads everything from the data source again and rebuilds the visible
    // rows. The selection goes; the offset stays (kept inside the content).
    void reloadData();

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    // Header and footer heights of sections whose delegate gives neither a
    // height nor a view: 0 in plain tables, 10 in grouped ones.
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height) { sectionHeaderHeight_ = height; }
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height) { sectionFooterHeight_ = height; }

    TableViewSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewSeparatorStyle style);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(Color color);

    // Fills the table behind the rows and does not scroll.
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);
    // Above the first section and below the last one, at their own heights.
    std::shared_ptr<View> tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    std::shared_ptr<View> tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows);

    // A waiting cell given back with this identifier, or nothing.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);

    int numberOfSections();
    int numberOfRowsInSection(int section);
    // The cell of a visible row, nothing for a row out of sight.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell);
    // Visible cells from top to bottom.
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    // The row under a point of the content, if any.
    std::optional<IndexPath> indexPathForRowAtPoint(Point point);
    // In content coordinates; empty for a row that does not exist.
    Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    Rect rectForHeaderInSection(int section);
    Rect rectForSection(int section);
    // The header view of a visible section (built by the delegate).
    std::shared_ptr<View> headerViewForSection(int section);

    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Selects without asking the delegate, then scrolls the row into sight.
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                              TableViewScrollPosition position = TableViewScrollPosition::None);
    // Without telling the delegate.
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    void layoutSubviews() override;
    void didMoveToWindow() override;
    std::string typeName() const override { return "TableView"; }

protected:
    TableView();

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

    void visibleRectDidChange() override;
    void draggingDidBegin() override;

private:
    struct SectionInfo {
        double headerHeight = 0;
        double footerHeight = 0;
        double top = 0;   // the header's top in content coordinates
        std::vector<double> rowTops;
        std::vector<double> rowHeights;
        double height() const;
    };

    void loadIfNeeded();
    void scheduleLoad();
    void computeGeometry();
    void updateContentSize();
    void layoutRows();
    void buildVisibleRows();
    void layoutSupplementaryViews();
    void giveBack(const std::shared_ptr<TableViewCell>& cell);
    void decorate(TableViewCell& cell, const IndexPath& path) const;
    bool validPath(const IndexPath& path) const;
    std::shared_ptr<TableViewDelegate> delegateObject() const { return tableDelegate_.lock(); }
    void setHighlightedRow(std::optional<IndexPath> path);
    void selectFromTap(const IndexPath& path);
    void applyDefaultsForStyle();

    TableViewStyle style_ = TableViewStyle::Plain;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    double rowHeight_ = kDefaultRowHeight;
    double sectionHeaderHeight_ = 0;
    double sectionFooterHeight_ = 0;
    TableViewSeparatorStyle separatorStyle_ = TableViewSeparatorStyle::SingleLine;
    Color separatorColor_;
    bool allowsSelection_ = true;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> tableHeaderView_;
    std::shared_ptr<View> tableFooterView_;

    bool loaded_ = false;
    bool loading_ = false;
    // A reload asked for while rows were being built (from a data source
    // call) runs once they are done.
    bool layingOut_ = false;
    bool reloadPending_ = false;
    std::vector<SectionInfo> sections_;
    double sectionsTop_ = 0;
    double sectionsBottom_ = 0;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<int, std::shared_ptr<View>> headers_;
    std::map<int, std::shared_ptr<View>> footers_;
    std::map<std::string, std::deque<std::shared_ptr<TableViewCell>>> reusable_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> highlighted_;
    std::optional<IndexPath> touchedRow_;
};

} // namespace ui
