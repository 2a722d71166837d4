/*
 * Runs the settings page: a header with a menu button over a table that is its own data source and
 * delegate. Section 0 holds the profile card, section 1 the e-mail and location rows, and section
 * 2 six support rows (mail, terms, privacy, about, sign out, build). setup must run before the
 * table appears, because it sets the starting location text and starts the single location fix.
 * That fix is reverse-geocoded to a country, which replaces the location row's text and reloads
 * the table. Sign-out clears in a fixed order (playback, downloads, app-data flags, database
 * records, then files) before posting the notification that returns to the welcome page.
 */
#include "account/ZVSettingsViewController.h"

#include "account/LoginByEmailViewController.h"
#include "account/ZVAboutViewController.h"
#include "account/ZVStaticViewController.h"
#include "app/ALNavigationController.h"
#include "app/Device.h"
#include "app/NotificationCenterMainThread.h"
#include "app/ZVAppData.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVMenuViewController.h"
#include "app/ZVNotifications.h"
#include "app/ZVPageSupport.h"
#include "app/ZVRootViewController.h"
#include "app/ZVSignOutCleanup.h"
#include "app/api/ActiveRecord.h"
#include "app/api/Asset.h"
#include "app/api/User.h"
#include "app/api/ZVClass.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/services/Geocoder.h"
#include "platform/services/LocationManager.h"
#include "platform/store/Context.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/SystemAlertView.h"
#include "platform/ui/TableViewCell.h"

#include <sys/stat.h>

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

// Takes a User member-function pointer, so one helper serves firstName and email. With no active
// user, or an empty optional, it returns "" and not a placeholder.
std::string activeUserText(std::optional<std::string> (User::*field)() const)
{
    auto user = ZVAppDelegate::getAppData()->activeUser();
    auto value = user ? ((*user).*field)() : std::nullopt;
    return value.value_or(std::string());
}
} // namespace

// Puts the fixed app-name prefix before "<shortVersion> (<version>)". Example: ("2.1", "45") ends
// in "Build 2.1 (45)".
std::string ZVSettingsViewController::buildText(const std::string& shortVersion, const std::string& version)
{
    return "Zelvo Pro Build " + shortVersion + " (" + version + ")";
}

std::string ZVSettingsViewController::bundleBuildText()
{
    auto& bundle = foundation::Bundle::main();
    const auto shortVersion = bundle.infoValue("CFBundleShortVersionString");
    const auto version = bundle.infoValue("CFBundleVersion");
    // A missing Info key becomes an empty string. With both missing the text ends in "Build  ()".
    return buildText(shortVersion ? shortVersion->stringValue() : std::string(),
                     version ? version->stringValue() : std::string());
}

void ZVSettingsViewController::setup()
{
    // Starts as "Not Available". geocodingFinished replaces it on a placemark or an error.
    locationName_ = "Not Available";
    setLocationUpdates();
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

    // The table height is the screen height minus 50, for both layouts.
    const double tableHeight = ZVAppDelegate::getDevice()->screen_height() - 50;
    tableView_ = ui::TableView::create(modern ? ui::Rect{0, 70, 320, tableHeight} : ui::Rect{0, 50, 320, tableHeight});
    // The table holds the page only through weak data-source and delegate pointers.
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
    // The name label is found by kNameLabelTag so the profile card's first name matches the active
    // user each time the page appears. A missing label, or a view of another type, is skipped.
    if (auto name = std::dynamic_pointer_cast<ui::Label>(view()->viewWithTag(kNameLabelTag)))
        name->setText(activeUserText(&User::firstName));
}

// The row counts fix the layout that cellForRowAtIndexPath and didSelectRow index into. Section
// 2's six rows are: help mail, terms, privacy, about, sign out, build.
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
    // Only the sign-out row (2, 4) is taller, to fit its 37-point button at y 10. The build row
    // (2, 5) stays at 40 although its label is 50 high.
    if (indexPath.section == 2 && indexPath.row == 4)
        return 60;
    return 40;
}

std::optional<double> ZVSettingsViewController::heightForHeaderInSection(ui::TableView&, int section)
{
    // Section 0 gets no header. The others get 30 points, so the line drawn at y 29 of the
    // 20-point header view lands on the last pixel row of that space.
    return section == 0 ? 0 : 30;
}

std::shared_ptr<ui::View> ZVSettingsViewController::viewForHeaderInSection(ui::TableView&, int section)
{
    auto header = ui::create<ui::View>({0, 0, 320, 20});
    header->setBackgroundColor(zvpage::pageBackgroundColor());
    header->addSubview(makeLine({0, 29, 320, 1}));
    auto label = makeLabel({15, 5, 150, 20}, ui::Font::named("HelveticaNeue-Light", 13), ui::Color::rgb255(95, 98, 103),
                           ui::TextAlignment::Left);
    // Any section other than 1 and 2 gets an empty caption.
    label->setText(section == 1 ? "Account" : section == 2 ? "Support" : "");
    header->addSubview(label);
    return header;
}

// Every call builds a new cell and new subviews rather than reusing one, so a reload always shows
// current user data and locationName_.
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
    // The right-aligned value label is only added for section 1. The other sections leave it
    // unused.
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
        // Narrowed to 100 points so the title does not run into the value label at x 150.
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
        // The row < 4 check keeps kTitles, which has four entries, in bounds. Rows 4 and 5 get
        // their own contents below.
        if (indexPath.row < 4)
            title->setText(kTitles[indexPath.row]);
        if (indexPath.row == 4) {
            // Drawn over the row's chevron.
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
            auto weakSelf = this->weakSelf<ZVSettingsViewController>();
            signOut->addTarget(ui::ControlEvent::TouchDown, [weakSelf](ui::Control& sender) {
                if (auto self = weakSelf.lock())
                    self->changeBackgroundColor(sender);
            });
            signOut->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf](ui::Control& sender) {
                if (auto self = weakSelf.lock())
                    self->signOut(sender);
            });
            content->addSubview(signOut);
        } else if (indexPath.row == 5) {
            // The build row gets no chevron and no title, only the centred build text.
            chevron->removeFromSuperview();
            auto build = makeLabel({0, 0, 320, 50}, ui::Font::named("HelveticaNeue", 10),
                                   ui::Color::rgb255(153, 153, 153), ui::TextAlignment::Center);
            build->setText(bundleBuildText());
            content->addSubview(build);
        }
    }
    // Lines only under section 1 and support rows 0 to 3, at y 39, the last pixel of their
    // 40-point height.
    const bool lined = indexPath.section == 1 || (indexPath.section == 2 && indexPath.row < 4);
    if (lined)
        content->addSubview(makeLine({0, 39, 320, 1}));
    return cell;
}

void ZVSettingsViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ui::IndexPath&)
{
    cell.contentView()->setBackgroundColor(ui::Color::white());
}

// Turning off the selection style and repainting white means a tap leaves no highlight. Only
// section 2 rows 0 to 3 act, because sign-out is handled by its own button and the build row does
// nothing.
void ZVSettingsViewController::didSelectRow(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (auto cell = tableView.cellForRowAtIndexPath(indexPath)) {
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->contentView()->setBackgroundColor(ui::Color::white());
    }
    if (indexPath.section != 2)
        return;
    switch (indexPath.row) {
    case 0: showEmail(); break;
    case 1:
    case 2: {
        const bool terms = indexPath.row == 1;
        // Rows 1 and 2 share one path and differ only in the resource name and title given to
        // ZVStaticViewController.
        auto page = ui::makeController<ZVStaticViewController>(terms ? "terms" : "privacy", terms ? "Terms" : "Privacy");
        page->setStringFromNavigation(std::string("Settings"));
        // The pushed page is given the settings screen's container when one resolves. Otherwise it
        // keeps its own default.
        if (auto navigation = navigationController())
            page->setNavigationController(navigation);
        push(page);
        break;
    }
    case 3: {
        auto page = ui::makeController<ZVAboutViewController>();
        if (auto navigation = navigationController())
            page->setNavigationController(navigation);
        push(page);
        break;
    }
    default: break;
    }
}

std::shared_ptr<ALNavigationController> ZVSettingsViewController::navigationController()
{
    // Uses zvpage::Stack::Current, unlike the reset screens, which ask for the sign-in stack.
    return zvpage::pushStack(*this, zvpage::Stack::Current, navigationController_);
}

void ZVSettingsViewController::push(std::shared_ptr<ui::ViewController> page)
{
    auto navigation = navigationController();
    // With no container the push is dropped and only logged.
    if (!navigation) {
        DIAG("The settings screen is in no navigation container");
        return;
    }
    navigation->pushViewController(std::move(page), true);
}

// --- sign-out ---

void ZVSettingsViewController::changeBackgroundColor(ui::Control& sender)
{
    // TouchDown dims the red. signOut sets it back to opaque once the cleanup has run.
    sender.setBackgroundColor(kSignOutRed.withAlpha(0.6));
}

void ZVSettingsViewController::signOut(ui::Control& sender)
{
    // 1. The music stops and its views go.
    auto& cleanup = ZVSignOutCleanup::registered();
    // Both hooks are optional, and each step is skipped when none is registered.
    if (cleanup.stopMusic)
        cleanup.stopMusic();
    // 2. Nothing may still be arriving when the files go.
    if (cleanup.cancelDownloads)
        cleanup.cancelDownloads();
    // 3. No class is syncing any more, and no progress bar has a row.
    auto appData = ZVAppDelegate::getAppData();
    appData->downloadingClasses().clear();
    appData->classesDownloading().clear();
    appData->setProgressbarInSequence(false);
    appData->setProgressbarInPlaylist(false);
    // -1 marks "none" for the progress-bar row and the class ids.
    appData->setProgressbarInRow(-1);
    appData->setPresentlyDownloadingClassId(-1);
    appData->setPresentlyPlayingClassId(-1);
    // 4-5. The records, durably, then the files: a crash in between leaves
    // files nothing names, never a class that claims files that are gone.
    if (flushDatabase())
        deleteAssets();
    else
        DIAG("The download records could not be cleared; the downloaded files stay");
    sender.setBackgroundColor(kSignOutRed);
    // 6. The root container forgets the sign-in and shows the welcome page.
    NotificationCenterMainThread::postNotificationOnMainThreadName(kZVGoToLoginScreen, nullptr);
}

void ZVSettingsViewController::deleteAssets()
{
    const std::string downloads = foundation::Files::documentsPath() + "/Downloads";
    // A link in Downloads' place leads out of the sandbox: nothing of ours there.
    struct stat info {};
    // lstat does not follow links, so a link named Downloads fails S_ISDIR and is left alone. A
    // missing folder also returns early.
    if (::lstat(downloads.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    // The folder itself stays and only its entries go. A failed entry is logged and the loop moves
    // on to the rest.
    for (const auto& name : foundation::Files::listDirectory(downloads)) {
        if (!foundation::Files::removeRecursively(downloads + "/" + name))
            DIAG("Could not remove all of Downloads/%@", name);
    }
}

bool ZVSettingsViewController::flushDatabase()
{
    // all() returning nullopt is treated as an empty list.
    for (const auto& cls : ZVClass::all().value_or(std::vector<std::shared_ptr<ZVClass>>{})) {
        cls->setDownloaded(std::nullopt);
        cls->setDownloading(false);
    }
    // The files go next: no asset has a copy on the phone.
    for (const auto& asset : Asset::all().value_or(std::vector<std::shared_ptr<Asset>>{})) {
        // Only assets marked downloaded or holding a local path are touched, so untouched records
        // add no changes to save.
        if (!asset->downloaded().value_or(false) && !asset->assetLocalPath())
            continue;
        asset->forgetLocalCopy();
    }
    // One commit for all of it.
    auto context = activerecord::defaultContext();
    // No context, or nothing changed, counts as success, so deleteAssets still runs.
    if (!context || !context->hasChanges())
        return true;
    std::string error;
    if (context->save(&error))
        return true;
    DIAG("Clearing the download records failed: %@", error);
    return false;
}

// --- feedback mail ---

std::optional<std::string> ZVSettingsViewController::mailResultMessage(services::MailComposer::Result result)
{
    using Result = services::MailComposer::Result;
    switch (result) {
    case Result::Cancelled: return std::string("Email cancelled");
    case Result::Saved: return std::string("Email saved");
    case Result::Sent: return std::string("Email sent successfully");
    case Result::Failed: return std::string("Email Sending failed");
    // Other gets no message, so mailComposeControllerDidFinish shows no alert for it.
    case Result::Other: return std::nullopt;
    }
    // Reached only for a value outside the listed results.
    return std::nullopt;
}

void ZVSettingsViewController::showEmail()
{
    if (!services::MailComposer::canSendMail()) {
        // The alert has an empty title and only the kCannotMailMessage text.
        ui::SystemAlertView::make(std::string(), std::string(kCannotMailMessage), std::string("Ok"))->show();
        return;
    }
    displayComposerSheet();
}

void ZVSettingsViewController::displayComposerSheet()
{
    services::MailComposer composer;
    composer.setToRecipients({LoginByEmailViewController::supportEmailAddress()});
    composer.setSubject(kFeedbackSubject);
    // An empty plain-text body. The user writes the feedback.
    composer.setMessageBody("", false);
    auto weakSelf = this->weakSelf<ZVSettingsViewController>();
    // The callback holds the page weakly, so a result that arrives after the page is gone is
    // dropped.
    composer.present([weakSelf](services::MailComposer::Result result, std::optional<std::string> error) {
        if (auto self = weakSelf.lock())
            self->mailComposeControllerDidFinish(result, error);
    });
}

void ZVSettingsViewController::mailComposeControllerDidFinish(services::MailComposer::Result result,
                                                              const std::optional<std::string>& error)
{
    // Only a failure is logged, with "" when no error text came back.
    if (result == services::MailComposer::Result::Failed)
        DIAG("The feedback mail could not be handed over: %@", error.value_or(""));
    // The mail program runs on its own: there is no sheet of ours to dismiss.
    if (auto message = mailResultMessage(result))
        ui::SystemAlertView::make(std::string("Email"), *message, std::string("OK"))->show();
}

// --- country lookup ---

void ZVSettingsViewController::setLocationUpdates()
{
    locationManager_ = std::make_shared<services::LocationManager>();
    locationManager_->setDistanceFilterNone();
    locationManager_->setDesiredAccuracy(100);
    auto weakSelf = this->weakSelf<ZVSettingsViewController>();
    locationManager_->onUpdate([weakSelf](double latitude, double longitude) {
        if (auto self = weakSelf.lock())
            self->locationUpdated(latitude, longitude);
    });
    // Denied or failed: the row keeps "Not Available".
    locationManager_->onFailure([](const std::string&) {});
    locationManager_->startUpdatingLocation();
}

void ZVSettingsViewController::locationUpdated(double latitude, double longitude)
{
    // One fix is all the row needs.
    if (locationManager_) {
        // Clearing both handlers after the first fix makes later fixes and failures no-ops, so
        // only one geocoding request is made.
        locationManager_->onUpdate(nullptr);
        locationManager_->onFailure(nullptr);
    }
    auto weakSelf = this->weakSelf<ZVSettingsViewController>();
    services::Geocoder().reverseGeocodeLocation(
        latitude, longitude,
        [weakSelf](const std::vector<services::Placemark>& placemarks, const std::optional<std::string>& error) {
            if (auto self = weakSelf.lock())
                self->geocodingFinished(placemarks, error);
        });
}

void ZVSettingsViewController::geocodingFinished(const std::vector<services::Placemark>& placemarks,
                                                 const std::optional<std::string>& error)
{
    // An error sets "Not Available". A success with no placemarks changes nothing and skips the
    // reload.
    if (error)
        locationName_ = "Not Available";
    else if (!placemarks.empty())
        locationName_ = placemarks.front().country;
    else
        return;
    // The reload rebuilds the location row with the new locationName_.
    if (tableView_)
        tableView_->reloadData();
}
