#pragma once

#include "platform/services/MarkdownConverter.h"
#include "platform/ui/ViewController.h"

#include <memory>

class ALNavigationController;
class ZVClass;
namespace ui {
class Label;
class ScrollView;
class View;
} // namespace ui

// The long description of a class: its `information`, written in Markdown,
// as styled text in a scrolling page under a blue header with the class's
// name and a back button. The class screen makes it, sends
// `setSelectedClass` and `setup`, and pushes it.
class ZVClassDescriptionViewController : public ui::ViewController {
public:
    void viewDidLoad() override;
    ui::StatusBarStyle preferredStatusBarStyle() const override { return ui::StatusBarStyle::LightContent; }

    void setSelectedClass(std::shared_ptr<ZVClass> cls) { selectedClass_ = std::move(cls); }
    const std::shared_ptr<ZVClass>& selectedClass() const { return selectedClass_; }
    // Builds the page from the class, once.
    void setup();
    // The back button.
    void pop();

    // The styles the description is converted with: paragraphs in
    // (58, 51, 51), level-4 headings in (86, 134, 181) bold.
    static services::MarkdownStyles styles();

    // The stack `pop` goes back on; unset, the root container's current
    // stack, else the container holding the page.
    void setNavigationController(std::weak_ptr<ALNavigationController> navigationController)
    {
        navigationController_ = std::move(navigationController);
    }

    std::shared_ptr<ui::View> header() const { return header_; }
    std::shared_ptr<ui::ScrollView> textArea() const { return textArea_; }
    std::shared_ptr<ui::Label> textLabel() const { return textLabel_; }
    std::shared_ptr<ui::Label> titleLabel() const { return titleLabel_; }

protected:
    ZVClassDescriptionViewController() = default;

private:
    std::shared_ptr<ALNavigationController> navigationController();

    std::shared_ptr<ZVClass> selectedClass_;
    std::weak_ptr<ALNavigationController> navigationController_;
    std::shared_ptr<ui::View> header_;
    std::shared_ptr<ui::ScrollView> textArea_;
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::Label> titleLabel_;
};
