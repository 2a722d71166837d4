/*
 * Builds a full-window coach-mark overlay one step at a time. Each step empties the overlay,
 * records its name in step_, and adds white text, arrows and inert copies of live controls. It
 * ends with a "Got It" button whose touch-up runs the next step's member function. The two show
 * methods start a sequence and attach the overlay to a window; later steps reuse the attached
 * view, and dismiss detaches it. A copy sits over its live target, in window coordinates, when
 * that target is alive and visible; otherwise it sits at fixed coordinates picked by the system
 * version.
 */
#include "content/PVTutorialViewController.h"

#include "app/Device.h"
#include "app/ZVAppDelegate.h"
#include "app/ZVPageSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

// Fill of the "Got It" button, its colour again after a press, and the tab underline.
const ui::Color kBlue = ui::Color::rgb255(76, 134, 181);

// With version 7.0 or later, y(15, 35) returns 35; before 7.0 it returns 15.
bool modern() { return zvpage::systemVersion() >= 7.0; }
// Screen height, used to pin "Got It" near the bottom and as the fallback overlay height.
double sh() { return ZVAppDelegate::getDevice()->screen_height(); }
// A y of the tables: before system 7, and from 7 on.
double y(double before, double from7) { return modern() ? from7 : before; }

// Whether a target is on screen: in a window, and neither it nor anything
// around it hidden or transparent.
bool shown(const ui::View* view)
{
    // A null or expired target and a view outside any window both count as not shown, so callers
    // can pass a lock() result straight in.
    if (!view || !view->window())
        return false;
    // Walks up to the root, so one hidden or fully transparent ancestor hides the target.
    for (const ui::View* v = view; v; v = v->superview().get())
        if (v->isHidden() || v->alpha() <= 0)
            return false;
    return true;
}

// Where a view lies in its window (the overlay covers the window from its
// origin, so the same place in the overlay).
ui::Rect inWindow(const ui::View& view) { return view.convertRectToView(view.bounds(), nullptr); }

} // namespace

ui::Color PVTutorialViewController::overlayColor() { return ui::Color::rgb255(71, 70, 73, 0.85); }

void PVTutorialViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    view()->setBackgroundColor(overlayColor());
    view()->setAccessibilityLabel("Coach Marks");
}

std::shared_ptr<ui::Window> PVTutorialViewController::targetWindow() const
{
    // Prefers the delegate's window and falls back to the key window when there is no delegate or
    // it has no window.
    auto delegate = ZVAppDelegate::current();
    if (auto window = delegate ? delegate->window() : nullptr)
        return window;
    return ui::Window::keyWindow();
}

void PVTutorialViewController::present()
{
    auto window = targetWindow();
    // Without any window the overlay stays detached, although the step's subviews and step_ are
    // already set.
    if (!window)
        return;
    // Matching the window's bounds makes overlay coordinates equal window coordinates, which
    // inWindow and the copies rely on.
    view()->setFrame(window->bounds());
    window->addSubview(view());   // above everything else
}

void PVTutorialViewController::clear(bool dark)
{
    // Iterates over a copy of the list because each removeFromSuperview changes the overlay's own
    // subview list.
    for (const auto& subview : std::vector<std::shared_ptr<ui::View>>(view()->subviews()))
        subview->removeFromSuperview();
    // A clear background is used by choreography step 1, where two dark panels supply the shade
    // instead.
    view()->setBackgroundColor(dark ? overlayColor() : ui::Color::clear());
}

std::shared_ptr<ui::Button> PVTutorialViewController::addGotIt(Action action)
{
    // 300 wide at x 10, so it is centred in 320. With a 480 screen before 7.0 it sits at y 420,
    // and from 7.0 on at y 440.
    auto button = ui::Button::create(ui::ButtonType::Custom, {10, sh() - (modern() ? 40 : 60), 300, 50});
    button->setBackgroundColor(kBlue);
    button->setTitle(kGotIt);
    button->setTitleColor(ui::Color::white(), ui::ControlState::Normal);
    button->titleLabel()->setFont(ui::Font::named("HelveticaNeue-Light", 18));
    button->layer().cornerRadius = 4;
    // The handlers hold the controller weakly; once it is gone, touching the button does nothing.
    auto weakSelf = this->weakSelf<PVTutorialViewController>();
    // Touch-down dims the button as press feedback; each step action sets the sender back to
    // kBlue.
    button->addTarget(ui::ControlEvent::TouchDown, [weakSelf](ui::Control& sender) {
        if (auto self = weakSelf.lock())
            self->changeBackgroundColor(sender);
    });
    // action is a member-function pointer, called on the locked controller with the button as
    // sender.
    button->addTarget(ui::ControlEvent::TouchUpInside, [weakSelf, action](ui::Control& sender) {
        if (auto self = weakSelf.lock())
            ((*self).*action)(sender);
    });
    view()->addSubview(button);
    return button;
}

void PVTutorialViewController::addLabel(const ui::Rect& frame, const std::string& text, double size, bool glyph,
                                        int lines, const ui::Color& color)
{
    auto label = ui::create<ui::Label>(frame);
    label->setText(text);
    // glyph picks the icon face instead of the text face.
    label->setFont(glyph ? ui::Font::named("Zelvo", size) : ui::Font::named("HelveticaNeue-Light", size));
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    label->setTextAlignment(ui::TextAlignment::Left);
    label->setNumberOfLines(lines);
    view()->addSubview(label);
}

void PVTutorialViewController::addArrow(const std::string& image, double x, double top)
{
    // A missing image gives a zero-size, empty image view instead of failing.
    auto picture = ui::Image::imageNamed(image);
    auto arrow = ui::create<ui::ImageView>({x, top, picture ? picture->size().width : 0,
                                            picture ? picture->size().height : 0});
    arrow->setImage(picture);
    view()->addSubview(arrow);
}

void PVTutorialViewController::addControlCopy(const ui::Rect& frame, const std::string& title, const ui::Color& fill,
                                              const ui::Color& titleColor, int tag, const ui::Button* live)
{
    // A live button lends its window-space rect, so the copy covers it exactly.
    auto copy = ui::Button::create(ui::ButtonType::Custom, live ? inWindow(*live) : frame);
    copy->setBackgroundColor(fill);
    copy->setTitle(title);
    copy->setTitleColor(titleColor, ui::ControlState::Normal);
    copy->titleLabel()->setFont(live ? live->titleLabel()->font() : ui::Font::named("HelveticaNeue-Light", 16));
    // Without a live button, the title is inset 20 points from the left.
    copy->setTitleEdgeInsets(live ? live->titleEdgeInsets() : ui::EdgeInsets{0, 20, 0, 0});
    if (live) {
        copy->setContentEdgeInsets(live->contentEdgeInsets());
        copy->setContentHorizontalAlignment(live->contentHorizontalAlignment());
    }
    copy->layer().cornerRadius = 2;
    copy->setTag(tag);
    // Copies take no touches, so only "Got It" reacts while the overlay is up.
    copy->setUserInteractionEnabled(false);
    view()->addSubview(copy);
}

void PVTutorialViewController::addButtonCopy(const ButtonCopy& copy, const std::weak_ptr<ui::Button>& liveButton,
                                             const std::weak_ptr<ui::View>& liveGlyph)
{
    auto button = liveButton.lock();
    // A live button that is hidden or off-window gets no copy at all, not even its glyph.
    if (button && !shown(button.get()))
        return;
    addControlCopy(copy.frame, copy.title, copy.fill, copy.titleColor, copy.tag, button.get());
    auto glyph = liveGlyph.lock();
    // The standard glyph frame is used only when no live button was given or it has expired. With
    // a live button, the glyph is copied only if it is shown itself.
    if (!button)
        addLabelCopy(copy.glyphFrame, copy.glyph, 16, copy.titleColor, nullptr);
    else if (shown(glyph.get()))
        addLabelCopy({}, copy.glyph, 16, copy.titleColor, glyph.get());
}

void PVTutorialViewController::addLabelCopy(const ui::Rect& frame, const std::string& text, double size,
                                            const ui::Color& color, const ui::View* live)
{
    auto label = ui::create<ui::Label>(live ? inWindow(*live) : frame);
    label->setText(text);
    label->setFont(ui::Font::named("Zelvo", size));
    label->setTextColor(color);
    label->setBackgroundColor(ui::Color::clear());
    // Only a live label lends its font and alignment; other live views keep the icon face at size.
    if (auto liveLabel = dynamic_cast<const ui::Label*>(live)) {
        label->setFont(liveLabel->font());
        label->setTextAlignment(liveLabel->textAlignment());
    }
    view()->addSubview(label);
}

void PVTutorialViewController::showReleasesTutorial()
{
    clear(true);
    step_ = "releases 1";
    // The menu glyph's copy lies over the button's own title.
    auto menu = targets_.menuButton.lock();
    // Lays the button out first so its title label's frame is current before it is converted.
    if (menu)
        menu->layoutIfNeeded();
    // No menu button given: the glyph goes to the fixed place. A hidden menu button: no glyph.
    if (!menu)
        addLabel({10, y(15, 35), 25, 25}, "x", 25, true, 1, ui::Color::white());
    else if (shown(menu.get()))
        addLabelCopy({}, "x", 25, ui::Color::white(), menu->titleLabel().get());
    addArrow("left-up-arrow.png", 35, y(40, 60));
    addLabel({55, y(150, 170), 200, 60}, "Tap to access \nthe main menu", 20, false, 2, ui::Color::white());
    // Step 1's "Got It" leads to nextTutorial.
    addGotIt(&PVTutorialViewController::nextTutorial);
    // Only the first step of a tutorial attaches the overlay; later steps redraw inside it.
    present();
}

void PVTutorialViewController::nextTutorial(ui::Control& sender)
{
    // The sender is reset before clear removes it along with the other subviews.
    sender.setBackgroundColor(kBlue);
    clear(true);
    step_ = "releases 2";
    auto live = targets_.otherTab.lock();
    // Drawn when no tab was given (fixed place) or the live tab is visible; a live but hidden tab
    // gets no copy or underline.
    if (!live || shown(live.get())) {
        auto tab = ui::create<ui::Label>(live ? inWindow(*live) : ui::Rect{185, y(15, 35), 135, 20});
        tab->setText("Personal Training");
        tab->setFont(live ? live->font() : ui::Font::named("HelveticaNeue-Light", 16));
        if (live)
            tab->setTextAlignment(live->textAlignment());
        tab->setTextColor(ui::Color::white());
        tab->setBackgroundColor(ui::Color::clear());
        tab->setTag(2);
        view()->addSubview(tab);
        // The underline spans the copied text, at the height of the live
        // selection indicator.
        ui::Rect line{185, y(38, 58), 120, 2};
        if (live) {
            // textRect gives the text's own extent, so the underline spans the words rather than
            // the whole label. For example, text at x 200, width 110, bottom 50 gives {200, 54,
            // 110, 2}.
            const ui::Rect text = live->convertRectToView(live->textRect(), nullptr);
            line = {text.x, text.maxY() + 4, text.width, 2};
            // The live indicator's height, when present, replaces the 4-point offset below the
            // text.
            if (auto indicator = targets_.tabIndicator.lock())
                line.y = inWindow(*indicator).y;
        }
        auto underline = ui::create<ui::View>(line);
        underline->setBackgroundColor(kBlue);
        view()->addSubview(underline);
    }
    addArrow("right-up-arrow.png", 145, y(40, 60));
    addLabel({40, y(180, 200), 240, 130},
             "Tap between tabs to \nreveal different content.\n\nOn this screen it reveals \ndifferent release types.", 20,
             false, 0, ui::Color::white());
    // The releases tutorial ends after two steps.
    addGotIt(&PVTutorialViewController::dismiss);
}

void PVTutorialViewController::showChoreographyTutorial()
{
    // Clear overlay: two dark panels leave the first sequence row in sight.
    clear(false);
    step_ = "choreography 1";
    // The band: the first sequence row where the class screen shows it, else
    // the standard place.
    double bandTop = y(349, 363);
    double bandBottom = y(398, 412);
    // The row pointer lives only for this if; a hidden or expired row leaves the standard band.
    if (auto row = targets_.firstSequenceRow.lock(); row && shown(row.get())) {
        const ui::Rect place = inWindow(*row);
        bandTop = place.y;
        bandBottom = place.maxY();
    }
    // The top panel darkens everything above the band at the fixed width of 320.
    auto top = ui::create<ui::View>({0, 0, 320, bandTop});
    top->setBackgroundColor(overlayColor());
    view()->addSubview(top);
    auto arrowImage = ui::Image::imageNamed("tutorial-arrow-down.png");
    const ui::Size arrowSize = arrowImage ? arrowImage->size() : ui::Size{};
    // The arrow's head rests on the band's top edge, the text above it.
    const double arrowY = std::min(y(303, 310), bandTop - arrowSize.height);
    auto arrow = ui::create<ui::ImageView>({100, arrowY, arrowSize.width, arrowSize.height});
    arrow->setImage(arrowImage);
    top->addSubview(arrow);
    // Text sits 75 above the arrow, never below 235; with arrowY 310 both give 235.
    auto text = ui::create<ui::Label>({20, std::min(235.0, arrowY - 75), 280, 60});
    text->setText("Tap any Sequence to see the \nchoreography notes.");
    text->setFont(ui::Font::named("HelveticaNeue-Light", 20));
    text->setTextColor(ui::Color::white());
    text->setBackgroundColor(ui::Color::clear());
    text->setNumberOfLines(2);
    top->addSubview(text);
    const double bottomY = bandBottom;
    auto window = targetWindow();
    // Without a window, the height is the screen height plus 20 from 7.0 on.
    const double overlayHeight = window ? window->bounds().height : sh() + (modern() ? 20 : 0);
    // Clamped to zero so a band reaching the overlay's bottom yields an empty panel, not a
    // negative height.
    auto bottom = ui::create<ui::View>({0, bottomY, 320, std::max(0.0, overlayHeight - bottomY)});
    bottom->setBackgroundColor(overlayColor());
    view()->addSubview(bottom);
    addGotIt(&PVTutorialViewController::syncClass);   // added last: in front
    present();
}

void PVTutorialViewController::syncClass(ui::Control& sender)
{
    sender.setBackgroundColor(kBlue);
    clear(true);
    step_ = "choreography 2";
    // The fixed frames for button and glyph apply only when syncButton is unset or expired.
    addButtonCopy({{165, y(150, 170), 145, 35}, "Sync Class", ui::Color::rgb255(225, 181, 60), ui::Color::white(), 4403,
                   {180, y(157, 177), 25, 20}, "A"},
                  targets_.syncButton, targets_.syncGlyph);
    addArrow("right-up-arrow.png", 145, y(190, 210));
    addLabel({50, y(270, 290), 300, 70}, "Tap here to sync a class\nto your mobile.", 20, false, 0, ui::Color::white());
    addLabel({55, y(320, 340), 300, 100},
             "Hint: Try a WiFi connection so it\ndoesn't use up your mobile data\nand it's super quick.", 14, false, 0,
             ui::Color::white());
    // Step 2 leads to the video step.
    addGotIt(&PVTutorialViewController::syncVideo);
}

void PVTutorialViewController::syncVideo(ui::Control& sender)
{
    sender.setBackgroundColor(kBlue);
    clear(true);
    step_ = "choreography 3";
    addButtonCopy({{10, y(150, 170), 145, 35}, "Watch Video", ui::Color::rgb255(220, 220, 220), ui::Color::black(), 4401,
                   {22, y(158, 178), 25, 20}, "p"},
                  targets_.videoButton, targets_.videoGlyph);
    addArrow("left-up-arrow.png", 50, y(190, 210));
    addLabel({20, y(280, 290), 300, 70}, "Tap here to watch the\nstreamed class video.", 20, false, 0,
             ui::Color::white());
    addLabel({20, y(320, 340), 300, 100}, "Hint: A good internet connection will\ngive you better quality video.", 14,
             false, 0, ui::Color::white());
    // The choreography tutorial ends after three steps.
    addGotIt(&PVTutorialViewController::dismiss);
}

void PVTutorialViewController::dismiss(ui::Control& sender)
{
    sender.setBackgroundColor(kBlue);
    // Empty step_ makes step() report that no step shows.
    step_.clear();
    // Detaching the overlay ends the tutorial; the controller and its targets are kept.
    view()->removeFromSuperview();
}

void PVTutorialViewController::changeBackgroundColor(ui::Control& sender)
{
    // Press feedback: the same blue at 60% opacity until the step action resets it.
    sender.setBackgroundColor(kBlue.withAlpha(0.6));
}
