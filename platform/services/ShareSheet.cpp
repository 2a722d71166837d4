/*
 * Builds the compose sheet and turns its content into a share page address. The content setters
 * refuse changes once a result is set, and they call `refresh`, which copies the text, the first
 * link and the first image into the views after `viewDidLoad` has made them. `post` and `cancel`
 * both end in `finish`, which sets the result and then hands it to the completion handler. A
 * process-wide poster hook can take the place of `Application::openURL` for opening the page.
 */
#include "platform/services/ShareSheet.h"

#include "platform/foundation/Format.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <cctype>

namespace services {

namespace {

// Holds the poster set by `setPosterForTesting` for every sheet in the process. While it is empty,
// `post` opens the page through the application.
ShareSheet::Poster& posterHook()
{
    static ShareSheet::Poster poster;
    return poster;
}

// Everything but the unreserved characters as %XX (UTF-8 bytes one by one).
std::string percentEncoded(const std::string& text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : text) {
        if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// Shared by the title bar and the link label.
const ui::Color kBlue = ui::Color::rgb255(59, 89, 152);

} // namespace

std::string ShareSheet::serviceName() const
{
    // Only one service exists; the empty string after the switch is reached only for a value
    // outside the enum.
    switch (service_) {
    case Service::Facebook: return "Facebook";
    }
    return {};
}

bool ShareSheet::setInitialText(std::string text)
{
    // Once posted or cancelled, the content is frozen, so the result always describes what was
    // shown.
    if (isFinished())
        return false;
    text_ = std::move(text);
    refresh();
    return true;
}

bool ShareSheet::addURL(const std::string& url)
{
    // Links that `isWebURL` rejects are refused without changing the list.
    if (isFinished() || !foundation::isWebURL(url))
        return false;
    urls_.push_back(url);
    refresh();
    return true;
}

bool ShareSheet::addImage(std::shared_ptr<ui::Image> image)
{
    if (isFinished() || !image)
        return false;
    images_.push_back(std::move(image));
    refresh();
    return true;
}

std::string ShareSheet::sharePageURL() const
{
    std::string page = "https://www.facebook.com/sharer/sharer.php?u=";
    page += urls_.empty() ? std::string() : percentEncoded(urls_.front());
    if (!text_.empty())
        page += "&quote=" + percentEncoded(text_);
    return page;
}

bool ShareSheet::post()
{
    if (isFinished())
        return false;
    const std::string page = sharePageURL();
    const auto& poster = posterHook();
    // The hook, when set, replaces the application entirely; its answer decides success just as
    // `openURL`'s would.
    const bool opened = poster ? poster(page, *this) : ui::Application::shared().openURL(page);
    // On failure, no result is set, so the sheet stays editable and the user can try Post again or
    // cancel.
    if (!opened) {
        DIAG("could not open the %@ share page", serviceName());
        return false;
    }
    finish(Result::Done);
    return true;
}

void ShareSheet::cancel()
{
    // A sheet that is already finished ignores the call, so the handler never hears a second
    // result.
    if (!isFinished())
        finish(Result::Cancelled);
}

void ShareSheet::finish(Result result)
{
    // The result is set before the handler runs, so a handler that inspects the sheet already sees
    // it finished.
    result_ = result;
    // The handler may dismiss and so release the sheet.
    auto keep = sharedSelf();
    // The handler is moved out before it is called, which leaves `completion_` empty and
    // guarantees a single call even if `finish` were reached again.
    if (auto completion = std::move(completion_))
        completion(result);
}

// Replaces the hook for all sheets until it is set again; an empty poster restores the application
// path.
void ShareSheet::setPosterForTesting(Poster poster) { posterHook() = std::move(poster); }

void ShareSheet::loadView()
{
    ui::ViewController::loadView();
    // The sheet's own view is a translucent black backdrop that dims the screen behind the card.
    view()->setBackgroundColor(ui::Color::black().withAlpha(0.4));
}

void ShareSheet::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // A 300 by 230 card at (10, 70), with rounded corners that clip its children. Below a 44-point
    // bar it holds the text at the left, a 72-point image at the right, and the link along the
    // bottom.
    auto card = ui::create<ui::View>({10, 70, 300, 230});
    card->setBackgroundColor(ui::Color::white());
    card->layer().cornerRadius = 8;
    card->setClipsToBounds(true);
    view()->addSubview(card);

    auto bar = ui::create<ui::View>({0, 0, 300, 44});
    bar->setBackgroundColor(kBlue);
    card->addSubview(bar);
    auto title = ui::create<ui::Label>({80, 12, 140, 20});
    title->setText(serviceName());
    title->setFont(ui::Font::named("HelveticaNeue-Bold", 17));
    title->setTextColor(ui::Color::white());
    title->setTextAlignment(ui::TextAlignment::Center);
    bar->addSubview(title);

    // The buttons hold the sheet weakly, so the view tree the sheet owns does not keep the sheet
    // alive; a tap after the sheet is gone does nothing.
    auto weakSelf = this->weakSelf<ShareSheet>();
    // The helper captures `bar` and `weakSelf` by reference and is only called within this method,
    // while both are still alive.
    auto barButton = [&](const std::string& text, const ui::Rect& frame, void (*action)(ShareSheet&)) {
        auto button = ui::Button::create(ui::ButtonType::Custom, frame);
        button->setTitle(text);
        button->titleLabel()->setFont(ui::Font::named("HelveticaNeue", 16));
        button->setTitleColor(ui::Color::white(), ui::ControlState::Normal);
        button->setTitleColor(ui::Color::white().withAlpha(0.6), ui::ControlState::Highlighted);
        button->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf, action](ui::Control&) {
            if (auto self = weakSelf.lock())
                action(*self);
        });
        bar->addSubview(button);
    };
    // The actions are plain functions that receive the sheet, so each button captures nothing but
    // the weak pointer.
    barButton("Cancel", {0, 0, 70, 44}, [](ShareSheet& sheet) { sheet.cancel(); });
    barButton("Post", {230, 0, 70, 44}, [](ShareSheet& sheet) { sheet.post(); });

    textLabel_ = ui::create<ui::Label>({12, 54, 196, 100});
    textLabel_->setFont(ui::Font::named("HelveticaNeue", 15));
    textLabel_->setTextColor(ui::Color::rgb255(51, 51, 51));
    textLabel_->setNumberOfLines(0);
    textLabel_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    card->addSubview(textLabel_);

    imageView_ = ui::create<ui::ImageView>({216, 54, 72, 72});
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    imageView_->setClipsToBounds(true);
    card->addSubview(imageView_);

    linkLabel_ = ui::create<ui::Label>({12, 170, 276, 44});
    linkLabel_->setFont(ui::Font::named("HelveticaNeue", 12));
    linkLabel_->setTextColor(kBlue);
    linkLabel_->setNumberOfLines(2);
    linkLabel_->setLineBreakMode(ui::LineBreakMode::CharWrap);
    card->addSubview(linkLabel_);
    // Shows content added before the view was loaded.
    refresh();
}

void ShareSheet::refresh()
{
    // Before `viewDidLoad`, no views exist; content is kept and shown when the view loads.
    if (!textLabel_)
        return;
    textLabel_->setText(text_);
    // The frame is reset before `sizeToFit`, so each fit starts from the full 196 by 100 box
    // instead of the size fitted last time.
    textLabel_->setFrame({12, 54, 196, 100});
    textLabel_->sizeToFit();
    // Only the first link and the first image are shown; the image view is hidden when there is
    // none.
    linkLabel_->setText(urls_.empty() ? std::string() : urls_.front());
    imageView_->setImage(images_.empty() ? nullptr : images_.front());
    imageView_->setHidden(images_.empty());
}

} // namespace services
