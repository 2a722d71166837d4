#pragma once

#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ALNavigationController;
namespace ui {
class Label;
class TextView;
} // namespace ui

// The about page of the settings stack: the app's version, the device's
// vendor identifier and the system version. Its views come from the
// interface resource "about.json" (captions, value labels, footer text and
// looks); the page fills the values and places the footer.
class ZVAboutViewController : public ui::ViewController {
public:
    void init() override;
    void loadView() override;
    void viewDidLoad() override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::Default; }

    // Outlets of the interface resource (nullptr when it lacks them).
    std::shared_ptr<ui::Label> lblAppVersion() const { return lblAppVersion_; }
    std::shared_ptr<ui::Label> lblMobileId() const { return lblMobileId_; }
    std::shared_ptr<ui::Label> lblIosVersion() const { return lblIosVersion_; }
    std::shared_ptr<ui::TextView> txtVwFooter() const { return txtVwFooter_; }

    // The stack `pop` goes back on; unset, the container that holds the page.
    void setNavigationController(std::weak_ptr<ALNavigationController> navigationController)
    {
        navigationController_ = std::move(navigationController);
    }
    // The back button: pops the page, animated.
    void pop();

    // "2.1 (45)" from the bundle's short version and build number.
    static std::string appVersionText();
    // The operating system's name from an os-release file's text: its
    // PRETTY_NAME, else NAME and VERSION_ID; empty when it names neither.
    static std::string systemNameFromOsRelease(const std::string& text);
    // The running system's name from the first readable of /etc/os-release
    // and /usr/lib/os-release, "Linux" when neither names it. Tests give
    // their own files.
    static std::string systemName();
    static void setOsReleaseFilesForTesting(std::optional<std::vector<std::string>> paths);
    // The vendor identifier: one UUID per installation, kept with the other
    // device identifiers.
    static std::string vendorIdentifier();

protected:
    ZVAboutViewController() = default;

private:
    std::shared_ptr<ui::Label> lblAppVersion_;
    std::shared_ptr<ui::Label> lblMobileId_;
    std::shared_ptr<ui::Label> lblIosVersion_;
    std::shared_ptr<ui::TextView> txtVwFooter_;
    std::weak_ptr<ALNavigationController> navigationController_;
};
