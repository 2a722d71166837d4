/*
 * Tests the table view through a recording data source and delegate. Each test sets the fields of
 * Rows, loads a 320x440 table placed 100 points down a window, and compares logged calls, frames,
 * offsets and selection with expected values. Rows answers every table question and writes each
 * call as a "name section.row" string, and only() filters that log by prefix so a test checks just
 * the calls it cares about. The fixture builds a fresh window, table and Rows for each test.
 * pointOnRow and tap turn row positions into window touches, so selection goes through the same
 * touch path a finger would.
 */
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using ui::IndexPath;
using ui::Point;
using ui::Rect;
using ui::TableView;
using ui::TableViewCell;

// Formats a path as section.row; for example {1, 6} gives "1.6". Every log entry and every
// expected string uses this form.
std::string str(const IndexPath& p)
{
    return std::to_string(p.section) + "." + std::to_string(p.row);
}

// Counts the times the table hands it out again.
class CountingCell : public TableViewCell {
public:
    // Starts at zero for a freshly made cell, so a positive count means the table handed this cell
    // out again.
    int reuses = 0;
    void prepareForReuse() override
    {
        // The base reset runs before the count goes up, so subclassing loses none of it.
        TableViewCell::prepareForReuse();
        ++reuses;
    }

protected:
    // Protected, so cells are made through ui::create, as cellForRowAtIndexPath does.
    CountingCell() = default;
};

// A table's data source and delegate as the screens write them, writing
// down every call.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // One section of 20 rows by default. Its size is the section count, and tests replace it
    // before reloadData.
    std::vector<int> rowsPerSection{20};
    std::optional<std::string> reuseIdentifier;   // none: a new cell every time
    // Every row is 44 points tall unless a test swaps this; 440 / 44 gives the ten visible rows
    // the tests expect.
    std::function<double(const IndexPath&)> rowHeight = [](const IndexPath&) { return 44.0; };
    // Returned unchanged by heightForHeaderInSection; only the header test sets it.
    std::optional<double> headerHeight;
    bool headerViews = false;
    // By default every row highlights and selects itself; the tap test swaps in per-case answers.
    std::function<bool(const IndexPath&)> shouldHighlight = [](const IndexPath&) { return true; };
    std::function<std::optional<IndexPath>(const IndexPath&)> willSelect = [](const IndexPath& p) {
        return std::optional<IndexPath>(p);
    };

    // Every call in order, such as "cell 0.3". Tests clear it to look at one stretch of calls.
    std::vector<std::string> log;
    // Counts only cells that came back from dequeueReusableCellWithIdentifier, not new ones.
    int dequeued = 0;

    int numberOfSections(TableView&) override
    {
        log.push_back("sections");
        return static_cast<int>(rowsPerSection.size());
    }
    int numberOfRowsInSection(TableView&, int section) override
    {
        log.push_back("rows " + std::to_string(section));
        // operator[] has no bound check, so the table must ask only for sections below
        // numberOfSections.
        return rowsPerSection[static_cast<std::size_t>(section)];
    }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& p) override
    {
        log.push_back("cell " + str(p));
        std::shared_ptr<TableViewCell> cell;
        // With an identifier, a recycled cell is tried first and counted in dequeued.
        if (reuseIdentifier) {
            cell = table.dequeueReusableCellWithIdentifier(*reuseIdentifier);
            if (cell)
                ++dequeued;
        } else {
            // What the screens do: ask for a cell of an identifier no cell has.
            EXPECT_EQ(table.dequeueReusableCellWithIdentifier("LazyTableCell"), nullptr);
        }
        // A new CountingCell carries the current identifier, empty or not, which is the name the
        // table can later recycle it under.
        if (!cell) {
            auto counting = ui::create<CountingCell>();
            counting->setReuseIdentifier(reuseIdentifier);
            cell = counting;
        }
        // Set on new and recycled cells alike, so a reused cell shows its new row, for example
        // "Row 0.15".
        cell->textLabel()->setText("Row " + str(p));
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& p) override
    {
        log.push_back("height " + str(p));
        return rowHeight(p);
    }
    std::optional<double> heightForHeaderInSection(TableView&, int) override { return headerHeight; }
    std::shared_ptr<ui::View> viewForHeaderInSection(TableView&, int section) override
    {
        // Without headerViews nothing is logged, so header entries appear only in the header test.
        if (!headerViews)
            return nullptr;
        log.push_back("header " + std::to_string(section));
        auto view = ui::create<ui::View>({0, 0, 320, 30});
        // Tag 100 + section tells the header test which section's view it got: 100 for section 0,
        // 101 for section 1.
        view->setTag(100 + section);
        return view;
    }
    void willDisplayCell(TableView&, TableViewCell&, const IndexPath& p) override
    {
        log.push_back("display " + str(p));
    }
    bool shouldHighlightRow(TableView&, const IndexPath& p) override
    {
        log.push_back("shouldHighlight " + str(p));
        return shouldHighlight(p);
    }
    std::optional<IndexPath> willSelectRow(TableView&, const IndexPath& p) override
    {
        log.push_back("willSelect " + str(p));
        return willSelect(p);
    }
    void didSelectRow(TableView&, const IndexPath& p) override { log.push_back("didSelect " + str(p)); }
    void didDeselectRow(TableView&, const IndexPath& p) override { log.push_back("didDeselect " + str(p)); }

    // The calls whose names start with one of the prefixes.
    std::vector<std::string> only(std::initializer_list<const char*> prefixes) const
    {
        // Keeps log order. rfind(prefix, 0) == 0 holds only when the entry starts with the prefix;
        // an entry matching two prefixes is copied twice.
        std::vector<std::string> out;
        for (const auto& entry : log)
            for (const char* prefix : prefixes)
                if (entry.rfind(prefix, 0) == 0)
                    out.push_back(entry);
        return out;
    }
};

class TableViewTest : public testsupport::SandboxTest {
protected:
    // The table is set up with Rows as both data source and delegate before it joins the window,
    // so its first load already reaches the recorder.
    void SetUp() override
    {
        SandboxTest::SetUp();
        window = ui::Window::create({0, 0, 320, 568});
        // 100 points down the window, so row rects in the table differ from window points and must
        // be converted before touching.
        table = TableView::create({0, 100, 320, 440});
        rows = std::make_shared<Rows>();
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->addSubview(table);
    }

    // A window point over a row of the table as it lies now.
    Point pointOnRow(const IndexPath& p)
    {
        // The rect is in the table's content coordinates. Converting its centre to the nullptr
        // view gives a window point that takes the current scroll into account.
        Rect r = table->rectForRowAtIndexPath(p);
        return table->convertPointToView({r.midX(), r.midY()}, nullptr);
    }

    // Begins and ends at one point with no move between, so the touch counts as a tap, not a drag.
    void tap(Point p)
    {
        window->sendTouchBegan(p);
        window->sendTouchEnded(p);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Rows> rows;
};

// All counts come first, then the height of every row, including the 13 rows out of sight, before
// any cell is built. Cells are built only for the ten rows in the 440 points.
TEST_F(TableViewTest, ReloadReadsCountsThenHeightsThenBuildsOnlyTheVisibleRows)
{
    rows->rowsPerSection = {3, 20};
    table->reloadData();

    std::vector<std::string> expected{"sections", "rows 0", "rows 1", "height 0.0", "height 0.1", "height 0.2"};
    for (int r = 0; r < 20; ++r)
        expected.push_back("height 1." + std::to_string(r));
    // 440 points show ten rows of 44: three of section 0, seven of section 1.
    for (const char* p : {"0.0", "0.1", "0.2", "1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6"}) {
        expected.push_back(std::string("cell ") + p);
        expected.push_back(std::string("display ") + p);
    }
    EXPECT_EQ(rows->only({"sections", "rows", "height", "cell", "display"}), expected);
    // All 23 rows at 44 points: 3 + 20 = 23, so 1012 points.
    EXPECT_EQ(table->contentSize().height, 23 * 44);
    EXPECT_EQ(table->visibleCells().size(), 10u);
    EXPECT_EQ(table->numberOfRowsInSection(1), 20);
}

// Nothing is asked before the loop turns; runUntilIdle lets the table in the window load itself
// without reloadData.
TEST_F(TableViewTest, TableOnScreenLoadsAtTheNextTurnWithoutReloadData)
{
    rows->rowsPerSection = {2};
    EXPECT_TRUE(rows->log.empty());
    runUntilIdle();
    EXPECT_EQ(rows->only({"cell"}), (std::vector<std::string>{"cell 0.0", "cell 0.1"}));
    auto cell = table->cellForRowAtIndexPath({0, 1});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->superview(), table);
    // Row 1 sits one 44-point row down, at full table width.
    EXPECT_EQ(cell->frame(), (Rect{0, 44, 320, 44}));
}

// Runs twice. Without an identifier no cell comes back; with "Row", cells that leave sight are
// handed to rows that come into it.
TEST_F(TableViewTest, CellsOfRowsOutOfSightAreNoneAndOnlyCellsWithAReuseIdentifierComeBack)
{
    struct Case {
        std::optional<std::string> reuseIdentifier;
        bool reused;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{"Row", true}}) {
        SCOPED_TRACE(c.reuseIdentifier.value_or("no identifier"));
        rows->reuseIdentifier = c.reuseIdentifier;
        // Back to the top and reloaded, so the second case starts from the same ten visible rows.
        table->setContentOffset({0, 0});
        table->reloadData();
        // Zeroed after the reload, so only dequeues caused by the scroll count.
        rows->dequeued = 0;
        auto before = table->visibleCells();
        auto firstRowCell = table->cellForRowAtIndexPath({0, 0});
        ASSERT_NE(firstRowCell, nullptr);
        // Row 15 starts at 15 * 44 = 660, past the 440 points shown, so it has no cell.
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 15}), nullptr);

        // Offset 440 shows rows 10 to 19 (440 to 880), so row 0 leaves sight.
        table->setContentOffset({0, 440});
        EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
        // Gone from the table, or showing a row that came into sight.
        EXPECT_EQ(firstRowCell->superview() != nullptr, c.reused);
        // The old cell no longer maps to row 0, whether it was dropped or reused.
        EXPECT_NE(table->indexPathForCell(*firstRowCell), (IndexPath{0, 0}));
        auto later = table->cellForRowAtIndexPath({0, 15});
        ASSERT_NE(later, nullptr);
        EXPECT_EQ(later->superview(), table);

        EXPECT_EQ(rows->dequeued > 0, c.reused);
        if (c.reused) {
            // The rows that came into sight got the cells that left it.
            EXPECT_NE(std::find(before.begin(), before.end(), later), before.end());
            // Every cell comes from cellForRowAtIndexPath, which only makes CountingCell, so the
            // downcast holds.
            EXPECT_GT(static_cast<CountingCell&>(*later).reuses, 0);
            EXPECT_EQ(later->textLabel()->text(), "Row 0.15");
        } else {
            EXPECT_EQ(static_cast<CountingCell&>(*later).reuses, 0);
        }
    }
}

TEST_F(TableViewTest, TapHighlightsOnTouchDownAndSelectsOnTouchUpAsTheDelegateAllows)
{
    struct Case {
        const char* name;
        bool shouldHighlight;
        std::optional<IndexPath> willSelectAnswer;   // for a tap on row 2
        bool highlightedWhileDown;
        std::optional<IndexPath> selected;
    };
    // In "redirected", willSelect answers row 4, so row 4 ends up selected though row 2 was
    // tapped. In "refused", it answers nothing and no didSelect follows.
    const Case cases[] = {
        {"plain tap", true, IndexPath{0, 2}, true, IndexPath{0, 2}},
        {"no highlight, still selected", false, IndexPath{0, 2}, false, IndexPath{0, 2}},
        {"refused", true, std::nullopt, true, std::nullopt},
        {"redirected", true, IndexPath{0, 4}, true, IndexPath{0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table->reloadData();
        rows->log.clear();
        // Captured by reference; c lives through this iteration, which is when the answers are
        // asked.
        rows->shouldHighlight = [&](const IndexPath&) { return c.shouldHighlight; };
        rows->willSelect = [&](const IndexPath&) { return c.willSelectAnswer; };
        auto cell = table->cellForRowAtIndexPath({0, 2});

        window->sendTouchBegan(pointOnRow({0, 2}));
        // The highlight shows while the finger is down only if shouldHighlight allowed it.
        EXPECT_EQ(cell->isHighlighted(), c.highlightedWhileDown);
        window->sendTouchEnded(pointOnRow({0, 2}));
        // Lifting the finger clears the highlight in every case, selected or not.
        EXPECT_FALSE(cell->isHighlighted());

        // willSelect is asked even when highlighting was refused, so refusing the highlight never
        // blocks selection.
        std::vector<std::string> expected{"shouldHighlight 0.2", "willSelect 0.2"};
        if (c.selected)
            expected.push_back("didSelect " + str(*c.selected));
        EXPECT_EQ(rows->only({"shouldHighlight", "willSelect", "didSelect", "didDeselect"}), expected);
        EXPECT_EQ(table->indexPathForSelectedRow(), c.selected);
        if (c.selected) {
            EXPECT_TRUE(table->cellForRowAtIndexPath(*c.selected)->isSelected());
        }
    }
}

TEST_F(TableViewTest, SelectingAnotherRowDeselectsTheFirstAndProgramDeselectionIsSilent)
{
    table->reloadData();
    tap(pointOnRow({0, 1}));
    rows->log.clear();
    tap(pointOnRow({0, 3}));
    // Order matters: willSelect of the new row, then didDeselect of the old row, then didSelect of
    // the new row.
    EXPECT_EQ(rows->only({"willSelect", "didSelect", "didDeselect"}),
              (std::vector<std::string>{"willSelect 0.3", "didDeselect 0.1", "didSelect 0.3"}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());

    // The selected look fades out, then leaves the cell.
    const auto plainLook = table->cellForRowAtIndexPath({0, 5})->subviews().size();
    auto cell = table->cellForRowAtIndexPath({0, 3});
    EXPECT_GT(cell->subviews().size(), plainLook);
    rows->log.clear();
    // Animated, so the selection clears at once but the extra subview stays until the fade ends
    // within advance(0.5).
    table->deselectRowAtIndexPath({0, 3}, true);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    EXPECT_FALSE(cell->isSelected());
    EXPECT_GT(cell->subviews().size(), plainLook);
    advance(0.5);
    EXPECT_EQ(cell->subviews().size(), plainLook);
    // Deselecting from code calls no delegate method, not even didDeselect.
    EXPECT_TRUE(rows->log.empty());

    // Nothing is selected while selection is off.
    table->setAllowsSelection(false);
    tap(pointOnRow({0, 3}));
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    // The delegate isn't even asked willSelect while selection is off.
    EXPECT_TRUE(rows->only({"willSelect", "didSelect"}).empty());
}

TEST_F(TableViewTest, DragOverRowsScrollsWithoutSelecting)
{
    table->reloadData();
    auto cell = table->cellForRowAtIndexPath({0, 5});
    Point start = pointOnRow({0, 5});
    window->sendTouchBegan(start);
    EXPECT_TRUE(cell->isHighlighted());
    // A 30-point move already drops the highlight, before the finger lifts.
    window->sendTouchMoved({start.x, start.y - 30});
    EXPECT_FALSE(cell->isHighlighted());
    window->sendTouchMoved({start.x, start.y - 60});
    advance(0.5);
    window->sendTouchEnded({start.x, start.y - 60});

    // The offset follows the finger: 60 points up gives offset 60.
    EXPECT_EQ(table->contentOffset(), (Point{0, 60}));
    EXPECT_TRUE(rows->only({"willSelect", "didSelect"}).empty());
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(TableViewTest, ButtonInACellTakesTheTapWithoutSelectingTheRow)
{
    int taps = 0;
    table->reloadData();
    auto cell = table->cellForRowAtIndexPath({0, 1});
    // Covers x 200 to 300 of the cell's content view, the full 44-point row height.
    auto button = ui::create<ui::Control>({200, 0, 100, 44});
    button->addTarget(ui::ControlEvent::TouchUpInside, [&](ui::Control&) { ++taps; });
    cell->contentView()->addSubview(button);
    rows->log.clear();

    // {50, 22} is the button's centre: half of 100 by 44.
    Point p = button->convertPointToView({50, 22}, nullptr);
    window->sendTouchBegan(p);
    EXPECT_FALSE(cell->isHighlighted());
    window->sendTouchEnded(p);
    EXPECT_EQ(taps, 1);
    // The touch on the control reaches the delegate not at all, not even shouldHighlight.
    EXPECT_TRUE(rows->log.empty());
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);

    // Beside the button the row takes the tap.
    tap(cell->convertPointToView({50, 22}, nullptr));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
}

TEST_F(TableViewTest, SectionHeadersSitAboveTheirRowsAndFloatInPlainTables)
{
    rows->rowsPerSection = {5, 20};
    rows->headerHeight = 30;
    rows->headerViews = true;
    table->reloadData();

    // Row 0.0 starts below its 30-point header.
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).y, 30);
    // 30 for header 0 + 5 * 44 = 220 for section 0's rows + 30 for header 1 = 280.
    EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).y, 30 + 5 * 44 + 30);
    // Two headers plus 25 rows: 60 + 1100 = 1160.
    EXPECT_EQ(table->contentSize().height, 2 * 30 + 25 * 44);
    auto header0 = table->headerViewForSection(0);
    ASSERT_NE(header0, nullptr);
    EXPECT_EQ(header0->tag(), 100);
    EXPECT_EQ(header0->frame(), (Rect{0, 0, 320, 30}));

    // Scrolled into section 0: its header stays at the top of what shows.
    table->setContentOffset({0, 100});
    // Header 0 floats: its y follows the offset, 100, instead of staying at 0.
    EXPECT_EQ(header0->frame().y, 100);
    // Section 1's header pushes it up, then takes the top itself.
    table->setContentOffset({0, 240});
    // Section 1's header starts at 250. At offset 240 the two would overlap, so header 0 is pushed
    // up to 250 - 30 = 220, just above it.
    EXPECT_EQ(header0->frame().y, 250 - 30);
    auto header1 = table->headerViewForSection(1);
    ASSERT_NE(header1, nullptr);
    table->setContentOffset({0, 400});
    // At 400, section 0's rows (ending at 250) are out of sight, header 1 floats at the offset,
    // and header 0 has no view.
    EXPECT_EQ(header1->frame().y, 400);
    EXPECT_EQ(table->headerViewForSection(0), nullptr);
    // Header views are asked for once per load.
    EXPECT_EQ(rows->only({"header"}), (std::vector<std::string>{"header 0", "header 1"}));

    // Grouped tables scroll their headers with the rows.
    auto grouped = TableView::create({0, 0, 320, 440}, ui::TableViewStyle::Grouped);
    grouped->setDataSource(rows);
    grouped->setDelegate(rows);
    grouped->reloadData();
    grouped->setContentOffset({0, 10});
    ASSERT_NE(grouped->headerViewForSection(0), nullptr);
    // With offset 10 the grouped header stays at 0, moving with its rows.
    EXPECT_EQ(grouped->headerViewForSection(0)->frame().y, 0);
}

TEST_F(TableViewTest, RowHeightsComeFromTheDelegateAndScrollToRowShowsTheRow)
{
    // Even rows are 50 points and odd rows 100, so each pair takes 150 points and row 3 starts at
    // 50 + 100 + 50 = 200.
    rows->rowHeight = [](const IndexPath& p) { return p.row % 2 == 0 ? 50.0 : 100.0; };
    table->reloadData();
    EXPECT_EQ(table->rectForRowAtIndexPath({0, 3}), (Rect{0, 200, 320, 100}));
    // Row 3 spans [200, 300): 299 lies inside it, and 300 already belongs to row 4.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 299}), (IndexPath{0, 3}));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 300}), (IndexPath{0, 4}));

    table->scrollToRowAtIndexPath({0, 9}, ui::TableViewScrollPosition::Top, false);
    // Row 9 starts at 4 * 150 + 50 = 650, and Top puts the offset there.
    EXPECT_EQ(table->contentOffset().y, 650);
    EXPECT_NE(table->cellForRowAtIndexPath({0, 9}), nullptr);
    table->scrollToRowAtIndexPath({0, 19}, ui::TableViewScrollPosition::Top, false);
    // Not past the end of the content.
    EXPECT_EQ(table->contentOffset().y, 1500 - 440);
    // Row 2 spans 150 to 200, above the current view. None scrolls only as far as needed, bringing
    // its top to the top edge at 150; being animated, the offset is read after advance(0.5).
    table->scrollToRowAtIndexPath({0, 2}, ui::TableViewScrollPosition::None, true);
    advance(0.5);
    EXPECT_EQ(table->contentOffset().y, 150);
}

TEST_F(TableViewTest, SeparatorsFollowTheStyle)
{
    table->reloadData();
    auto cell = table->cellForRowAtIndexPath({0, 0});
    auto subviewCount = [&] { return cell->subviews().size(); };
    std::size_t withSeparator = subviewCount();
    table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    // Turning separators off takes exactly one subview away from a cell already on screen.
    EXPECT_EQ(subviewCount(), withSeparator - 1);
    table->reloadData();
    // After the reload, every visible cell holds nothing but its content view.
    for (const auto& c : table->visibleCells())
        for (const auto& sub : c->subviews())
            EXPECT_EQ(sub, c->contentView());
}

} // namespace
