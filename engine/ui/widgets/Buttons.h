#pragma once

#include "engine/gfx/Image.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/Label.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class ListContainer;
class VectorDrawing;

// The base of buttons that show one picture per interaction state. Clicks come through
// clickHandler.onClick. Derived buttons assign the images and mark the images key
// (imagesKey()); a missing pressed image shows the normal one, a missing hovered-pressed
// image the pressed one, a missing hovered image the normal one. Main thread only.
class Button : public UIComponent
{
public:
    Button();
    ~Button() override;

    std::shared_ptr<const Image> normalImage;
    std::shared_ptr<const Image> pressedImage;
    std::shared_ptr<const Image> hoveredImage;
    std::shared_ptr<const Image> hoveredPressedImage;
    ClickHandler clickHandler;

    // The one key of the four images.
    const void* imagesKey() const { return &normalImage; }

    void commitProperties(const DirtyFlags& flags) override;
    void paint(Canvas& canvas) override;
};

// The general push button: an optional ".vec" icon and a text label in a row or a
// column, a background colour per state from the class's style keys, hover colouring
// of text and icon, a disabled look through a colour-matrix layer, and Enter while it
// has the keyboard focus. Clicks come through clickHandler.onClick. Main thread only.
class TextButton : public UIComponent
{
public:
// Xlib defines Above and Below as macros; the header must compile after it too.
#pragma push_macro("Above")
#pragma push_macro("Below")
#undef Above
#undef Below
    enum IconPosition : int32_t { Left = 0, Right = 1, Above = 2, Below = 3 };
#pragma pop_macro("Below")
#pragma pop_macro("Above")

    CORVID_STYLE_KEY(BackgroundColor, uint32_t, 0x00000000u);
    CORVID_STYLE_KEY(HoveredBackgroundColor, uint32_t, 0x00000000u);
    CORVID_STYLE_KEY(ClickedBackgroundColor, uint32_t, 0x00000000u);
    // The icon's size relative to the text line height.
    CORVID_STYLE_KEY(IconScale, float, 1.75f);

    TextButton();
    ~TextButton() override;

    void setEnabled(bool enabled);
    void setText(const std::wstring& text);
    // A resource path ("icons/new.vec"); empty: no icon.
    void setIcon(const std::wstring& icon);
    // -1: the icon box takes the drawing's own size on that axis.
    void setIconWidth(float width);
    void setIconHeight(float height);
    void setIconPosition(IconPosition position);
    // 0: the label's text colour.
    void setIconColor(uint32_t argb);
    void setTintIcon(bool tint);
    void setIconOffset(float x, float y);
    void setTextAlignment(Label::TextAlignment alignment);
    // The horizontal alignment of icon and label as a group.
    void setContentAlignment(Alignment alignment);
    void setContentVerticalAlignment(Alignment alignment);

    bool isEnabled() const { return enabled_; }
    const std::wstring& text() const { return text_; }
    const std::wstring& icon() const { return icon_; }
    float iconWidth() const { return iconWidth_; }
    float iconHeight() const { return iconHeight_; }
    IconPosition iconPosition() const { return iconPosition_; }
    uint32_t iconColor() const { return iconColor_; }
    bool tintIcon() const { return tintIcon_; }
    Point iconOffset() const { return {iconOffset_[0], iconOffset_[1]}; }
    bool isFocused() const { return focused_; }

    const std::shared_ptr<UIComponent>& iconHolder() const { return iconHolder_; }
    const std::shared_ptr<VectorDrawing>& iconDrawing() const { return iconDrawing_; }
    const std::shared_ptr<Label>& label() const { return label_; }
    const std::shared_ptr<ListContainer>& row() const { return row_; }

    ClickHandler clickHandler;

    void commitProperties(const DirtyFlags& flags) override;
    // Colours of the current state: hovered or focused, pressed, or normal.
    void updateAppearance();

private:
    void onKeyDown(KeyEvent& event);
    void onFocusChanged(FocusEvent& event);
    void refreshIconColor();

    bool enabled_ = true;
    std::wstring text_;
    std::wstring icon_;
    float iconWidth_ = -1;
    float iconHeight_ = -1;
    IconPosition iconPosition_ = Left;
    uint32_t iconColor_ = 0;
    bool tintIcon_ = true;
    float iconOffset_[2] = {0, 0};
    std::shared_ptr<UIComponent> iconHolder_;
    std::shared_ptr<VectorDrawing> iconDrawing_;
    std::shared_ptr<Label> label_;
    std::shared_ptr<ListContainer> row_;
    bool focused_ = false;
};

// A TextButton preset for dialog and confirmation buttons: a 20 x 20 icon box, rounded
// corners, the panel colour while hovered and, when filled, the control colour at rest.
class ActionButton : public TextButton
{
public:
    explicit ActionButton(bool filled);
    ~ActionButton() override;
};

} // namespace corvid
