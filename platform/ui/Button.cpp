/*
 * Implements a button that keeps titles, attributed titles, title colours, images and background
 * images per control state, and shows the current state's values through an image view and a label
 * it owns. Every setter and every state change goes through updateContent, which refreshes both
 * subviews and requests layout. layoutRects places the image and title side by side from the
 * insets and the content alignment, and draw paints the background image and the touch glow.
 * create sets the type before initWithFrame, so the first updateContent already uses that type's
 * colours.
 */
#include "platform/ui/Button.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr double kDefaultFontSize = 15;
constexpr double kFadedImageAlpha = 0.6;
constexpr double kSystemHighlightAlpha = 0.2;
constexpr double kGlowDiameter = 40;

// Tests one flag in a state bit set; Normal is the empty set.
bool has(ControlState state, ControlState flag) { return (state & flag) != ControlState::Normal; }
} // namespace

Button::Button() = default;

std::shared_ptr<Button> Button::create(ButtonType type, const Rect& frame)
{
    auto button = foundation::construct<Button>();
    button->type_ = type;
    button->initWithFrame(frame);
    return button;
}

void Button::initWithFrame(const Rect& frame)
{
    Control::initWithFrame(frame);
    // Both subviews start hidden; updateContent shows each one only when it has text or an image.
    imageView_ = ui::create<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    imageView_->setHidden(true);
    addSubview(imageView_);
    titleLabel_ = ui::create<Label>();
    titleLabel_->setFont(Font::system(kDefaultFontSize));
    titleLabel_->setHidden(true);
    addSubview(titleLabel_);
    updateContent();
}

// ---- per-state values ----

void Button::setTitle(std::optional<std::string> title, ControlState state)
{
    // Maps are keyed by the state's bit value, so a combined state has its own entry; nullopt
    // removes the entry.
    if (title)
        titles_[unsigned(state)] = std::move(*title);
    else
        titles_.erase(unsigned(state));
    updateContent();
}

std::optional<std::string> Button::titleForState(ControlState state) const
{
    // The attributed title takes precedence, so its text is returned even when a plain title is
    // set for the same state.
    if (const auto* attributed = lookup(attributedTitles_, state))
        return attributed->text;
    if (const auto* title = lookup(titles_, state))
        return *title;
    return std::nullopt;
}

void Button::setAttributedTitle(std::optional<AttributedString> title, ControlState state)
{
    if (title)
        attributedTitles_[unsigned(state)] = std::move(*title);
    else
        attributedTitles_.erase(unsigned(state));
    updateContent();
}

std::optional<AttributedString> Button::attributedTitleForState(ControlState state) const
{
    if (const auto* attributed = lookup(attributedTitles_, state))
        return *attributed;
    return std::nullopt;
}

void Button::setTitleColor(std::optional<Color> color, ControlState state)
{
    if (color)
        titleColors_[unsigned(state)] = *color;
    else
        titleColors_.erase(unsigned(state));
    updateContent();
}

Color Button::titleColorForState(ControlState state) const
{
    // A colour set for the exact state wins as is; otherwise the Normal colour or the type default
    // is adjusted. Example: on a System button, an opaque Normal colour drops to alpha 0.2 when
    // highlighted, and any disabled state shows white at 0.56.
    if (auto it = titleColors_.find(unsigned(state)); it != titleColors_.end())
        return it->second;
    Color normal = type_ == ButtonType::System ? systemTint() : Color::white();
    if (auto it = titleColors_.find(unsigned(ControlState::Normal)); it != titleColors_.end())
        normal = it->second;
    if (type_ == ButtonType::System) {
        if (has(state, ControlState::Disabled))
            return Color::white(0.56);
        if (has(state, ControlState::Highlighted))
            return normal.withAlpha(normal.a * kSystemHighlightAlpha);
    }
    return normal;
}

void Button::setImage(std::shared_ptr<Image> image, ControlState state)
{
    if (image)
        images_[unsigned(state)] = std::move(image);
    else
        images_.erase(unsigned(state));
    updateContent();
}

std::shared_ptr<Image> Button::imageForState(ControlState state) const
{
    const auto* image = lookup(images_, state);
    return image ? *image : nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<Image> image, ControlState state)
{
    if (image)
        backgroundImages_[unsigned(state)] = std::move(image);
    else
        backgroundImages_.erase(unsigned(state));
    updateContent();
}

std::shared_ptr<Image> Button::backgroundImageForState(ControlState state) const
{
    const auto* image = lookup(backgroundImages_, state);
    return image ? *image : nullptr;
}

void Button::setContentEdgeInsets(EdgeInsets insets)
{
    contentInsets_ = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets insets)
{
    titleInsets_ = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets insets)
{
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::setAdjustsImageWhenHighlighted(bool adjusts)
{
    adjustsWhenHighlighted_ = adjusts;
    updateContent();
}

void Button::setAdjustsImageWhenDisabled(bool adjusts)
{
    adjustsWhenDisabled_ = adjusts;
    updateContent();
}

void Button::stateDidChange() { updateContent(); }

bool Button::fadesImages() const
{
    ControlState s = state();
    // Disabled is checked first, so a disabled and highlighted button fades by the disabled switch
    // alone; an image set for the exact state is never faded.
    if (has(s, ControlState::Disabled))
        return adjustsWhenDisabled_ && !images_.count(unsigned(s));
    if (has(s, ControlState::Highlighted))
        return adjustsWhenHighlighted_ && !images_.count(unsigned(s));
    return false;
}

void Button::updateContent()
{
    // Before initWithFrame makes the subviews, there is nothing to update.
    if (!titleLabel_)
        return;
    ControlState s = state();
    if (auto attributed = attributedTitleForState(s)) {
        titleLabel_->setTextColor(titleColorForState(s));
        titleLabel_->setAttributedText(*attributed);
    } else {
        titleLabel_->setText(titleForState(s).value_or(""));
        titleLabel_->setTextColor(titleColorForState(s));
    }
    // An empty title hides the label; layout and sizing test the same empty text.
    titleLabel_->setHidden(titleLabel_->text().empty());
    auto image = currentImage();
    imageView_->setImage(image);
    imageView_->setHidden(!image);
    imageView_->setAlpha(fadesImages() ? kFadedImageAlpha : 1);
    setNeedsLayout();
}

// ---- layout ----

Size Button::titleSize(double maxWidth) const
{
    if (titleLabel_->text().empty())
        return {};
    if (maxWidth <= 0)   // no room (a width of 0 would mean "no limit" to the label)
        return {0, titleLabel_->sizeThatFits({0, 0}).height};
    Size size = titleLabel_->sizeThatFits({maxWidth, 0});
    return {std::min(size.width, maxWidth), size.height};
}

// The image and the title side by side as one block placed by the content
// alignment; each is then moved by its own insets (half of them when
// centred, as the block stays centred).
void Button::layoutRects(Rect& imageRectOut, Rect& titleRectOut) const
{
    // The image is clamped to the content size; the title room can still go below zero through the
    // title insets, which titleSize handles.
    Rect content = insetRect(bounds(), contentInsets_);
    auto image = currentImage();
    Size imageSize = image ? image->size() : Size{};
    imageSize.width = std::min(imageSize.width, std::max(content.width, 0.0));
    imageSize.height = std::min(imageSize.height, std::max(content.height, 0.0));
    double titleRoom = content.width - imageSize.width - titleInsets_.left - titleInsets_.right;
    Size title = titleSize(titleRoom);

    auto horizontal = contentHorizontalAlignment();
    // Fill gives the title all of the remaining width.
    if (horizontal == ContentHorizontalAlignment::Fill)
        title.width = std::max(0.0, titleRoom);
    // Example: content 100 wide with no insets, image 20 and title 50, centred: total 70, x 15,
    // image at 15 and title at 35.
    double total = imageSize.width + title.width;
    double x = content.x;
    switch (horizontal) {
    case ContentHorizontalAlignment::Center: x = content.x + (content.width - total) / 2; break;
    case ContentHorizontalAlignment::Right: x = content.maxX() - total; break;
    case ContentHorizontalAlignment::Left:
    case ContentHorizontalAlignment::Fill: x = content.x; break;
    }
    // Left and Fill move by the left inset, Right by minus the right inset, Center by half the
    // difference; title insets of left 10 and right 0 move a centred title by 5.
    auto shiftX = [&](const EdgeInsets& i) {
        switch (horizontal) {
        case ContentHorizontalAlignment::Left:
        case ContentHorizontalAlignment::Fill: return i.left;
        case ContentHorizontalAlignment::Right: return -i.right;
        case ContentHorizontalAlignment::Center: break;
        }
        return (i.left - i.right) / 2;
    };
    auto vertical = contentVerticalAlignment();
    auto placeY = [&](double height, const EdgeInsets& i) {
        switch (vertical) {
        case ContentVerticalAlignment::Top: return content.y + i.top;
        case ContentVerticalAlignment::Bottom: return content.maxY() - height - i.bottom;
        case ContentVerticalAlignment::Fill: return content.y + i.top;
        case ContentVerticalAlignment::Center: break;
        }
        // Centre example: content 44 high and an image 20 high with no insets give y 12.
        return content.y + (content.height - height) / 2 + (i.top - i.bottom) / 2;
    };
    // Fill stretches each height to the content less its own top and bottom insets, starting at
    // its top inset.
    if (vertical == ContentVerticalAlignment::Fill) {
        imageSize.height = std::max(0.0, content.height - imageInsets_.top - imageInsets_.bottom);
        title.height = std::max(0.0, content.height - titleInsets_.top - titleInsets_.bottom);
    }
    imageRectOut = {x + shiftX(imageInsets_), placeY(imageSize.height, imageInsets_), imageSize.width,
                    imageSize.height};
    // The title starts after the unshifted image width, so the image insets never move the title.
    titleRectOut = {x + imageSize.width + shiftX(titleInsets_), placeY(title.height, titleInsets_), title.width,
                    title.height};
}

Rect Button::titleRect() const
{
    Rect image, title;
    layoutRects(image, title);
    return title;
}

Rect Button::imageRect() const
{
    Rect image, title;
    layoutRects(image, title);
    return image;
}

// Layout re-reads the current image, and updateContent requests layout, so the frames follow each
// state change.
void Button::layoutSubviews()
{
    Rect image, title;
    layoutRects(image, title);
    imageView_->setFrame(image);
    titleLabel_->setFrame(title);
}

// The offered size is ignored: the title is measured unbounded, and only content insets are added.
// Example: image 20x20, title 50x18 and insets of 8 on each side give 86 by 36.
Size Button::sizeThatFits(Size) const
{
    auto image = currentImage();
    Size imageSize = image ? image->size() : Size{};
    Size title = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits({0, 0});
    return {contentInsets_.left + contentInsets_.right + imageSize.width + title.width,
            contentInsets_.top + contentInsets_.bottom + std::max(imageSize.height, title.height)};
}

// ---- drawing ----

void Button::draw(Canvas& canvas, const Rect&)
{
    if (auto background = currentBackgroundImage()) {
        // The background fades under the same switches as the image, unless a background image is
        // set for the exact state.
        bool fade = fadesImages() && !backgroundImages_.count(unsigned(state()));
        canvas.drawImage(*background, bounds(), fade ? kFadedImageAlpha : 1);
    }
    // A 40-point white circle at half alpha, centred in the bounds, drawn while highlighted with
    // showsTouch_ on.
    if (showsTouch_ && isHighlighted()) {
        Rect b = bounds();
        Rect glow{b.midX() - kGlowDiameter / 2, b.midY() - kGlowDiameter / 2, kGlowDiameter, kGlowDiameter};
        canvas.fillEllipse(glow, Color::white(1, 0.5));
    }
}

std::optional<std::string> Button::displayedText() const { return currentTitle(); }

} // namespace ui
