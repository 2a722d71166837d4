#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/TextLayout.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ui {

class Image;
class ImageView;
class Label;

enum class ButtonType { Custom, System };

// A control with a title and an image per state.
//
// What it shows for a state falls back to the Normal state's value when the
// state has none of its own. Drawn in this order: the background colour, the
// state's background image stretched over the bounds, the image, the title
// (the image and the title are an image view and a label inside the button,
// laid out side by side per the content alignment and the insets).
//
// Custom buttons have white titles; system buttons tinted blue ones that fade
// while highlighted.
class Button : public Control {
public:
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom, const Rect& frame = {});
    void initWithFrame(const Rect& frame) override;

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, ControlState state = ControlState::Normal);
    std::optional<std::string> titleForState(ControlState state) const;
    void setAttributedTitle(std::optional<AttributedString> title, ControlState state = ControlState::Normal);
    std::optional<AttributedString> attributedTitleForState(ControlState state) const;
    void setTitleColor(std::optional<Color> color, ControlState state = ControlState::Normal);
    Color titleColorForState(ControlState state) const;
    void setImage(std::shared_ptr<Image> image, ControlState state = ControlState::Normal);
    std::shared_ptr<Image> imageForState(ControlState state) const;
    void setBackgroundImage(std::shared_ptr<Image> image, ControlState state = ControlState::Normal);
    std::shared_ptr<Image> backgroundImageForState(ControlState state) const;

    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    Color currentTitleColor() const { return titleColorForState(state()); }
    std::shared_ptr<Image> currentImage() const { return imageForState(state()); }
    std::shared_ptr<Image> currentBackgroundImage() const { return backgroundImageForState(state()); }

    // The label that shows the title: set its font, alignment, line breaks
    // here. Its text and colour follow the state.
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<ImageView> imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(EdgeInsets insets);
    EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(EdgeInsets insets);
    EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(EdgeInsets insets);

    // Highlighted or disabled without an image of that state, the image and
    // background image are drawn faded.
    bool adjustsImageWhenHighlighted() const { return adjustsWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool adjusts);
    bool adjustsImageWhenDisabled() const { return adjustsWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool adjusts);
    // A soft white glow in the middle while highlighted.
    bool showsTouchWhenHighlighted() const { return showsTouch_; }
    void setShowsTouchWhenHighlighted(bool shows) { showsTouch_ = shows; }

    // Where the title and the image go in the bounds now.
    Rect titleRect() const;
    Rect imageRect() const;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void draw(Canvas& canvas, const Rect& rect) override;
    std::optional<std::string> displayedText() const override;
    std::string typeName() const override { return "Button"; }

    // The tint of system buttons.
    static Color systemTint() { return Color::rgb255(0, 122, 255); }

protected:
    Button();

    void stateDidChange() override;

private:
    // Pushes the current state's title, colour and image into the subviews.
    void updateContent();
    // Fades the image of a highlighted or disabled state that has none of its own.
    bool fadesImages() const;
    Size titleSize(double maxWidth) const;
    void layoutRects(Rect& imageRect, Rect& titleRect) const;

    template <class T>
    static const T* lookup(const std::map<unsigned, T>& table, ControlState state)
    {
        if (auto it = table.find(unsigned(state)); it != table.end())
            return &it->second;
        if (auto it = table.find(unsigned(ControlState::Normal)); it != table.end())
            return &it->second;
        return nullptr;
    }

    ButtonType type_ = ButtonType::Custom;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<Image>> images_;
    std::map<unsigned, std::shared_ptr<Image>> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool adjustsWhenHighlighted_ = true;
    bool adjustsWhenDisabled_ = true;
    bool showsTouch_ = false;
};

} // namespace ui
