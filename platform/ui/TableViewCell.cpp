/*
 * Builds the view of one table row. It holds a content view that fills the cell up to the
 * accessory, labels and an image view that are created on first request, an accessory that is
 * either a drawn glyph or a caller's view, background and selected-background views, and an
 * optional bottom separator. Selecting and highlighting both end in `updateSelectionLook`, which
 * puts a selected background above the background view or removes it, fading it out when animated.
 * `layoutSubviews` places the accessory at the right, then the content view, then the labels and
 * image according to the cell style.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

#include <algorithm>

namespace ui {

namespace {

// Inset used on the left of the image or text, on the right of the accessory and text, and as the
// gap between image and text.
constexpr double kMargin = 15;
const Color kSelectionGrey = Color::rgb255(217, 217, 217);
const Color kDetailGrey = Color::rgb255(142, 142, 147);
const Color kChevronGrey = Color::rgb255(199, 199, 204);
const Color kCheckmarkBlue = Color::rgb255(0, 122, 255);

// The chevron or checkmark of an accessory type.
class AccessoryGlyphView : public View {
public:
    // Read by `draw`; set by `setAccessoryType` each time the type changes.
    TableViewCellAccessoryType type = TableViewCellAccessoryType::None;

    static Size sizeFor(TableViewCellAccessoryType type)
    {
        // Used by `layoutSubviews` as the glyph's frame size, since the glyph view has no size of
        // its own.
        return type == TableViewCellAccessoryType::Checkmark ? Size{14, 11} : Size{8, 13};
    }

    void draw(Canvas& canvas, const Rect&) override
    {
        Rect b = bounds();
        if (type == TableViewCellAccessoryType::DisclosureIndicator) {
            Point tip{b.maxX() - 1, b.midY()};
            canvas.drawLine({b.x + 1, b.y + 1}, tip, 2, kChevronGrey);
            canvas.drawLine(tip, {b.x + 1, b.maxY() - 1}, 2, kChevronGrey);
        } else if (type == TableViewCellAccessoryType::Checkmark) {
            Point corner{b.x + b.width * 0.36, b.maxY() - 1};
            canvas.drawLine({b.x + 1, b.midY()}, corner, 2, kCheckmarkBlue);
            canvas.drawLine(corner, {b.maxX() - 1, b.y + 1}, 2, kCheckmarkBlue);
        }
    }
    std::string typeName() const override { return "TableViewCellAccessory"; }

protected:
    // Protected, so it is built only through `ui::create`.
    AccessoryGlyphView() = default;
};

} // namespace

// Style and identifier are stored before `initWithFrame`; the style is read later when the detail
// label is first built. Every cell starts at 320 by 44.
std::shared_ptr<TableViewCell> TableViewCell::create(TableViewCellStyle style,
                                                     std::optional<std::string> reuseIdentifier)
{
    auto cell = foundation::construct<TableViewCell>();
    cell->style_ = style;
    cell->reuseIdentifier_ = std::move(reuseIdentifier);
    cell->initWithFrame({0, 0, 320, 44});
    return cell;
}

TableViewCell::TableViewCell() = default;

TableViewCell::~TableViewCell() = default;

void TableViewCell::initWithFrame(const Rect& frame)
{
    View::initWithFrame(frame);
    setBackgroundColor(Color::white());
    // The autoresizing mask makes the content view follow the cell's size until `layoutSubviews`
    // narrows it for an accessory.
    contentView_ = ui::create<View>({0, 0, frame.width, frame.height});
    contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    addSubview(contentView_);
}

// Built on the first call, with a clear background so the selection look shows through.
// `setNeedsLayout` makes sure the new label gets framed, because `layoutSubviews` skips labels
// that do not exist yet.
std::shared_ptr<Label> TableViewCell::textLabel()
{
    if (!textLabel_) {
        textLabel_ = ui::create<Label>();
        textLabel_->setFont(Font::system(18));
        textLabel_->setBackgroundColor(std::nullopt);
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel()
{
    if (!detailTextLabel_) {
        detailTextLabel_ = ui::create<Label>();
        // Font, colour and alignment come from the style at the moment of the first call. Subtitle
        // gives 12-point black; the other styles give 17-point grey. Value1 is also right-aligned.
        bool subtitle = style_ == TableViewCellStyle::Subtitle;
        detailTextLabel_->setFont(Font::system(subtitle ? 12 : 17));
        detailTextLabel_->setTextColor(subtitle ? Color::black() : kDetailGrey);
        if (style_ == TableViewCellStyle::Value1)
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
        detailTextLabel_->setBackgroundColor(std::nullopt);
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView()
{
    if (!imageView_) {
        imageView_ = ui::create<ImageView>();
        contentView_->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type)
{
    accessoryType_ = type;
    // With None the glyph view is dropped, so a later type builds a new one.
    if (type == TableViewCellAccessoryType::None) {
        if (accessoryTypeView_)
            accessoryTypeView_->removeFromSuperview();
        accessoryTypeView_.reset();
    } else {
        if (!accessoryTypeView_) {
            accessoryTypeView_ = ui::create<AccessoryGlyphView>();
            // The glyph ignores touches, so a tap on it reaches the cell.
            accessoryTypeView_->setUserInteractionEnabled(false);
        }
        static_cast<AccessoryGlyphView&>(*accessoryTypeView_).type = type;
        // A caller's accessory view takes the glyph's place. The glyph is added only when there is
        // no such view and it is not already in the cell.
        if (!accessoryView_ && accessoryTypeView_->superview().get() != this)
            addSubview(accessoryTypeView_);
    }
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view)
{
    releaseSubview(accessoryView_, view);
    accessoryView_ = std::move(view);
    // When the custom view is cleared, the glyph comes back if a type is still set.
    if (accessoryView_) {
        if (accessoryTypeView_)
            accessoryTypeView_->removeFromSuperview();
        addSubview(accessoryView_);
    } else if (accessoryTypeView_) {
        addSubview(accessoryTypeView_);
    }
    setNeedsLayout();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style)
{
    selectionStyle_ = style;
    updateSelectionLook();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    // The old view is removed only if it is still one of this cell's subviews.
    if (selectedBackgroundView_ && selectedBackgroundView_->superview().get() == this)
        selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    updateSelectionLook();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    if (backgroundView_ && backgroundView_->superview().get() == this)
        backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setFrame(bounds());
        // Index 0 puts the background behind the selection look and the content view.
        insertSubviewAtIndex(backgroundView_, 0);
    }
}

void TableViewCell::setSelected(bool selected, bool animated)
{
    selected_ = selected;
    updateSelectionLook(animated);
}

void TableViewCell::setHighlighted(bool highlighted, bool animated)
{
    highlighted_ = highlighted;
    updateSelectionLook(animated);
}

// Every change to selection, highlight or style comes here. The default grey background is created
// only when there is something to show and no custom selected view.
void TableViewCell::updateSelectionLook(bool animated)
{
    bool shows = showsSelection() && selectionStyle_ != TableViewCellSelectionStyle::None;
    std::shared_ptr<View> look = selectedBackgroundView_;
    if (!look && shows) {
        if (!defaultSelectedBackground_) {
            defaultSelectedBackground_ = ui::create<View>();
            defaultSelectedBackground_->setBackgroundColor(kSelectionGrey);
        }
        look = defaultSelectedBackground_;
    }
    // Any of the two selection views that is in the cell but not the look to show is removed,
    // either at once or after a fade.
    for (const auto& view : {selectedBackgroundView_, defaultSelectedBackground_}) {
        if (!view || (view == look && shows) || view->superview().get() != this)
            continue;
        if (!animated || !View::areAnimationsEnabled()) {
            view->removeFromSuperview();
            continue;
        }
        // Fades out, then leaves unless the selection came back meanwhile.
        auto weakCell = weakSelf<TableViewCell>();
        View::animate(kDeselectDuration, [view] { view->setAlpha(0); }, [weakCell, view](bool) {
            auto cell = weakCell.lock();
            // A later call that showed the selection again has set alpha back to 1, so the view
            // stays.
            if (view->alpha() > 0)
                return;
            // Alpha is restored so the view is opaque the next time it is inserted.
            view->setAlpha(1);
            bool stillShown = cell && cell->showsSelection() &&
                              cell->selectionStyle_ != TableViewCellSelectionStyle::None;
            if (!stillShown && view->superview() == cell)
                view->removeFromSuperview();
        });
    }
    if (shows && look) {
        look->setAlpha(1);
        look->setFrame(bounds());
        if (look->superview().get() != this) {
            // Over the background, under the content.
            std::size_t index = backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0;
            insertSubviewAtIndex(look, index);
        }
    }
    // Label highlighting follows the shown selection.
    for (const auto& label : {textLabel_, detailTextLabel_})
        if (label)
            label->setHighlighted(shows);
}

void TableViewCell::prepareForReuse()
{
    // A reused cell starts out unhighlighted and unselected.
    setHighlighted(false);
    setSelected(false);
}

void TableViewCell::setSeparator(bool shown, Color color, double leftInset)
{
    // Hiding keeps the view so it can be shown again without being rebuilt.
    if (!shown) {
        if (separator_)
            separator_->removeFromSuperview();
        return;
    }
    if (!separator_) {
        separator_ = ui::create<View>();
        separator_->setUserInteractionEnabled(false);
    }
    separator_->setBackgroundColor(color);
    Rect b = bounds();
    // A 0.5-high line along the bottom edge from `leftInset` to the right edge, with its width
    // clamped at 0. For 320 by 44 with inset 15 this gives {15, 43.5, 305, 0.5}.
    separator_->setFrame({leftInset, b.height - 0.5, std::max(0.0, b.width - leftInset), 0.5});
    separator_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
    addSubview(separator_);
}

void TableViewCell::layoutSubviews()
{
    View::layoutSubviews();
    Rect b = bounds();
    if (backgroundView_)
        backgroundView_->setFrame(b);
    for (const auto& view : {selectedBackgroundView_, defaultSelectedBackground_})
        if (view && view->superview().get() == this)
            view->setFrame(b);

    // The accessory at the right end; the content view ends before it.
    double contentWidth = b.width;
    std::shared_ptr<View> accessory = accessoryView_ ? accessoryView_ : accessoryTypeView_;
    if (accessory) {
        // A custom view keeps its own size, while the glyph takes `sizeFor`. For a 320 by 44 cell
        // with a disclosure indicator: x = 320 − 15 − 8 = 297, y = 15.5, and the content width is
        // 292.
        Size size = accessoryView_ ? accessoryView_->frame().size() : AccessoryGlyphView::sizeFor(accessoryType_);
        double x = b.width - kMargin - size.width;
        accessory->setFrame({x, (b.height - size.height) / 2, size.width, size.height});
        contentWidth = std::max(0.0, x - 5);
    }
    contentView_->setFrame({0, 0, contentWidth, b.height});
    if (separator_ && separator_->superview().get() == this) {
        Rect f = separator_->frame();
        // The separator keeps its left inset from `setSeparator`. It is brought to the front so it
        // stays above the selection backgrounds.
        separator_->setFrame({f.x, b.height - 0.5, std::max(0.0, b.width - f.x), 0.5});
        bringSubviewToFront(separator_);
    }

    // The built-in labels and image, when asked for.
    double x = kMargin;
    double right = contentWidth - kMargin;
    // An image with no picture takes no room. For a 30-wide image the text starts at 15 + 30 + 15
    // = 60.
    if (imageView_ && imageView_->image()) {
        Size size = imageView_->image()->size();
        imageView_->setFrame({kMargin, (b.height - size.height) / 2, size.width, size.height});
        x = kMargin + size.width + kMargin;
    }
    bool hasDetail = detailTextLabel_ && !detailTextLabel_->text().empty();
    double width = std::max(0.0, right - x);
    switch (style_) {
    case TableViewCellStyle::Default:
        if (textLabel_)
            textLabel_->setFrame({x, 0, width, b.height});
        break;
    case TableViewCellStyle::Subtitle:
        // The two labels are stacked at their fitted heights and centred together. With no detail
        // text the main label fills the height.
        if (hasDetail) {
            double textHeight = textLabel_ ? textLabel_->sizeThatFits({width, 0}).height : 0;
            double detailHeight = detailTextLabel_->sizeThatFits({width, 0}).height;
            double top = (b.height - textHeight - detailHeight) / 2;
            if (textLabel_)
                textLabel_->setFrame({x, top, width, textHeight});
            detailTextLabel_->setFrame({x, top + textHeight, width, detailHeight});
        } else if (textLabel_) {
            textLabel_->setFrame({x, 0, width, b.height});
        }
        break;
    case TableViewCellStyle::Value1: {
        // The detail label gets its natural width, capped at the room available, and ends at
        // `right`. The text gets the rest less a gap of 10: with width 262 and detail 80, the text
        // is 172 wide.
        double detailWidth = hasDetail ? std::min(width, detailTextLabel_->sizeThatFits({0, 0}).width) : 0;
        if (detailTextLabel_)
            detailTextLabel_->setFrame({right - detailWidth, 0, detailWidth, b.height});
        if (textLabel_)
            textLabel_->setFrame({x, 0, std::max(0.0, width - detailWidth - (hasDetail ? 10 : 0)), b.height});
        break;
    }
    }
}

} // namespace ui
