#pragma once

#include "platform/ui/TableView.h"
#include "app/ZVScreens.h"

#include <memory>
#include <string>

namespace ui {
class Button;
class Label;
class View;
} // namespace ui

class ZVMenuViewController;

// The root screen of the settings stack: the signed-in user's name, e-mail
// and country, the support rows, Sign Out and the build text, under a header
// with the menu button. Made once by the root container, which sends `setup`
// once.
class ZVSettingsViewController : public ZVStackScreen,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
public:
    // The name label in the account card.
    static constexpr int kNameLabelTag = 1111;

    // Builds the header, the line under it and the table.
    void setup() override;
    // Reloads the table and shows the active user's first name.
    void viewWillAppear(bool animated) override;
    // The menu button: opens the drop-down menu, or closes it while it shows.
    void openMenu();
    std::shared_ptr<ZVMenuViewController> menuViewController() const { return menuViewController_; }

    std::shared_ptr<ui::TableView> tableView() const { return tableView_; }
    std::shared_ptr<ui::View> headerView() const { return headerView_; }
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<ui::Button> menuButton() const { return menuButton_; }
    const std::string& locationName() const { return locationName_; }
    void setLocationName(std::string name) { locationName_ = std::move(name); }

    // "Zelvo Pro Build 2.1 (45)" from the bundle's short version and version.
    static std::string buildText(const std::string& shortVersion, const std::string& version);

    // --- table ---
    int numberOfSections(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView&, int section) override;
    std::optional<double> heightForHeaderInSection(ui::TableView&, int section) override;
    bool shouldHighlightRow(ui::TableView&, const ui::IndexPath& indexPath) override
    {
        return indexPath.section != 0;
    }
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&) override;

protected:
    ZVSettingsViewController() = default;

private:
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> headerView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> menuButton_;
    std::shared_ptr<ZVMenuViewController> menuViewController_;
    std::string locationName_ = "Not Available";
};
