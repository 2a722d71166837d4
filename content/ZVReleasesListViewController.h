#pragma once

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZVClass;
namespace ui {
class Label;
class View;
} // namespace ui

// What the two release lists share: a table of classes read from the object
// store, the "Loading" and "No releases found" overlays, the rows with their
// artwork, and the row tap that reports the class and opens its screen.
class ZVReleasesListViewController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
public:
    static constexpr double kRowHeight = 75;

    // Opens the class screen for a tapped class (installed with the content
    // screens at start-up; without one the tap is only logged).
    using ClassOpener = std::function<void(const std::shared_ptr<ZVClass>&)>;
    static void setClassOpener(ClassOpener opener);

    std::shared_ptr<ui::TableView> tableView() const { return tableView_; }
    const std::vector<std::shared_ptr<ZVClass>>& releases() const { return releases_; }
    std::shared_ptr<ui::View> loadingView() const { return loadingView_; }
    std::shared_ptr<ui::View> noReleasesFoundOverlay() const { return noReleasesFoundOverlay_; }
    // Whether the empty-list overlay is on screen.
    bool showsNoReleasesFound() const;

    virtual void reloadReleases() = 0;
    void showLoadingOverlay();
    void hideLoadingOverlay();
    void showNoReleasesFoundOverlay();

    // Table.
    int numberOfRowsInSection(ui::TableView&, int) override { return static_cast<int>(releases_.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    void didSelectRow(ui::TableView&, const ui::IndexPath& indexPath) override;

protected:
    ZVReleasesListViewController() = default;

    static double screenHeight();
    void makeTable(const ui::Rect& frame);
    // Keeps the list and shows it, or the empty-list overlay.
    void applyReleases(std::vector<std::shared_ptr<ZVClass>> releases);

    std::shared_ptr<ui::TableView> tableView_;
    std::vector<std::shared_ptr<ZVClass>> releases_;
    std::shared_ptr<ui::View> loadingView_;
    std::shared_ptr<ui::View> noReleasesFoundOverlay_;
};

// The "Group Fitness" tab: every group-fitness class, oldest first.
class ZVReleasesGFViewController : public ZVReleasesListViewController {
public:
    void viewDidLoad() override;
    void reloadGFReleases();
    void reloadReleases() override { reloadGFReleases(); }
    const std::vector<std::shared_ptr<ZVClass>>& gfReleases() const { return releases_; }

protected:
    ZVReleasesGFViewController() = default;
};

// The "Personal Training" tab: every personal-training class, narrowed by a
// bar of five duration filters (tags 0-4).
class ZVReleasesPTViewController : public ZVReleasesListViewController {
public:
    void viewDidLoad() override;
    void reloadPTReleases();
    void reloadReleases() override { reloadPTReleases(); }
    const std::vector<std::shared_ptr<ZVClass>>& ptReleases() const { return releases_; }

    int selectedTabIndex() const { return selectedTabIndex_; }
    void tappedTab(int tag);
    void setTabSelectionIndicator();
    const std::vector<std::shared_ptr<ui::Label>>& filterLabels() const { return filterLabels_; }
    std::shared_ptr<ui::View> tabSelectionIndicatorView() const { return tabSelectionIndicatorView_; }

    // The store predicate of a filter tag.
    static std::string predicateForFilter(int tag);

protected:
    ZVReleasesPTViewController() = default;

private:
    int selectedTabIndex_ = 0;
    std::shared_ptr<ui::View> filterView_;
    std::vector<std::shared_ptr<ui::Label>> filterLabels_;
    std::shared_ptr<ui::View> tabSelectionIndicatorView_;
};
