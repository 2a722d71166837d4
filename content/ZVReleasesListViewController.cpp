/*
 * Builds the release-list screen shared by two tabs. Each list reads classes from the object store
 * with a predicate, keeps them in releases_, and serves them as table rows through its own
 * data-source and delegate methods. applyReleases is where every reload ends: a non-empty list
 * reloads the table and takes the empty-list overlay down, and an empty one puts that overlay up.
 * The loading overlay hides the table until hideLoadingOverlay shows it again and reloads through
 * the virtual reloadReleases. The personal-training list adds a filter bar whose selected tag
 * picks the predicate, and a row tap goes to the process-wide class opener.
 */
#include "content/ZVReleasesListViewController.h"

#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVPageSupport.h"
#include "content/ZVImageDownloader.h"
#include "app/api/Asset.h"
#include "app/api/ZVClass.h"
#include "app/services/OXAnalyticsService.h"
#include "platform/foundation/Log.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/RoundProgressView.h"
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A function-local static, so one opener is built on first use and shared by every list.
// setClassOpener writes into it and didSelectRow reads it.
ZVReleasesListViewController::ClassOpener& classOpener()
{
    static ZVReleasesListViewController::ClassOpener opener;
    return opener;
}

using zvpage::makeLabel;

// A failed store query (an empty optional) reads as an empty list, which applyReleases turns into
// the no-releases overlay.
std::vector<std::shared_ptr<ZVClass>> fetch(const std::string& predicate)
{
    return ZVClass::where(predicate).value_or(std::vector<std::shared_ptr<ZVClass>>{});
}

} // namespace

void ZVReleasesListViewController::setClassOpener(ClassOpener opener) { classOpener() = std::move(opener); }

double ZVReleasesListViewController::screenHeight() { return ZVAppDelegate::getDevice()->screen_height(); }

bool ZVReleasesListViewController::showsNoReleasesFound() const
{
    // The overlay is made once and then only detached, never freed, so it counts as shown just
    // while it has a superview.
    return noReleasesFoundOverlay_ && noReleasesFoundOverlay_->superview() != nullptr;
}

void ZVReleasesListViewController::makeTable(const ui::Rect& frame)
{
    tableView_ = ui::TableView::create(frame);
    tableView_->setShowsVerticalScrollIndicator(false);
    tableView_->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    tableView_->setRowHeight(kRowHeight);
    // The controller fills both roles, so the table calls back into numberOfRowsInSection,
    // cellForRowAtIndexPath and didSelectRow on this same object.
    auto self = sharedSelf<ZVReleasesListViewController>();
    tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    view()->addSubview(tableView_);
}

void ZVReleasesListViewController::applyReleases(std::vector<std::shared_ptr<ZVClass>> releases)
{
    releases_ = std::move(releases);
    // On an empty list the table is not reloaded. The overlay has the table's frame and is added
    // on top of it.
    if (!releases_.empty()) {
        tableView_->reloadData();
        if (noReleasesFoundOverlay_)
            noReleasesFoundOverlay_->removeFromSuperview();
    } else {
        showNoReleasesFoundOverlay();
    }
}

void ZVReleasesListViewController::showLoadingOverlay()
{
    // The table is hidden on every call, even when the overlay already exists.
    tableView_->setHidden(true);
    // Only the first call builds the overlay.
    if (loadingView_)
        return;
    loadingView_ = ui::create<ui::View>(tableView_->frame());
    auto spinner = ui::create<ui::ImageView>();
    if (auto image = ui::Image::imageNamed("loading-dark.png")) {
        spinner->setImage(image);
        // The spinner takes the image's own size at a fixed position. Without the image it keeps
        // its default frame.
        spinner->setFrame({150, 209, image->size().width, image->size().height});
    }
    zvpage::spin(*spinner);
    loadingView_->addSubview(spinner);
    auto label = makeLabel({0, 239, 320, 20}, "Loading", ui::Font::named("HelveticaNeue-Light", 16),
                           ui::Color::rgb255(51, 51, 51));
    label->setTextAlignment(ui::TextAlignment::Center);
    loadingView_->addSubview(label);
    view()->addSubview(loadingView_);
}

void ZVReleasesListViewController::hideLoadingOverlay()
{
    tableView_->setHidden(false);
    if (loadingView_)
        loadingView_->removeFromSuperview();
    // Every hide also refreshes the list, so the reload can put up the no-releases overlay when
    // the store is empty.
    reloadReleases();
}

void ZVReleasesListViewController::showNoReleasesFoundOverlay()
{
    // The overlay is built once and re-added on each call, so later calls reuse the same labels.
    if (!noReleasesFoundOverlay_) {
        noReleasesFoundOverlay_ = ui::create<ui::View>(tableView_->frame());
        noReleasesFoundOverlay_->setBackgroundColor(ui::Color::white());
        const ui::Color grey = ui::Color::rgb255(153, 153, 153);
        noReleasesFoundOverlay_->addSubview(makeLabel({133, 135, 50, 40}, "a", ui::Font::named("Zelvo", 35), grey));
        auto title = makeLabel({0, 185, 320, 20}, "No releases found", ui::Font::named("HelveticaNeue", 16), grey);
        title->setTextAlignment(ui::TextAlignment::Center);
        noReleasesFoundOverlay_->addSubview(title);
        auto help = makeLabel({45, 230, 320, 80},
                              "If this doesn't seem right, try a few options:\n- Make sure you have an internet "
                              "connection\n- Close app and try again\n- Still no luck? Contact our support team",
                              ui::Font::named("HelveticaNeue-Light", 12), grey);
        // Zero lines lets the four-line help text wrap with no line limit inside its 80-point
        // height.
        help->setNumberOfLines(0);
        noReleasesFoundOverlay_->addSubview(help);
    }
    view()->addSubview(noReleasesFoundOverlay_);
}

std::shared_ptr<ui::TableViewCell> ZVReleasesListViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                       const ui::IndexPath& indexPath)
{
    // Rows are built anew every time: they carry no reuse identifier.
    auto cell = ui::TableViewCell::create();
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The row indexes releases_ directly. at() throws instead of reading past the end.
    const auto& cls = releases_.at(static_cast<std::size_t>(indexPath.row));
    auto content = cell->contentView();

    // This one-point line at the top of each row is the row divider, because makeTable turns the
    // table's own separators off.
    auto line = ui::create<ui::View>({0, 0, 320, 1});
    line->setBackgroundColor(ui::Color::rgb255(235, 235, 235));
    content->addSubview(line);

    // A class without artwork gets neither progress bar nor image, so its 55-point left column
    // stays empty.
    if (auto artwork = cls->artwork()) {
        // An outlined bar, filled 1.5 points inside its outline.
        auto bar = ui::create<ui::RoundProgressView>({0, 26, 55, 22});
        bar->setShape(ui::RoundProgressView::Shape::Bar);
        bar->setInnerSpacing(1.5);
        bar->setTrackTintColor(ui::Color::rgb255(128, 128, 128));
        bar->setProgressTintColor(ui::Color::rgb255(170, 170, 170));
        content->addSubview(bar);
        auto imageView = ui::create<ui::ImageView>({0, 0, 55, 75});
        // The download callbacks hold the bar weakly, so a row discarded before its download ends
        // is not kept alive by the downloader.
        std::weak_ptr<ui::RoundProgressView> weakBar = bar;
        ZVImageDownloader::shared().setImage(
            imageView, artwork->assetUrl().value_or(""), ui::Image::imageNamed("transparent.png"),
            [weakBar](std::int64_t received, std::int64_t expected) {
                // An unknown total (expected 0) skips the update and avoids a division by zero.
                // For example, 30000 of 120000 bytes sets the progress to 0.25.
                if (auto b = weakBar.lock(); b && expected != 0)
                    b->setProgress(static_cast<float>(received) / static_cast<float>(expected));
            },
            [weakBar](std::shared_ptr<ui::Image> image) {
                // A picture that cannot be had takes its progress bar with it.
                if (auto b = weakBar.lock(); b && !image)
                    b->removeFromSuperview();
            },
            std::make_pair(imageView->bounds().width, imageView->bounds().height));   // decoded at the size drawn
        // The image view is added after the bar, so it is drawn over it. The bar lies inside the
        // image's 55x75 frame, and a loaded picture covers it.
        content->addSubview(imageView);
    }

    content->addSubview(makeLabel({70, 13, 200, 18}, cls->name().value_or(""),
                                  ui::Font::named("HelveticaNeue-Light", 15), ui::Color::rgb255(95, 97, 102)));
    auto description = makeLabel({70, 16, 190, 56}, cls->classDescriptionText().value_or(""),
                                 ui::Font::named("HelveticaNeue-Light", 12), ui::Color::rgb255(153, 153, 153));
    // The description shows at most two word-wrapped lines, and the label cuts any longer text.
    description->setNumberOfLines(2);
    description->setLineBreakMode(ui::LineBreakMode::WordWrap);
    content->addSubview(description);
    content->addSubview(
        makeLabel({290, 25, 20, 20}, "w", ui::Font::named("Zelvo", 18), ui::Color::rgb255(95, 98, 103)));

    // A class marked not downloaded, or with no flag, gets a white veil at 30% opacity over the
    // whole row, which fades it.
    if (!cls->downloaded().value_or(false)) {
        auto veil = ui::create<ui::View>({0, 0, 320, kRowHeight});
        veil->setBackgroundColor(ui::Color::white());
        veil->setAlpha(0.3);
        content->addSubview(veil);
    }
    return cell;
}

void ZVReleasesListViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath)
{
    // The raw row is checked before indexing, because this path uses [] rather than at().
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= releases_.size())
        return;
    auto cls = releases_[static_cast<std::size_t>(indexPath.row)];
    // Rows are built with no selection style. Gray is set on the visible cell only now, and the
    // animated deselect that follows fades it out.
    if (auto cell = table.cellForRowAtIndexPath(indexPath))
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Gray);
    table.deselectRowAtIndexPath(indexPath, true);
    // A null entry is dropped after the deselect, so the tap still gives feedback but is neither
    // tracked nor opened.
    if (!cls)
        return;
    foundation::Dictionary properties;
    // A class without an id is reported as id 0.
    properties["id"] = foundation::Value(std::to_string(cls->classId().value_or(0)));
    OXAnalyticsService::shared().track(kOXEventClassClickedInList, properties);
    // The analytics event is sent before this check, so it is sent whether or not an opener is
    // installed.
    if (classOpener())
        classOpener()(cls);
    else
        foundation::Log::write("Releases: no class screen to open class " + std::to_string(cls->classId().value_or(0)));
}

// --- Group fitness ---

void ZVReleasesGFViewController::viewDidLoad()
{
    // Clears anything left from before the view loaded, so the table starts with no rows.
    releases_.clear();
    makeTable({0, 3, 320, screenHeight() - 49});
    // An empty store shows no overlay yet: the first fetch is still to answer.
    auto list = fetch("gfClass == 1");
    // stable_sort on createdAt puts the oldest first and keeps the store's order among classes
    // with equal createdAt.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->createdAt() < b->createdAt(); });
    releases_ = std::move(list);
    if (!releases_.empty()) {
        tableView_->reloadData();
        if (noReleasesFoundOverlay_)
            noReleasesFoundOverlay_->removeFromSuperview();
    }
}

// Uses the same query and order as viewDidLoad but goes through applyReleases, so here an empty
// result does show the overlay.
void ZVReleasesGFViewController::reloadGFReleases()
{
    auto list = fetch("gfClass == 1");
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->createdAt() < b->createdAt(); });
    applyReleases(std::move(list));
}

// --- Personal training ---

std::string ZVReleasesPTViewController::predicateForFilter(int tag)
{
    // The bounds 900, 1800 and 2700 match the 15, 30 and 45 minute labels. For example, 900 falls
    // in tag 1, 901 in tag 2, 2700 in tag 3 and 2701 in tag 4. Any unknown tag falls back to every
    // personal-training class.
    switch (tag) {
    case 1: return "ptClass == 1 && totalTime <= 900";
    case 2: return "ptClass == 1 && totalTime > 900 && totalTime <= 1800";
    case 3: return "ptClass == 1 && totalTime > 1800 && totalTime <= 2700";
    case 4: return "ptClass == 1 && totalTime > 2700";
    default: return "ptClass == 1";
    }
}

void ZVReleasesPTViewController::viewDidLoad()
{
    releases_.clear();
    filterView_ = ui::create<ui::View>({0, 0, 320, 40});
    view()->addSubview(filterView_);

    struct Filter {
        const char* text;
        ui::Rect frame;
    };
    // A filter's position in this array is the tag it passes to predicateForFilter, so the order
    // must match the cases there.
    static const Filter filters[] = {{"All", {10, 0, 35, 22}},
                                     {"15 min or less", {45, 0, 90, 22}},
                                     {"16-30min", {135, 0, 65, 22}},
                                     {"31-45min", {200, 0, 65, 22}},
                                     {"46min+", {265, 0, 50, 22}}};
    auto weakSelf = this->weakSelf<ZVReleasesPTViewController>();
    // Tag 0 starts black as the default selection, and the rest stay light grey until chosen.
    for (int tag = 0; tag < 5; ++tag) {
        auto label = zvpage::makeTappableLabel(filters[tag].frame, filters[tag].text,
                                               ui::Font::named("HelveticaNeue", 12),
                                               tag == 0 ? ui::Color::black() : ui::Color::rgb255(217, 217, 217), tag,
                                               [weakSelf](int index) {
                                                   // The label holds the controller only weakly, so a
                                                   // tap after the controller is gone does nothing.
                                                   if (auto self = weakSelf.lock())
                                                       self->tappedTab(index);
                                               });
        filterLabels_.push_back(label);
        filterView_->addSubview(label);
    }

    tabSelectionIndicatorView_ = ui::create<ui::View>({30, 30, 100, 2});
    tabSelectionIndicatorView_->setBackgroundColor(ui::Color::rgb255(76, 134, 181));
    filterView_->addSubview(tabSelectionIndicatorView_);
    // Must run after the labels exist, because setTabSelectionIndicator reads filterLabels_ at
    // selectedTabIndex_.
    setTabSelectionIndicator();

    // The table sits under the 40-point filter bar, starting 41 points down.
    makeTable({0, 41, 320, screenHeight() - 87});
    // Unlike the group list, the first load goes through applyReleases, so an empty store shows
    // the overlay at once.
    reloadPTReleases();
}

void ZVReleasesPTViewController::reloadPTReleases() { applyReleases(fetch(predicateForFilter(selectedTabIndex_))); }

void ZVReleasesPTViewController::tappedTab(int tag)
{
    // The current tag or an out-of-range tag changes nothing on screen, but the list is still
    // fetched again below.
    if (tag != selectedTabIndex_ && tag >= 0 && tag < static_cast<int>(filterLabels_.size())) {
        selectedTabIndex_ = tag;
        setTabSelectionIndicator();
        // Every label goes grey now. The chosen one turns black only when the indicator's move
        // ends.
        for (const auto& label : filterLabels_)
            label->setTextColor(ui::Color::rgb255(217, 217, 217));
    }
    reloadPTReleases();
}

void ZVReleasesPTViewController::setTabSelectionIndicator()
{
    // at() throws if selectedTabIndex_ is outside filterLabels_. tappedTab only ever stores an
    // in-range tag.
    auto label = filterLabels_.at(static_cast<std::size_t>(selectedTabIndex_));
    auto indicator = tabSelectionIndicatorView_;
    const ui::Rect f = label->frame();
    std::weak_ptr<ui::Label> weakLabel = label;
    auto weakSelf = this->weakSelf<ZVReleasesPTViewController>();
    const int tag = selectedTabIndex_;
    // The indicator slides to 25 points below the label's top, as wide as the label. For example,
    // the "16-30min" label at x 135 with width 65 gives the frame {135, 25, 65, 2}.
    ui::View::animate(
        0.2, [indicator, f] { indicator->setFrame({f.x, f.y + 25, f.width, 2}); },
        [weakLabel, weakSelf, tag](bool) {
            // A move cut short by a newer choice must not blacken a filter
            // that is no longer selected.
            auto self = weakSelf.lock();
            auto l = weakLabel.lock();
            // The color is also left alone when the screen or the label has gone away.
            if (self && l && self->selectedTabIndex_ == tag)
                l->setTextColor(ui::Color::black());
        });
}
