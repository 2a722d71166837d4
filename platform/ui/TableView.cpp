/*
 * Lays out a data source's rows in a vertical scroll view. computeGeometry asks the data source
 * and the delegate for counts and heights once per load and caches every row's top and height in
 * sections_. buildVisibleRows then searches those tops against the bounds, asks for cells only for
 * rows on screen, and gives departing cells back to reuse queues keyed by identifier. Loading is
 * deferred to the next layout, the next run-loop turn after joining a window, or the first query,
 * all through loadIfNeeded. Touches pass to ScrollView first, and a row is highlighted or selected
 * only while the touch is no drag.
 */
#include "platform/ui/TableView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/TableViewCell.h"

#include <algorithm>

namespace ui {

namespace {

const Color kGroupedBackground = Color::rgb255(239, 239, 244);
const Color kDefaultSeparator = Color::rgb255(200, 199, 204);
constexpr double kGroupedSectionSpacing = 10;

} // namespace

double TableView::SectionInfo::height() const
{
    // The rows span from the first row's top to the last row's end. Example: top 0, header 10 and
    // two 44-point rows give rowTops 10 and 54, so rows = 54 + 44 - 10 = 88. With a 10-point
    // footer the height is 108.
    double rows = rowHeights.empty() ? 0 : rowTops.back() + rowHeights.back() - (top + headerHeight);
    return headerHeight + rows + footerHeight;
}

std::shared_ptr<TableView> TableView::create(const Rect& frame, TableViewStyle style)
{
    auto table = foundation::construct<TableView>();
    // The style is set before initWithFrame, so applyDefaultsForStyle sees it.
    table->style_ = style;
    table->initWithFrame(frame);
    return table;
}

TableView::TableView() : separatorColor_(kDefaultSeparator) {}

TableView::~TableView() = default;

void TableView::initWithFrame(const Rect& frame)
{
    ScrollView::initWithFrame(frame);
    // Lets a table shorter than its bounds still be dragged.
    setAlwaysBounceVertical(true);
    applyDefaultsForStyle();
}

void TableView::applyDefaultsForStyle()
{
    bool grouped = style_ == TableViewStyle::Grouped;
    setBackgroundColor(grouped ? kGroupedBackground : Color::white());
    // In plain style, sections with no header view and no delegate height take no space.
    sectionHeaderHeight_ = grouped ? kGroupedSectionSpacing : 0;
    sectionFooterHeight_ = grouped ? kGroupedSectionSpacing : 0;
}

void TableView::setStyle(TableViewStyle style)
{
    if (style_ == style)
        return;
    style_ = style;
    applyDefaultsForStyle();
    // A table not yet loaded picks up the style at its first load.
    if (loaded_)
        reloadData();
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource)
{
    dataSource_ = std::move(dataSource);
    // The rows are read again at the next layout or question.
    loaded_ = false;
    // A table without a window waits for didMoveToWindow to schedule its load.
    if (window())
        scheduleLoad();
}

void TableView::scheduleLoad()
{
    // A table on screen loads at its next layout, or at the latest at the
    // next turn, once its owner has finished setting it up.
    setNeedsLayout();
    // The delayed block holds the table weakly; if the table is gone by then, nothing happens.
    auto weak = weakSelf<TableView>();
    foundation::performAfterDelay(0, [weak] {
        if (auto self = weak.lock())
            self->loadIfNeeded();
    });
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate)
{
    tableDelegate_ = delegate;
    std::weak_ptr<ScrollViewDelegate> scroll;
    // The table delegate also serves as the scroll delegate. A delegate already gone clears the
    // scroll delegate.
    if (auto d = delegate.lock())
        scroll = std::static_pointer_cast<ScrollViewDelegate>(d);
    ScrollView::setDelegate(scroll);
}

void TableView::didMoveToWindow()
{
    ScrollView::didMoveToWindow();
    if (window() && !loaded_)
        scheduleLoad();
}

void TableView::loadIfNeeded()
{
    // loading_ stops a data source that queries the table during reloadData from starting a second
    // reload.
    if (!loaded_ && !loading_)
        reloadData();
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    if (!loaded_) {
        loadIfNeeded();
        // reloadData lays out rows and supplementary views itself.
        return;
    }
    layoutRows();
    layoutSupplementaryViews();
}

// --- data ---

void TableView::reloadData()
{
    if (loading_)
        return;
    // A reload asked for while rows are being built would change the geometry under
    // buildVisibleRows, so it runs when layoutRows finishes.
    if (layingOut_) {
        reloadPending_ = true;
        return;
    }
    loading_ = true;
    // Every visible cell goes back to the reuse queues. Header and footer views are dropped
    // because computeGeometry refills those maps, and selection, highlight and the touched row are
    // cleared because their paths may no longer exist.
    for (auto& [path, cell] : visible_)
        giveBack(cell);
    visible_.clear();
    for (auto& [section, view] : headers_)
        if (view)
            view->removeFromSuperview();
    for (auto& [section, view] : footers_)
        if (view)
            view->removeFromSuperview();
    headers_.clear();
    footers_.clear();
    selected_.reset();
    highlighted_.reset();
    touchedRow_.reset();

    computeGeometry();
    loaded_ = true;
    updateContentSize();
    // The offset stays, kept inside the content when that shrank.
    if (!isDragging() && !isDecelerating() && !isScrollingAnimated()) {
        Point offset = contentOffset();
        Point lo = minimumContentOffset(), hi = maximumContentOffset();
        // Only the bottom limit applies: an offset above the top (pulled into the inset) stays.
        // Example: content shrank so that hi.y is 120; an offset of 400 becomes 120.
        Point kept{offset.x, std::clamp(offset.y, std::min(lo.y, offset.y), hi.y)};
        if (kept != offset)
            setContentOffset(kept, false);
    }
    layoutRows();
    layoutSupplementaryViews();
    loading_ = false;
}

void TableView::computeGeometry()
{
    sections_.clear();
    auto source = dataSource_.lock();
    auto delegate = delegateObject();
    // Negative counts from the data source count as zero.
    int count = source ? std::max(0, source->numberOfSections(*this)) : 0;
    sections_.resize(static_cast<std::size_t>(count));
    std::vector<int> rows(sections_.size(), 0);
    for (int s = 0; s < count; ++s)
        rows[static_cast<std::size_t>(s)] = std::max(0, source->numberOfRowsInSection(*this, s));

    // Sections start below the table header view.
    double y = tableHeaderView_ ? tableHeaderView_->frame().height : 0;
    sectionsTop_ = y;
    for (int s = 0; s < count; ++s) {
        SectionInfo& info = sections_[static_cast<std::size_t>(s)];
        info.top = y;
        std::optional<double> header = delegate ? delegate->heightForHeaderInSection(*this, s) : std::nullopt;
        // An explicit delegate height wins. Otherwise the delegate's header view is asked for
        // once, cached in headers_, and its frame height used, or the style's default when there
        // is none.
        if (!header) {
            // A header view without a height is as high as its frame.
            std::shared_ptr<View> view = delegate ? delegate->viewForHeaderInSection(*this, s) : nullptr;
            headers_[s] = view;
            header = view ? view->frame().height : sectionHeaderHeight_;
        }
        // Heights are held at zero or more, so rowTops never decrease, which the binary searches
        // rely on.
        info.headerHeight = std::max(0.0, *header);
        y += info.headerHeight;
        int n = rows[static_cast<std::size_t>(s)];
        info.rowTops.reserve(static_cast<std::size_t>(n));
        info.rowHeights.reserve(static_cast<std::size_t>(n));
        for (int r = 0; r < n; ++r) {
            std::optional<double> h = delegate ? delegate->heightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
            // Rows without a delegate height use rowHeight_.
            double height = std::max(0.0, h.value_or(rowHeight_));
            info.rowTops.push_back(y);
            info.rowHeights.push_back(height);
            y += height;
        }
        std::optional<double> footer = delegate ? delegate->heightForFooterInSection(*this, s) : std::nullopt;
        if (!footer) {
            std::shared_ptr<View> view = delegate ? delegate->viewForFooterInSection(*this, s) : nullptr;
            footers_[s] = view;
            footer = view ? view->frame().height : sectionFooterHeight_;
        }
        info.footerHeight = std::max(0.0, *footer);
        y += info.footerHeight;
    }
    sectionsBottom_ = y;
}

void TableView::updateContentSize()
{
    double height = sectionsBottom_ + (tableFooterView_ ? tableFooterView_->frame().height : 0);
    // The width follows the bounds, so the content never scrolls sideways.
    setContentSize({bounds().width, height});
}

bool TableView::validPath(const IndexPath& path) const
{
    if (path.section < 0 || path.section >= static_cast<int>(sections_.size()) || path.row < 0)
        return false;
    return path.row < static_cast<int>(sections_[static_cast<std::size_t>(path.section)].rowTops.size());
}

// --- layout ---

void TableView::visibleRectDidChange()
{
    ScrollView::visibleRectDidChange();
    if (!loaded_ || loading_)
        return;
    // A change of width (a resize) updates the content size. The rows are laid out again on every
    // offset or size change.
    if (contentSize().width != bounds().width)
        updateContentSize();
    layoutRows();
    layoutSupplementaryViews();
}

void TableView::layoutRows()
{
    // Guards against re-entry from cell or delegate calls made while rows are being built.
    if (layingOut_)
        return;
    layingOut_ = true;
    buildVisibleRows();
    layingOut_ = false;
    // Runs the reload that reloadData put off while layingOut_ was set.
    if (reloadPending_) {
        reloadPending_ = false;
        reloadData();
    }
}

void TableView::buildVisibleRows()
{
    Rect visible = bounds();
    double top = visible.y, bottom = visible.maxY();
    double width = visible.width;

    // Which rows show now.
    std::vector<IndexPath> wanted;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const SectionInfo& info = sections_[s];
        // Sections wholly below or wholly above the visible part are skipped.
        if (info.rowTops.empty() || info.rowTops.front() >= bottom)
            continue;
        if (info.rowTops.back() + info.rowHeights.back() <= top)
            continue;
        // First row whose bottom is below the top of the visible part.
        auto it = std::upper_bound(info.rowTops.begin(), info.rowTops.end(), top);
        // upper_bound finds the first top past the visible top, and the row before it straddles
        // the top. Example: tops 0, 44, 88 with top 50 finds index 2, so r is 1, the row from 44
        // to 88.
        std::size_t r = it == info.rowTops.begin() ? 0 : static_cast<std::size_t>(it - info.rowTops.begin()) - 1;
        for (; r < info.rowTops.size() && info.rowTops[r] < bottom; ++r) {
            // Zero-height rows and rows that end exactly at the visible top get no cell.
            if (info.rowHeights[r] <= 0 || info.rowTops[r] + info.rowHeights[r] <= top)
                continue;
            // Built in ascending section and row order, the order binary_search below searches in.
            wanted.push_back({static_cast<int>(s), static_cast<int>(r)});
        }
    }

    // Rows that left give their cells back.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (!std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            giveBack(it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }

    auto source = dataSource_.lock();
    auto delegate = delegateObject();
    // When the background view is a subview it sits at index 0, so new cells are inserted just
    // above it and below headers and footers.
    std::size_t cellIndex = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
    for (const IndexPath& path : wanted) {
        const SectionInfo& info = sections_[static_cast<std::size_t>(path.section)];
        Rect frame{0, info.rowTops[static_cast<std::size_t>(path.row)], width,
                   info.rowHeights[static_cast<std::size_t>(path.row)]};
        auto found = visible_.find(path);
        if (found != visible_.end()) {
            // A row that already has a cell is only moved, not asked for again.
            if (found->second->frame() != frame)
                found->second->setFrame(frame);
            continue;
        }
        if (!source)
            continue;
        std::shared_ptr<TableViewCell> cell = source->cellForRowAtIndexPath(*this, path);
        // A null cell leaves the row empty; the data source is asked again at the next layout.
        if (!cell)
            continue;
        // The frame, decoration and willDisplayCell all come before the cell joins the table.
        cell->setFrame(frame);
        decorate(*cell, path);
        if (delegate)
            delegate->willDisplayCell(*this, *cell, path);
        insertSubviewAtIndex(cell, cellIndex);
        cell->layoutIfNeeded();
        visible_[path] = cell;
    }
}

void TableView::layoutSupplementaryViews()
{
    Rect visible = bounds();
    double width = visible.width;
    if (backgroundView_) {
        // The background takes the visible bounds, so it stays put while the content scrolls under
        // it.
        backgroundView_->setFrame(visible);
        if (backgroundView_->superview().get() != this)
            insertSubviewAtIndex(backgroundView_, 0);
    }
    if (tableHeaderView_) {
        Rect f = tableHeaderView_->frame();
        tableHeaderView_->setFrame({0, 0, width, f.height});
        if (tableHeaderView_->superview().get() != this)
            addSubview(tableHeaderView_);
    }
    if (tableFooterView_) {
        Rect f = tableFooterView_->frame();
        // The table footer sits right below the last section.
        tableFooterView_->setFrame({0, sectionsBottom_, width, f.height});
        if (tableFooterView_->superview().get() != this)
            addSubview(tableFooterView_);
    }

    auto delegate = delegateObject();
    // A floating header stops below the content inset's top, not at the bounds' edge.
    double floatTop = visible.y + contentInset().top;
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        int s = static_cast<int>(i);
        const SectionInfo& info = sections_[i];
        double sectionBottom = info.top + info.height();
        auto place = [&](std::map<int, std::shared_ptr<View>>& views, double y, double height, bool header) {
            Rect frame{0, y, width, height};
            bool shows = height > 0 && frame.intersects(visible);
            auto found = views.find(s);
            // Views scrolled off are removed from the table but kept in the map, so they come back
            // without asking the delegate again.
            if (!shows) {
                if (found != views.end() && found->second)
                    found->second->removeFromSuperview();
                return;
            }
            // The delegate is asked at most once per section between reloads; a null answer is
            // cached as well.
            if (found == views.end()) {
                std::shared_ptr<View> view;
                if (delegate)
                    view = header ? delegate->viewForHeaderInSection(*this, s)
                                  : delegate->viewForFooterInSection(*this, s);
                found = views.emplace(s, view).first;
            }
            const std::shared_ptr<View>& view = found->second;
            if (!view)
                return;
            view->setFrame(frame);
            // Above the rows.
            if (view->superview().get() != this)
                addSubview(view);
            else
                bringSubviewToFront(view);
        };
        double headerY = info.top;
        if (style_ == TableViewStyle::Plain) {
            // Plain tables keep the header of the section at the top on screen
            // until the section's end pushes it away.
            double last = sectionBottom - info.footerHeight - info.headerHeight;
            // Example: section top 100, header 20, no footer, height 300 gives last = 380. A
            // floatTop of 250 puts the header at 250, 390 pushes it back to 380, and 50 leaves it
            // at 100.
            headerY = std::max(info.top, std::min(floatTop, last));
        }
        // The footer is placed before the header, so a floating header ends up above it where they
        // overlap.
        place(footers_, sectionBottom - info.footerHeight, info.footerHeight, false);
        place(headers_, headerY, info.headerHeight, true);
    }
}

void TableView::decorate(TableViewCell& cell, const IndexPath& path) const
{
    // Each fresh cell gets the current separator, no highlight, and its selection from selected_.
    cell.setSeparator(separatorStyle_ == TableViewSeparatorStyle::SingleLine, separatorColor_,
                      TableViewCell::kSeparatorInsetLeft);
    cell.setHighlighted(false);
    cell.setSelected(selected_ && *selected_ == path);
}

void TableView::giveBack(const std::shared_ptr<TableViewCell>& cell)
{
    if (!cell)
        return;
    // State is reset here so a reused cell never shows another row's highlight or selection.
    cell->removeFromSuperview();
    cell->setHighlighted(false);
    cell->setSelected(false);
    // Only cells with a reuse identifier are queued; others are dropped. The find stops a cell
    // from being queued twice.
    if (const auto& id = cell->reuseIdentifier()) {
        auto& queue = reusable_[*id];
        if (std::find(queue.begin(), queue.end(), cell) == queue.end())
            queue.push_back(cell);
    }
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier)
{
    auto found = reusable_.find(identifier);
    if (found == reusable_.end() || found->second.empty())
        return nullptr;
    // Queues are first in, first out. prepareForReuse runs before the caller sees the cell.
    std::shared_ptr<TableViewCell> cell = found->second.front();
    found->second.pop_front();
    cell->prepareForReuse();
    return cell;
}

// --- properties ---

void TableView::setRowHeight(double height)
{
    rowHeight_ = height;
    if (loaded_)
        reloadData();
}

void TableView::setSeparatorStyle(TableViewSeparatorStyle style)
{
    separatorStyle_ = style;
    // Visible cells change at once; cells made later get the style through decorate.
    for (auto& [path, cell] : visible_)
        cell->setSeparator(style == TableViewSeparatorStyle::SingleLine, separatorColor_,
                           TableViewCell::kSeparatorInsetLeft);
}

void TableView::setSeparatorColor(Color color)
{
    separatorColor_ = color;
    // Repaints the visible cells' separators with the new colour.
    setSeparatorStyle(separatorStyle_);
}

void TableView::setBackgroundView(std::shared_ptr<View> view)
{
    if (backgroundView_ == view)
        return;
    releaseSubview(backgroundView_, view);
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 puts the background behind cells, headers and footers.
        insertSubviewAtIndex(backgroundView_, 0);
    }
}

void TableView::setTableHeaderView(std::shared_ptr<View> view)
{
    releaseSubview(tableHeaderView_, view);
    tableHeaderView_ = std::move(view);
    // Before the first load there is no geometry to shift; the view is only placed.
    if (!loaded_) {
        layoutSupplementaryViews();
        return;
    }
    // Everything below moves by the change of the header's height.
    double delta = (tableHeaderView_ ? tableHeaderView_->frame().height : 0) - sectionsTop_;
    if (delta != 0) {
        for (SectionInfo& info : sections_) {
            info.top += delta;
            for (double& top : info.rowTops)
                top += delta;
        }
        sectionsTop_ += delta;
        sectionsBottom_ += delta;
        updateContentSize();
    }
    layoutRows();
    layoutSupplementaryViews();
}

void TableView::setTableFooterView(std::shared_ptr<View> view)
{
    releaseSubview(tableFooterView_, view);
    tableFooterView_ = std::move(view);
    // A footer only changes the content size and its own place; no row moves.
    if (loaded_) {
        updateContentSize();
        layoutSupplementaryViews();
    }
}

void TableView::setAllowsSelection(bool allows)
{
    allowsSelection_ = allows;
    if (!allows) {
        // Highlight and selection are cleared without telling the delegate.
        setHighlightedRow(std::nullopt);
        if (selected_)
            deselectRowAtIndexPath(*selected_, false);
    }
}

// --- queries ---

int TableView::numberOfSections()
{
    // Queries load first, so they answer from the data source even before the first layout.
    loadIfNeeded();
    return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section)
{
    loadIfNeeded();
    if (section < 0 || section >= static_cast<int>(sections_.size()))
        return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].rowTops.size());
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& indexPath)
{
    loadIfNeeded();
    // Only rows on screen have cells; any other row gives null.
    auto found = visible_.find(indexPath);
    return found == visible_.end() ? nullptr : found->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell)
{
    loadIfNeeded();
    for (auto& [path, c] : visible_)
        if (c.get() == &cell)
            return path;
    return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells()
{
    loadIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> cells;
    cells.reserve(visible_.size());
    for (auto& [path, cell] : visible_)
        cells.push_back(cell);
    return cells;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows()
{
    loadIfNeeded();
    std::vector<IndexPath> paths;
    paths.reserve(visible_.size());
    for (auto& [path, cell] : visible_)
        paths.push_back(path);
    return paths;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point point)
{
    loadIfNeeded();
    if (point.x < 0 || point.x >= bounds().width)
        return std::nullopt;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const SectionInfo& info = sections_[s];
        // Checking front() first keeps upper_bound from returning begin(), so r never underflows.
        // Points in headers, footers or gaps give no row.
        if (info.rowTops.empty() || point.y < info.rowTops.front())
            continue;
        auto it = std::upper_bound(info.rowTops.begin(), info.rowTops.end(), point.y);
        std::size_t r = static_cast<std::size_t>(it - info.rowTops.begin()) - 1;
        if (point.y < info.rowTops[r] + info.rowHeights[r])
            return IndexPath{static_cast<int>(s), static_cast<int>(r)};
    }
    return std::nullopt;
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& indexPath)
{
    loadIfNeeded();
    // An invalid path gives an empty rectangle.
    if (!validPath(indexPath))
        return {};
    const SectionInfo& info = sections_[static_cast<std::size_t>(indexPath.section)];
    auto r = static_cast<std::size_t>(indexPath.row);
    return {0, info.rowTops[r], bounds().width, info.rowHeights[r]};
}

Rect TableView::rectForHeaderInSection(int section)
{
    loadIfNeeded();
    if (section < 0 || section >= static_cast<int>(sections_.size()))
        return {};
    const SectionInfo& info = sections_[static_cast<std::size_t>(section)];
    return {0, info.top, bounds().width, info.headerHeight};
}

Rect TableView::rectForSection(int section)
{
    loadIfNeeded();
    if (section < 0 || section >= static_cast<int>(sections_.size()))
        return {};
    const SectionInfo& info = sections_[static_cast<std::size_t>(section)];
    return {0, info.top, bounds().width, info.height()};
}

std::shared_ptr<View> TableView::headerViewForSection(int section)
{
    loadIfNeeded();
    auto found = headers_.find(section);
    // A header is returned only while it is a subview, that is, while it shows.
    if (found == headers_.end() || !found->second || found->second->superview().get() != this)
        return nullptr;
    return found->second;
}

// --- selection ---

void TableView::selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated,
                                     TableViewScrollPosition position)
{
    loadIfNeeded();
    // An invalid path changes nothing; nullopt clears the selection. The delegate is not told
    // either way.
    if (indexPath && !validPath(*indexPath))
        return;
    if (selected_ && (!indexPath || *selected_ != *indexPath)) {
        if (auto cell = cellForRowAtIndexPath(*selected_))
            cell->setSelected(false, animated);
    }
    selected_ = indexPath;
    if (!indexPath)
        return;
    if (auto cell = cellForRowAtIndexPath(*indexPath))
        cell->setSelected(true, animated);
    // With no position, the table scrolls only when the row is partly hidden.
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(*indexPath, position, animated);
    else if (rectForRowAtIndexPath(*indexPath).intersection(bounds()).height <
             rectForRowAtIndexPath(*indexPath).height)
        scrollRectToVisible(rectForRowAtIndexPath(*indexPath), animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& indexPath, bool animated)
{
    if (!selected_ || *selected_ != indexPath)
        return;
    selected_.reset();
    if (auto cell = cellForRowAtIndexPath(indexPath))
        cell->setSelected(false, animated);
}

void TableView::scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated)
{
    loadIfNeeded();
    if (!validPath(indexPath))
        return;
    Rect row = rectForRowAtIndexPath(indexPath);
    Rect visible = bounds();
    double y = visible.y;
    switch (position) {
    case TableViewScrollPosition::None:
        scrollRectToVisible(row, animated);
        return;
    case TableViewScrollPosition::Top:
        // The row goes to the top of the area below the inset; in plain tables it goes lower by
        // the header's height, so the floating header doesn't cover it.
        y = row.y - contentInset().top;
        // Under a floating header the row shows below it.
        if (style_ == TableViewStyle::Plain)
            y -= sections_[static_cast<std::size_t>(indexPath.section)].headerHeight;
        break;
    case TableViewScrollPosition::Middle:
        y = row.midY() - visible.height / 2;
        break;
    case TableViewScrollPosition::Bottom:
        // The row's bottom goes to the visible bottom, above the adjusted bottom inset.
        y = row.maxY() - visible.height + adjustedContentInset().bottom;
        break;
    }
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    // Clamped to the offsets a finger could reach; the horizontal offset stays.
    setContentOffset({visible.x, std::clamp(y, lo.y, hi.y)}, animated);
}

void TableView::setHighlightedRow(std::optional<IndexPath> path)
{
    if (highlighted_ == path)
        return;
    if (highlighted_)
        if (auto cell = cellForRowAtIndexPath(*highlighted_))
            cell->setHighlighted(false);
    highlighted_ = path;
    if (highlighted_)
        if (auto cell = cellForRowAtIndexPath(*highlighted_))
            cell->setHighlighted(true);
}

void TableView::selectFromTap(const IndexPath& path)
{
    auto delegate = delegateObject();
    // willSelectRow may redirect the selection to another row or cancel it with nullopt.
    std::optional<IndexPath> target = delegate ? delegate->willSelectRow(*this, path) : std::optional<IndexPath>(path);
    if (!target || !validPath(*target))
        return;
    // The old row is deselected and reported before the new one. Tapping the selected row again
    // still sends didSelectRow.
    if (selected_ && *selected_ != *target) {
        IndexPath old = *selected_;
        selected_.reset();
        if (auto cell = cellForRowAtIndexPath(old))
            cell->setSelected(false);
        if (delegate)
            delegate->didDeselectRow(*this, old);
    }
    selected_ = target;
    if (auto cell = cellForRowAtIndexPath(*target))
        cell->setSelected(true);
    if (delegate)
        delegate->didSelectRow(*this, *target);
}

// --- touches ---

void TableView::touchesBegan(const std::vector<Touch>& touches)
{
    // The base class runs first, so touchWasNoTap already knows whether this touch stopped a
    // motion under way, in which case no row lights up.
    ScrollView::touchesBegan(touches);
    touchedRow_.reset();
    if (touches.empty() || !allowsSelection_ || touchWasNoTap())
        return;
    touchedRow_ = indexPathForRowAtPoint(touches.front().locationInView(this));
    if (!touchedRow_)
        return;
    auto delegate = delegateObject();
    // shouldHighlightRow can veto only the highlight; touchedRow_ stays, so a tap can still
    // select.
    if (!delegate || delegate->shouldHighlightRow(*this, *touchedRow_))
        setHighlightedRow(touchedRow_);
}

void TableView::touchesMoved(const std::vector<Touch>& touches)
{
    ScrollView::touchesMoved(touches);
    // Once the touch becomes a drag, the row loses its highlight and can no longer be selected.
    if (touchWasNoTap()) {
        touchedRow_.reset();
        setHighlightedRow(std::nullopt);
    }
}

void TableView::touchesEnded(const std::vector<Touch>& touches)
{
    ScrollView::touchesEnded(touches);
    std::optional<IndexPath> row = touchedRow_;
    touchedRow_.reset();
    setHighlightedRow(std::nullopt);
    if (!row || touches.empty() || touchWasNoTap() || !allowsSelection_)
        return;
    // Lifted on the row it went down on.
    if (indexPathForRowAtPoint(touches.front().locationInView(this)) != row)
        return;
    selectFromTap(*row);
}

void TableView::touchesCancelled(const std::vector<Touch>& touches)
{
    ScrollView::touchesCancelled(touches);
    touchedRow_.reset();
    setHighlightedRow(std::nullopt);
}

void TableView::draggingDidBegin()
{
    ScrollView::draggingDidBegin();
    // Also clears the row when the drag begins through the pan recogniser.
    touchedRow_.reset();
    setHighlightedRow(std::nullopt);
}

} // namespace ui
