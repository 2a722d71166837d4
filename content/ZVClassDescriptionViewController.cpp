/*
 * Shows a class's Markdown information as styled, wrapping text in a scroll view below a header
 * holding a back button and the class name. setup builds everything from selectedClass_, so
 * setSelectedClass must come first; once header_ exists, later calls return at once. The back
 * button's closure holds the controller weakly and calls pop, which pops whichever navigation
 * stack zvpage::pushStack resolves.
 */
#include "content/ZVClassDescriptionViewController.h"

#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVPageSupport.h"
#include "app/ZVRootViewController.h"
#include "app/api/ZVClass.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

namespace {
const ui::Color kHeaderBlue = ui::Color::rgb255(86, 134, 181);
const ui::Color kParagraph = ui::Color::rgb255(58, 51, 51);

// Bundles an optional font and a colour into text attributes for the Markdown styles.
ui::TextAttributes attributes(std::optional<ui::Font> font, ui::Color color)
{
    ui::TextAttributes a;
    a.font = std::move(font);
    a.color = color;
    return a;
}
} // namespace

services::MarkdownStyles ZVClassDescriptionViewController::styles()
{
    // Only paragraphs and level-4 headings get styles here.
    return {
        {services::MarkdownElement::Paragraph, attributes(ui::Font::named("HelveticaNeue-Light", 14), kParagraph)},
        {services::MarkdownElement::Heading4, attributes(ui::Font::named("HelveticaNeue-Bold", 14), kHeaderBlue)},
    };
}

void ZVClassDescriptionViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::white());
}

void ZVClassDescriptionViewController::setup()
{
    // header_ marks the page as built, so repeated calls add no second set of views.
    if (header_)
        return;
    const bool modern = zvpage::systemVersion() >= 7.0;
    const double h = ZVAppDelegate::getDevice()->screen_height();
    auto root = view();

    header_ = ui::create<ui::View>(modern ? ui::Rect{0, 0, 320, 65} : ui::Rect{0, 0, 320, 45});
    header_->setBackgroundColor(kHeaderBlue);

    auto weakSelf = this->weakSelf<ZVClassDescriptionViewController>();
    auto back = zvpage::makeBackButton(
        modern ? ui::Rect{0, 15, 70, 54} : ui::Rect{0, 0, 70, 44}, ui::Color::white(),
        [weakSelf] {
            if (auto self = weakSelf.lock())
                self->pop();
        },
        {5, 10, 5, 5});
    header_->addSubview(back);

    titleLabel_ = ui::create<ui::Label>(modern ? ui::Rect{40, 34, 240, 20} : ui::Rect{40, 14, 240, 20});
    // No class or no name leaves the title empty.
    titleLabel_->setText(selectedClass_ ? selectedClass_->name().value_or("") : "");
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setFont(ui::Font::named("HelveticaNeue-Light", 19));
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setBackgroundColor(ui::Color::clear());
    header_->addSubview(titleLabel_);

    // The text area starts 20 points lower from 7.0 on; its height is h - 75 either way.
    textArea_ = ui::create<ui::ScrollView>(modern ? ui::Rect{0, 85, 320, h - 75} : ui::Rect{0, 65, 320, h - 75});
    textArea_->setShowsHorizontalScrollIndicator(false);

    textLabel_ = ui::create<ui::Label>({18, 0, 284, 20});
    textLabel_->setTextAlignment(ui::TextAlignment::Left);
    textLabel_->setNumberOfLines(0);
    textLabel_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    textLabel_->setBackgroundColor(ui::Color::clear());
    const std::string information = selectedClass_ ? selectedClass_->information().value_or("") : "";
    textLabel_->setAttributedText(services::MarkdownConverter::attributedStringFromMarkdown(information, styles()));
    // One face for the whole text; the colours stay.
    textLabel_->setFont(ui::Font::named("HelveticaNeue-Light", 14));
    // Sized after text and font are set, so its height fits the wrapped text at width 284. The
    // content size copies that height, so the whole text can be scrolled.
    textLabel_->sizeToFit();
    textArea_->addSubview(textLabel_);
    textArea_->setContentSize({320, textLabel_->frame().height});

    root->addSubview(header_);
    root->addSubview(textArea_);
    if (modern)
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::LightContent);
}

std::shared_ptr<ALNavigationController> ZVClassDescriptionViewController::navigationController()
{
    return zvpage::pushStack(*this, zvpage::Stack::Current, navigationController_);
}

void ZVClassDescriptionViewController::pop()
{
    // With no stack found, the back button does nothing.
    if (auto navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
