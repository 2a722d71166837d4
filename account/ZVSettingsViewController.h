#pragma once

#include "app/ZVScreens.h"
#include "platform/services/MailComposer.h"
#include "platform/ui/TableView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace services {
class LocationManager;
struct Placemark;
} // namespace services
namespace ui {
class Button;
class Control;
class Label;
class View;
} // namespace ui

class ALNavigationController;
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
    // The build text of this bundle (its Info values; empty where missing).
    static std::string bundleBuildText();

    // --- sign-out ---
    // Stops the music, ends every download and sync, resets the download
    // markers, deletes the downloaded files, clears every class's downloaded
    // flag and asks the root container for the welcome page. Never fails
    // visibly: file and store errors are ignored and the page always comes.
    void signOut(ui::Control& sender);
    // Touch-down on Sign Out: the red at alpha 0.6.
    void changeBackgroundColor(ui::Control& sender);
    // Empties Documents/Downloads, keeping the folder; symbolic links are
    // removed, never followed (nor is a Downloads folder that is a link).
    static void deleteAssets();
    // No class counts as downloaded or syncing, and no asset as on the
    // phone, in one save; false when the save failed (then the files must
    // stay, as the store still names them).
    static bool flushDatabase();

    // --- feedback mail ---
    static constexpr const char* kCannotMailMessage = "Device is unable to send email, Please check your mail settings";
    static constexpr const char* kFeedbackSubject = "Feedback & Support";
    void showEmail();
    void displayComposerSheet();
    // The composer's outcome: an "Email" alert for cancelled, saved, sent or
    // failed; none for any other result (the mail program took the mail and
    // what became of it is unknown).
    void mailComposeControllerDidFinish(services::MailComposer::Result result,
                                        const std::optional<std::string>& error);
    // The alert message for a result; nothing for `Other`.
    static std::optional<std::string> mailResultMessage(services::MailComposer::Result result);

    // --- country lookup ---
    // One position, then its country from the geocoder; until one is known
    // (denied, failed, nothing found) the row reads "Not Available".
    void setLocationUpdates();
    void locationUpdated(double latitude, double longitude);
    void geocodingFinished(const std::vector<services::Placemark>& placemarks,
                           const std::optional<std::string>& error);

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
    void didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // The stack the support pages are pushed on. Unset, the root container's
    // current stack, else the container holding the screen.
    void setNavigationController(std::weak_ptr<ALNavigationController> navigationController)
    {
        navigationController_ = std::move(navigationController);
    }

protected:
    ZVSettingsViewController() = default;

private:
    std::shared_ptr<ALNavigationController> navigationController();
    void push(std::shared_ptr<ui::ViewController> page);

    std::weak_ptr<ALNavigationController> navigationController_;
    std::shared_ptr<services::LocationManager> locationManager_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::View> headerView_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> menuButton_;
    std::shared_ptr<ZVMenuViewController> menuViewController_;
    std::string locationName_ = "Not Available";
};
