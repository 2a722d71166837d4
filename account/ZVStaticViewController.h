#pragma once

#include "platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>

class ALNavigationController;
namespace ui {
class WebView;
}

// A read-only HTML page of the app's resources ("terms", "privacy") under a
// white header with the page's title and a back button.
class ZVStaticViewController : public ui::ViewController {
public:
    const std::string& contentFilename() const { return contentFilename_; }
    // "Settings" when the settings screen pushed the page; unset otherwise.
    const std::optional<std::string>& stringFromNavigation() const { return stringFromNavigation_; }
    void setStringFromNavigation(std::optional<std::string> from) { stringFromNavigation_ = std::move(from); }

    // The stack `pop` goes back on. Unset, the page pops the navigation
    // container that holds it, whichever stack that is.
    void setNavigationController(std::weak_ptr<ALNavigationController> navigationController)
    {
        navigationController_ = std::move(navigationController);
    }

    std::shared_ptr<ui::WebView> web() const { return web_; }
    // Link taps on the page (the web view itself opens nothing).
    void setOnLinkActivated(std::function<void(const std::string& url)> callback);

    void init() override;
    void viewDidLoad() override;
    void updateViewConstraints() override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::Default; }

    // The back button: ends editing and pops the page, animated.
    void pop();

    // The page's text: the resource read as UTF-8; nothing when it is missing.
    static std::optional<std::string> loadPage(const std::string& contentFilename);

    // Where the web view starts: just below the header's 1-point line.
    static constexpr double kContentTop = 56;

protected:
    // The resource name without its "html" extension, and the header title.
    ZVStaticViewController(std::string contentFilename, std::string title);

private:
    std::string contentFilename_;
    std::string initialTitle_;
    std::optional<std::string> stringFromNavigation_;
    std::weak_ptr<ALNavigationController> navigationController_;
    std::shared_ptr<ui::WebView> web_;
    std::function<void(const std::string&)> onLinkActivated_;
};
