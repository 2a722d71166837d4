#pragma once

#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {

class ImageView;
class Label;
class TableView;

enum class TableViewCellStyle {
    Default,    // image, then one line of text
    Subtitle,   // image, text over a smaller grey detail line
    Value1,     // text on the left, detail right-aligned in grey
};

enum class TableViewCellAccessoryType { None, DisclosureIndicator, Checkmark };

enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };

// One row of a table: a background, a content view holding what the row
// shows, and an accessory at the right end. The built-in labels and image
// view are made the first time they are asked for; rows usually put their
// own subviews into `contentView()`.
class TableViewCell : public View {
public:
    static constexpr double kAccessoryWidth = 33;   // accessory area incl. margin
    static constexpr double kSeparatorInsetLeft = 15;
    static constexpr double kDeselectDuration = 0.3;

    // A cell with this style and reuse identifier (none: never reused).
    static std::shared_ptr<TableViewCell> create(TableViewCellStyle style = TableViewCellStyle::Default,
                                                 std::optional<std::string> reuseIdentifier = std::nullopt);
    // Subclasses made with `create<MyCell>(frame)` set these before use.
    void setStyle(TableViewCellStyle style) { style_ = style; }
    void setReuseIdentifier(std::optional<std::string> identifier) { reuseIdentifier_ = std::move(identifier); }

    ~TableViewCell() override;
    void initWithFrame(const Rect& frame) override;

    TableViewCellStyle style() const { return style_; }
    const std::optional<std::string>& reuseIdentifier() const { return reuseIdentifier_; }

    const std::shared_ptr<View>& contentView() const { return contentView_; }
    std::shared_ptr<Label> textLabel();
    std::shared_ptr<Label> detailTextLabel();
    std::shared_ptr<ImageView> imageView();

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // Shown instead of the accessory type when set.
    std::shared_ptr<View> accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> view);

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style);
    // Behind the content while selected or highlighted; a plain coloured view
    // by the selection style when none was set.
    std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> view);

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // Called when the table hands the cell out again from its reuse queue.
    virtual void prepareForReuse();

    // The table lays the separator line out; apps never need to.
    void setSeparator(bool shown, Color color, double leftInset);

    void layoutSubviews() override;
    std::string typeName() const override { return "TableViewCell"; }

protected:
    TableViewCell();

private:
    // Shows or hides the selected background; hiding fades when animated.
    void updateSelectionLook(bool animated = false);
    bool showsSelection() const { return selected_ || highlighted_; }

    TableViewCellStyle style_ = TableViewCellStyle::Default;
    std::optional<std::string> reuseIdentifier_;
    std::shared_ptr<View> contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    std::shared_ptr<View> accessoryTypeView_;   // drawn chevron or checkmark
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    std::shared_ptr<View> selectedBackgroundView_;
    std::shared_ptr<View> defaultSelectedBackground_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<View> separator_;
    bool selected_ = false;
    bool highlighted_ = false;
};

} // namespace ui
