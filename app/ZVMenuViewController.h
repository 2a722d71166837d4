#pragma once

#include "platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class Button;
class View;
} // namespace ui

// The drop-down menu the releases and settings screens lay over themselves:
// a dark panel slides down from the top with the rows Releases, Settings and
// a close row, over a dimmed backdrop. Releases and Settings ask the root
// container for their screen stack ("ZVShowHomeScreen" /
// "ZVShowSettingsScreen") and close the menu; the close row and a tap on the
// backdrop just close it.
//
// The owning screen makes it once: sets the view's frame to
// (0, 0, 320, screen height), adds the view to its own, sets
// `releasesEnabled` and calls `setup`. On each tap of its menu button it
// calls `dismiss` while `menuShowing`, else adds the view again (on top) and
// calls `showMenu`.
class ZVMenuViewController : public ui::ViewController {
public:
    // Row tags: the Settings row, any other named row (the close row has none).
    static constexpr int kSettingsRowTag = 1000;
    static constexpr int kOtherRowTag = 1001;

    static constexpr double kOpenDuration = 0.2;
    static constexpr double kBackdropDuration = 0.1;
    static constexpr double kCloseDuration = 0.3;
    static constexpr double kOpenHeight = 162;

    // The owning screen's menu-button action, as described above: makes
    // `menu` on first use inside `host` (`releasesEnabled` as given), then
    // closes it while it shows and opens it otherwise.
    static void toggle(std::shared_ptr<ZVMenuViewController>& menu, ui::View& host, bool releasesEnabled);

    void viewDidLoad() override;
    // From system version 7.0 the status bar turns light over the panel and
    // back to the default when the menu goes.
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Builds the panel, rows and backdrop; once, after `releasesEnabled` is set.
    void setup();
    // Grows the panel to 162 points in 0.2 s, then fades the backdrop in to
    // 0.4 in 0.1 s. `menuShowing` turns true at once.
    void showMenu();
    // Shrinks the panel to nothing in 0.3 s; then, unless the menu was opened
    // again meanwhile, the view leaves its superview and the backdrop hides.
    // `menuShowing` turns false at once.
    void dismiss();
    void showReleasesSelected();
    void showSettingsSelected();

    // One row (0, 0, 320, 50): the name (when given), the icon-font glyph and
    // an invisible button over them that runs `action` on touch up inside
    // and shows the row pressed on every touch event. `disabled` marks the
    // row of the owning screen; it is drawn and wired like the others.
    std::shared_ptr<ui::View> menuFromName(const std::optional<std::string>& name, const std::string& glyph,
                                           bool disabled, std::function<void()> action);
    // Greys the labels of the row carrying the button's tag.
    void setPressSate(const ui::Button& button);
    // The labels of the Releases and Settings rows turn white again.
    void resetButtonColorToWhite();

    bool menuShowing() const { return menuShowing_; }
    // True for the releases screen's menu, false for the settings screen's.
    bool releasesEnabled() const { return releasesEnabled_; }
    void setReleasesEnabled(bool enabled) { releasesEnabled_ = enabled; }

    std::shared_ptr<ui::View> vwContainer() const { return vwContainer_; }
    std::shared_ptr<ui::View> vwOverlay() const { return vwOverlay_; }

protected:
    ZVMenuViewController() = default;

private:
    void showBackdrop();

    bool menuShowing_ = false;
    bool releasesEnabled_ = false;
    std::shared_ptr<ui::View> vwContainer_;
    std::shared_ptr<ui::View> vwOverlay_;
};
