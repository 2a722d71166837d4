/*
 * Runs the home screen that holds both release lists. setup builds the header, with the menu
 * button and two tab labels, and places the group and personal lists in one shared frame. It then
 * starts the first server fetch with both loading overlays up. Each fetch answer, success or
 * failure, reloads the lists from the store and takes the overlays down. A success also resets the
 * retry count and may start the coach marks. Notifications from other screens trigger table
 * reloads or a fresh fetch, and tapping a tab swaps which list is hidden and slides the indicator
 * under it.
 */
#include "content/ZVReleasesViewController.h"

#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVMenuViewController.h"
#include "app/ZVPageSupport.h"
#include "content/ZVReleasesListViewController.h"
#include "content/sync/ZVDiskSpace.h"
#include "app/api/ZVAPIMapper.h"
#include "app/services/OXAnalyticsService.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpTypes.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"

namespace {

// A function-local static shared by every instance. setTutorialPresenter fills it and
// showFirstTimeHelp calls it.
ZVReleasesViewController::TutorialPresenter& tutorialPresenter()
{
    static ZVReleasesViewController::TutorialPresenter presenter;
    return presenter;
}

const ui::Color kSelectedTabText = ui::Color::rgb255(95, 96, 102);
const ui::Color kOtherTabText = ui::Color::rgb255(221, 221, 221);

} // namespace

void ZVReleasesViewController::setTutorialPresenter(TutorialPresenter presenter)
{
    tutorialPresenter() = std::move(presenter);
}

void ZVReleasesViewController::init()
{
    // Loads the view, so the observers are in place at once.
    view()->setBackgroundColor(ui::Color::white());
    // Tag 1 is the group-fitness tab built first in setup, so a tap on it at start is ignored.
    selectedTabIndex_ = 1;
    menuViewController_ = nullptr;
}

void ZVReleasesViewController::viewDidLoad()
{
    auto weakSelf = this->weakSelf<ZVReleasesViewController>();
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Observers are registered with this controller as owner, and each callback holds the
    // controller only weakly, so a notification that arrives after it is gone does nothing.
    const std::weak_ptr<const void> owner = shared_from_this();
    center.addObserver(owner, kWillRefreshTableNotification, [weakSelf](const foundation::Notification&) {
        if (auto self = weakSelf.lock())
            self->refreshTables();
    });
    center.addObserver(owner, kPopViewControllerNotification, [weakSelf](const foundation::Notification&) {
        if (auto self = weakSelf.lock())
            self->refreshTables();
    });
    // A pop notification runs two observers. One reloads the tables from the store now, and the
    // other starts a fresh fetch, whose answer reloads them again.
    center.addObserver(owner, kPopViewControllerNotification, [weakSelf](const foundation::Notification&) {
        if (auto self = weakSelf.lock())
            self->refreshClassData();
    });
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
}

void ZVReleasesViewController::viewWillAppear(bool)
{
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
}

void ZVReleasesViewController::viewDidAppear(bool)
{
    OXAnalyticsService::shared().screen(kOXEventClassListViewed);
}

std::shared_ptr<ui::Label> ZVReleasesViewController::makeTab(const std::string& text, int tag, const ui::Color& color)
{
    auto label = ui::create<ui::Label>();
    label->setText(text);
    label->setFont(ui::Font::named("HelveticaNeue-Light", 16));
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    label->setTag(tag);
    label->setUserInteractionEnabled(true);
    auto weakSelf = this->weakSelf<ZVReleasesViewController>();
    auto tap = ui::TapGestureRecognizer::create([weakSelf](ui::TapGestureRecognizer& recognizer) {
        auto self = weakSelf.lock();
        // The tag comes from the view the tap landed on, so one handler serves both tabs: 1 for
        // group fitness and 2 for personal training.
        if (self && recognizer.view())
            self->tapped(recognizer.view()->tag());
    });
    tap->setNumberOfTapsRequired(1);
    label->addGestureRecognizer(tap);
    return label;
}

void ZVReleasesViewController::setup()
{
    // On a system version of 7.0 or later, the header and the lists start 20 points lower.
    const bool modern = zvpage::systemVersion() >= 7.0;
    const double top = modern ? 20 : 0;
    const double H = ZVAppDelegate::getDevice()->screen_height();

    headerView_ = ui::create<ui::View>({0, 0, 320, 45 + top});
    headerView_->setBackgroundColor(ui::Color::clear());

    menuButton_ = ui::Button::create(ui::ButtonType::Custom, modern ? ui::Rect{0, 17, 60, 58} : ui::Rect{0, 2, 60, 48});
    menuButton_->setBackgroundColor(ui::Color::clear());
    menuButton_->setTitle("x");
    menuButton_->titleLabel()->setFont(ui::Font::named("Zelvo", 25));
    const ui::Color grey = ui::Color::rgb255(102, 102, 102);
    menuButton_->setTitleColor(grey, ui::ControlState::Normal);
    menuButton_->setTitleColor(grey, ui::ControlState::Selected);
    menuButton_->setTitleColor(ui::Color::rgb255(102, 102, 102, 0.6), ui::ControlState::Highlighted);
    menuButton_->setContentHorizontalAlignment(ui::ContentHorizontalAlignment::Left);
    menuButton_->setContentEdgeInsets({0, 5, 0, 0});
    auto weakSelf = this->weakSelf<ZVReleasesViewController>();
    menuButton_->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control&) {
        if (auto self = weakSelf.lock())
            self->openMenu();
    });
    headerView_->addSubview(menuButton_);

    lblFirstTab_ = makeTab("Group Fitness", 1, kSelectedTabText);
    lblFirstTab_->setFrame({63, 14 + top, 102, 20});
    headerView_->addSubview(lblFirstTab_);
    lblSecondTab_ = makeTab("Personal Training", 2, kOtherTabText);
    lblSecondTab_->setTextAlignment(ui::TextAlignment::Right);
    lblSecondTab_->setFrame({174, 14 + top, 135, 20});
    headerView_->addSubview(lblSecondTab_);

    tabSelectionIndicatorView_ = ui::create<ui::View>({65, 38 + top, 95, 2});
    tabSelectionIndicatorView_->setBackgroundColor(ui::Color::rgb255(99, 149, 187));
    headerView_->addSubview(tabSelectionIndicatorView_);
    view()->addSubview(headerView_);

    // The lists fill the screen below the header. For example, a 568-point screen on a modern
    // system gives the frame {0, 66, 320, 502}.
    const ui::Rect listFrame{0, 46 + top, 320, H - 46 - top};
    gf_ = ui::makeController<ZVReleasesGFViewController>();
    gf_->view()->setFrame(listFrame);
    view()->addSubview(gf_->view());
    pt_ = ui::makeController<ZVReleasesPTViewController>();
    pt_->view()->setFrame(listFrame);
    // Only group fitness shows at first, which matches selectedTabIndex_ 1.
    pt_->view()->setHidden(true);
    view()->addSubview(pt_->view());

    // Both overlays go up before the fetch starts, so its answer always finds them to hide.
    gf_->showLoadingOverlay();
    pt_->showLoadingOverlay();
    loadClassDetails();
    if (modern)
        ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
}

// Both do nothing before `setup` made the lists.
void ZVReleasesViewController::reloadBothLists()
{
    if (!gf_ || !pt_)
        return;
    gf_->reloadGFReleases();
    pt_->reloadPTReleases();
}

void ZVReleasesViewController::hideBothOverlays()
{
    if (!gf_ || !pt_)
        return;
    gf_->hideLoadingOverlay();
    pt_->hideLoadingOverlay();
}

void ZVReleasesViewController::loadClassDetails()
{
    auto weakSelf = this->weakSelf<ZVReleasesViewController>();
    ZVAppDelegate::getApiMapper()->loadClassesForType(
        foundation::Value(std::string()),
        [weakSelf](const foundation::Dictionary&) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // Success reloads from the store first. hideBothOverlays then reloads each list once
            // more through hideLoadingOverlay.
            self->reloadBothLists();
            self->hideBothOverlays();
            // The retry count returns to zero only here, so retries count consecutive failures.
            self->resetApiCallCount();
            // The coach marks can start only after a fetch that worked, never after an error.
            self->showFirstTimeHelp();
        },
        [weakSelf](const net::HttpError& error) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // The lists fall back to what the store already holds.
            self->hideBothOverlays();
            self->reloadBothLists();
            // The server answered, but the disk had no room for the answer:
            // asking again would not help, and the server is not to blame.
            if (ZVDiskSpace::isOutOfSpace(error)) {
                ZVDiskSpace::showOutOfSpaceAlert(error.bytesToStore);
                return;
            }
            // Every other error retries through recallClassDetails, which caps the attempts.
            self->recallClassDetails();
        });
}

void ZVReleasesViewController::recallClassDetails()
{
    // For example, failures at counts 0, 1 and 2 each raise the count and fetch again. The fourth
    // failure finds 3 and shows the alert instead, with no further fetch.
    if (calledApiCount_ > 2) {
        auto alert = ui::AlertView::make(std::string("Sorry"), std::string("Server seems to be down."));
        alert->addButton("OK");
        alert->show();
        return;
    }
    ++calledApiCount_;
    loadClassDetails();
}

// Unlike loadClassDetails, this fetch never retries, shows no alert and ignores the error. Its
// success does not touch the retry count or the coach marks.
void ZVReleasesViewController::refreshClassData()
{
    auto weakSelf = this->weakSelf<ZVReleasesViewController>();
    ZVAppDelegate::getApiMapper()->loadClassesForType(
        foundation::Value(std::string()),
        [weakSelf](const foundation::Dictionary&) {
            if (auto self = weakSelf.lock()) {
                self->reloadBothLists();
                self->hideBothOverlays();
            }
        },
        [weakSelf](const auto&...) {
            if (auto self = weakSelf.lock()) {
                self->hideBothOverlays();
                self->reloadBothLists();
            }
        });
}

void ZVReleasesViewController::refreshTables() { reloadBothLists(); }

void ZVReleasesViewController::showFirstTimeHelp()
{
    auto& defaults = foundation::UserDefaults::standard();
    // The coach marks start at most once while this defaults key stays set.
    if (defaults.boolForKey(kTutorialShownKey))
        return;
    if (tutorialPresenter())
        tutorialPresenter()(*this);
    else
        foundation::Log::note("Releases: starting the releases coach marks");
    // Set when the coach marks start, not when they are closed.
    defaults.setBool(kTutorialShownKey, true);
    // Forces the flag to storage now rather than at the next automatic save.
    defaults.synchronize();
}

void ZVReleasesViewController::tapped(int tag)
{
    // A tap on the tab that is already selected changes nothing.
    if (tag == selectedTabIndex_)
        return;
    selectedTabIndex_ = tag;
    // The lists swap at once, and only the indicator animates. Any tag other than 2 counts as
    // group fitness.
    gf_->view()->setHidden(tag == 2);
    pt_->view()->setHidden(tag != 2);
    auto indicator = tabSelectionIndicatorView_;
    const ui::Rect f = indicator->frame();
    // Each target sits under its tab label: x 65 and width 95 under "Group Fitness", x 193 and
    // width 116 under "Personal Training". Both keep the current y and height.
    const ui::Rect target = tag == 2 ? ui::Rect{193, f.y, 116, f.height} : ui::Rect{65, f.y, 95, f.height};
    auto weakSelf = this->weakSelf<ZVReleasesViewController>();
    ui::View::animate(
        0.2, [indicator, target] { indicator->setFrame(target); },
        [weakSelf](bool) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // The colors follow selectedTabIndex_ when the move ends, not the tag that started it,
            // so quick taps end with the colors of the last choice.
            if (self->selectedTabIndex_ == 2) {
                self->tabSelectionIndicatorView_->setBackgroundColor(ui::Color::rgb255(76, 134, 181));
                self->lblSecondTab_->setTextColor(kSelectedTabText);
                self->lblFirstTab_->setTextColor(kOtherTabText);
            } else {
                self->tabSelectionIndicatorView_->setBackgroundColor(ui::Color::rgb255(99, 149, 187));
                self->lblFirstTab_->setTextColor(kSelectedTabText);
                self->lblSecondTab_->setTextColor(kOtherTabText);
            }
        });
}

void ZVReleasesViewController::openMenu() { ZVMenuViewController::toggle(menuViewController_, *view(), true); }
