#include "account/ZVSettingsViewController.h"

#include "app/Device.h"
#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVMenuViewController.h"
#include "app/ZVPageSupport.h"
#include "app/api/User.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace {
const ui::Color kLineColor = ui::Color::rgb255(238, 238, 238);
const ui::Color kSignOutRed = ui::Color::rgb255(204, 51, 51);

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const ui::Font& font, const ui::Color& color,
                                     ui::TextAlignment alignment)
{
    auto label = ui::create<ui::Label>(frame);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    label->setBackgroundColor(ui::Color::clear());
    return label;
}

std::shared_ptr<ui::View> makeLine(const ui::Rect& frame)
{
    auto line = ui::create<ui::View>(frame);
    line->setBackgroundColor(kLineColor);
    return line;
}

std::string activeUserText(std::optional<std::string> (User::*field)() const)
{
    auto user = ZVAppDelegate::getAppData()->activeUser();
    auto value = user ? ((*user).*field)() : std::nullopt;
    return value.value_or(std::string());
}
} // namespace

std::string ZVSettingsViewController::buildText(const std::string& shortVersion, const std::string& version)
{
    return "Zelvo Pro Build " + shortVersion + " (" + version + ")";
}

void ZVSettingsViewController::setup()
{
    locationName_ = "Not Available";
    const bool modern = zvpage::systemVersion() >= 7.0;
    auto root = view();
    root->setBackgroundColor(zvpage::pageBackgroundColor());

    headerView_ = ui::create<ui::View>(modern ? ui::Rect{0, 0, 320, 65} : ui::Rect{0, 0, 320, 45});
    headerView_->setBackgroundColor(ui::Color::white());

    titleLabel_ = makeLabel(modern ? ui::Rect{0, 34, 320, 25} : ui::Rect{0, 14, 320, 25},
                            ui::Font::named("HelveticaNeue-Light", 21), ui::Color::rgb255(95, 95, 102),
                            ui::TextAlignment::Center);
    titleLabel_->setText("Settings");
    headerView_->addSubview(titleLabel_);

    const ui::Color glyph = ui::Color::rgb255(102, 102, 102);
    menuButton_ = ui::Button::create(ui::ButtonType::Custom, modern ? ui::Rect{0, 17, 70, 58} : ui::Rect{0, 2, 70, 48});
    menuButton_->setBackgroundColor(ui::Color::clear());
    menuButton_->setTitle("x");
    menuButton_->titleLabel()->setFont(ui::Font::named("Zelvo", 25));
    menuButton_->setTitleColor(glyph, ui::ControlState::Normal);
    menuButton_->setTitleColor(glyph, ui::ControlState::Selected);
    menuButton_->setTitleColor(ui::Color::rgb255(102, 102, 102, 0.6), ui::ControlState::Highlighted);
    menuButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    menuButton_->setContentEdgeInsets({0, 5, 0, 0});
    auto weakSelf = this->weakSelf<ZVSettingsViewController>();
    menuButton_->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control&) {
        if (auto self = weakSelf.lock())
            self->openMenu();
    });
    headerView_->addSubview(menuButton_);
    root->addSubview(headerView_);

    root->addSubview(makeLine(modern ? ui::Rect{0, 65, 320, 1} : ui::Rect{0, 45, 320, 1}));

    const double tableHeight = ZVAppDelegate::getDevice()->screen_height() - 50;
    tableView_ = ui::TableView::create(modern ? ui::Rect{0, 70, 320, tableHeight} : ui::Rect{0, 50, 320, tableHeight});
    auto self = sharedSelf<ZVSettingsViewController>();
    tableView_->setDataSource(std::weak_ptr<ui::TableViewDataSource>(self));
    tableView_->setDelegate(std::weak_ptr<ui::TableViewDelegate>(self));
    tableView_->setBackgroundColor(zvpage::pageBackgroundColor());
    root->addSubview(tableView_);
}

void ZVSettingsViewController::openMenu() { ZVMenuViewController::toggle(menuViewController_, *view(), false); }

void ZVSettingsViewController::viewWillAppear(bool)
{
    if (tableView_)
        tableView_->reloadData();
    if (auto name = std::dynamic_pointer_cast<ui::Label>(view()->viewWithTag(kNameLabelTag)))
        name->setText(activeUserText(&User::firstName));
}

int ZVSettingsViewController::numberOfRowsInSection(ui::TableView&, int section)
{
    switch (section) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 6;
    default: return 0;
    }
}

std::optional<double> ZVSettingsViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0)
        return 70;
    if (indexPath.section == 2 && indexPath.row == 4)
        return 60;
    return 40;
}

std::optional<double> ZVSettingsViewController::heightForHeaderInSection(ui::TableView&, int section)
{
    return section == 0 ? 0 : 30;
}

std::shared_ptr<ui::View> ZVSettingsViewController::viewForHeaderInSection(ui::TableView&, int section)
{
    auto header = ui::create<ui::View>({0, 0, 320, 20});
    header->setBackgroundColor(zvpage::pageBackgroundColor());
    header->addSubview(makeLine({0, 29, 320, 1}));
    auto label = makeLabel({15, 5, 150, 20}, ui::Font::named("HelveticaNeue-Light", 13), ui::Color::rgb255(95, 98, 103),
                           ui::TextAlignment::Left);
    label->setText(section == 1 ? "Account" : section == 2 ? "Support" : "");
    header->addSubview(label);
    return header;
}

std::shared_ptr<ui::TableViewCell> ZVSettingsViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                 const ui::IndexPath& indexPath)
{
    tableView.setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    auto cell = ui::TableViewCell::create();
    cell->setBackgroundColor(ui::Color::white());
    auto content = cell->contentView();
    content->setBackgroundColor(ui::Color::white());

    const ui::Font light13 = ui::Font::named("HelveticaNeue-Light", 13);
    auto title = makeLabel({17, 7, 170, 25}, light13, ui::Color::black(), ui::TextAlignment::Left);
    auto value = makeLabel({150, 7, 150, 25}, light13, ui::Color::rgb255(153, 153, 153), ui::TextAlignment::Right);
    content->addSubview(title);
    if (indexPath.section == 1)
        content->addSubview(value);

    if (indexPath.section == 0) {
        auto card = ui::create<ui::View>({0, 0, 320, 70});
        card->setBackgroundColor(ui::Color::white());
        auto name = makeLabel({80, 13, 220, 25}, ui::Font::named("HelveticaNeue-Light", 19),
                              ui::Color::rgb255(51, 51, 51), ui::TextAlignment::Left);
        name->setTag(kNameLabelTag);
        name->setText(activeUserText(&User::firstName));
        card->addSubview(name);
        auto avatar = ui::create<ui::ImageView>({8, 6, 57, 57});
        avatar->setImage(ui::Image::imageNamed("user_placeholder.png"));
        avatar->layer().cornerRadius = 27;
        avatar->setClipsToBounds(true);
        card->addSubview(avatar);
        content->addSubview(card);
    } else if (indexPath.section == 1) {
        title->setFrame({17, 7, 100, 25});
        if (indexPath.row == 0) {
            title->setText("Email");
            value->setText(activeUserText(&User::email));
        } else {
            title->setText("Location");
            value->setText(locationName_);
        }
    } else if (indexPath.section == 2) {
        auto chevron = makeLabel({290, 7, 20, 20}, ui::Font::named("Zelvo", 18), ui::Color::rgb255(95, 98, 103),
                                 ui::TextAlignment::Left);
        chevron->setText("w");
        content->addSubview(chevron);
        static const char* const kTitles[] = {"Get Help & Give Feedback", "Terms", "Privacy", "About"};
        if (indexPath.row < 4)
            title->setText(kTitles[indexPath.row]);
        if (indexPath.row == 4) {
            auto signOut = ui::Button::create(ui::ButtonType::Custom, {10, 10, 300, 37});
            signOut->setTitle("Sign Out");
            signOut->setTitleColor(ui::Color::white(), ui::ControlState::Normal);
            signOut->titleLabel()->setFont(ui::Font::named("HelveticaNeue", 18));
            signOut->layer().cornerRadius = 2;
            signOut->setBackgroundImage(zvpage::imageWithColor(ui::Color::rgb255(204, 51, 51, 0.6)),
                                        ui::ControlState::Highlighted);
            signOut->setBackgroundImage(zvpage::imageWithColor(kSignOutRed), ui::ControlState::Normal);
            signOut->setBackgroundImage(zvpage::imageWithColor(kSignOutRed), ui::ControlState::Selected);
            signOut->setClipsToBounds(true);
            content->addSubview(signOut);
        } else if (indexPath.row == 5) {
            chevron->removeFromSuperview();
            auto& bundle = foundation::Bundle::main();
            const auto shortVersion = bundle.infoValue("CFBundleShortVersionString");
            const auto version = bundle.infoValue("CFBundleVersion");
            auto build = makeLabel({0, 0, 320, 50}, ui::Font::named("HelveticaNeue", 10),
                                   ui::Color::rgb255(153, 153, 153), ui::TextAlignment::Center);
            build->setText(buildText(shortVersion ? shortVersion->stringValue() : std::string(),
                                     version ? version->stringValue() : std::string()));
            content->addSubview(build);
        }
    }
    const bool lined = indexPath.section == 1 || (indexPath.section == 2 && indexPath.row < 4);
    if (lined)
        content->addSubview(makeLine({0, 39, 320, 1}));
    return cell;
}

void ZVSettingsViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&)
{
    cell.contentView()->setBackgroundColor(ui::Color::white());
}
