/*
 * Implements two kinds of push button: one paints a picture per interaction state, the other lays
 * out a vector icon and a label over a coloured background. Setters built on setProperty only
 * record a value under the field's address, and commitProperties later applies the dirty keys to
 * the child components. In the text button, mouse and focus events end in updateAppearance, which
 * picks the colours from the click handler's state and the focus flag. Clicks leave through
 * clickHandler.onClick, whether they come from the mouse or from the Return key.
 */
#include "engine/ui/widgets/Buttons.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"

#include <cmath>

namespace corvid {

namespace {

void setPointingHandCursor(UIComponent& component)
{
    component.setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
}

} // namespace

// ---- Button ----

Button::Button()
{
    clickHandler.acceptChildTargets = true;
    clickHandler.attach(tracker());
    setPointingHandCursor(*this);
}

Button::~Button() = default;

// Fills the gaps among the four images once the images key is dirty. The order matters: the
// hovered-pressed image falls back on the pressed one, so the pressed one must be settled first.
// With only normalImage set, all four end up pointing to the same picture. The fallbacks are
// stored in the fields themselves, so later commits treat them like assigned images.
void Button::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (!flags.contains(imagesKey()))
        return;
    if (!pressedImage)
        pressedImage = normalImage;
    if (!hoveredPressedImage)
        hoveredPressedImage = pressedImage;
    if (!hoveredImage)
        hoveredImage = normalImage;
    // Only the normal picture sets the minimum size, so the layout does not shift between states
    // when the other pictures differ in size.
    if (normalImage)
        setMinSize(float(normalImage->width()), float(normalImage->height()));
}

void Button::paint(Canvas& canvas)
{
    // The base paints first, so the picture lies on top of whatever the component itself draws.
    UIComponent::paint(canvas);
    const bool hovered = clickHandler.isHovered(), pressed = clickHandler.isPressed();
    // The pair is tested before the single states. Pressed without hovered is a state of its own,
    // which shows pressedImage rather than the hovered-pressed one.
    const auto& image = hovered && pressed ? hoveredPressedImage
                        : hovered          ? hoveredImage
                        : pressed          ? pressedImage
                                           : normalImage;
    if (image)
        canvas.drawImage(*image, 0, 0);
}

// ---- TextButton ----

TextButton::TextButton()
{
    setPointingHandCursor(*this);
    // The row is the button's only direct child. The icon holder and the label are created here
    // but join the row in commitProperties, where the icon position decides their order.
    row_ = std::make_shared<ListContainer>(ListContainer::Row);
    row_->setHorizontalAlignment(Stretch);
    row_->setVerticalAlignment(Stretch);
    addChild(row_);
    iconHolder_ = std::make_shared<UIComponent>();
    iconHolder_->setMouseEnabled(false);
    iconDrawing_ = std::make_shared<VectorDrawing>();
    iconDrawing_->setVerticalAlignment(Center);
    iconDrawing_->setHorizontalAlignment(Center);
    iconDrawing_->setOverrideColor(true);
    iconHolder_->addChild(iconDrawing_);
    label_ = std::make_shared<Label>();
    label_->setMouseEnabled(false);
    label_->setVerticalAlignment(Center);
    clickHandler.acceptChildTargets = false;
    clickHandler.attach(tracker());
    setMouseChildren(false);
    // The click handler connected first, so these see its states already updated.
    const auto self = tracker();
    for (int type : {MouseEvent::Down, MouseEvent::Up, MouseEvent::Enter, MouseEvent::Leave})
        mouseEventSlot(type, EventPhase::Bubble).connect(self, [this] { updateAppearance(); });
    keyEventSlot(KeyEvent::KeyDown, EventPhase::Bubble).connect(self, [this](KeyEvent& e) { onKeyDown(e); });
    for (int type : {FocusEvent::Gained, FocusEvent::Lost})
        focusEventSlot(type, EventPhase::Bubble).connect(self, [this](FocusEvent& e) { onFocusChanged(e); });
}

TextButton::~TextButton() = default;

void TextButton::setEnabled(bool enabled) { setProperty(enabled_, enabled); }
void TextButton::setText(const std::wstring& text) { setProperty(text_, text); }
void TextButton::setIcon(const std::wstring& icon) { setProperty(icon_, icon); }
void TextButton::setIconWidth(float width) { setProperty(iconWidth_, width); }
void TextButton::setIconHeight(float height) { setProperty(iconHeight_, height); }
void TextButton::setIconPosition(IconPosition position) { setProperty(iconPosition_, position); }
void TextButton::setIconColor(uint32_t argb) { setProperty(iconColor_, argb); }
void TextButton::setTintIcon(bool tint) { setProperty(tintIcon_, tint); }

void TextButton::setIconOffset(float x, float y)
{
    if (iconOffset_[0] == x && iconOffset_[1] == y)
        return;
    iconOffset_[0] = x;
    iconOffset_[1] = y;
    // Both coordinates share the address of the first element as their key, the one
    // commitProperties tests; the address of the second would go unnoticed.
    invalidate(&iconOffset_[0]);
    redraw();
}

void TextButton::setTextAlignment(Label::TextAlignment alignment)
{
    label_->setTextAlignment(alignment);
    // A label sized to its text keeps its width; an aligned one spans the row.
    label_->setHorizontalAlignment(alignment == Label::SizeToText ? Start : Stretch);
}

void TextButton::setContentAlignment(Alignment alignment)
{
    row_->setHorizontalAlignment(alignment);
}

void TextButton::setContentVerticalAlignment(Alignment alignment)
{
    label_->setVerticalAlignment(alignment);
    iconHolder_->setVerticalAlignment(alignment);
}

// Applies the dirty keys to the children. The order of the blocks counts: a drawing must be loaded
// before it is coloured, so the icon block comes ahead of the colour block and reports a reload to
// it.
void TextButton::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&iconPosition_)) {
        // The children are taken out and put back because their order in the container is what
        // places the icon before or after the label. The members keep both alive in between.
        row_->removeAllChildren();
        const bool inRow = iconPosition_ == Left || iconPosition_ == Right;
        iconHolder_->setHorizontalAlignment(inRow ? Start : Center);
        iconHolder_->setVerticalAlignment(inRow ? Center : Start);
        row_->setOrientation(inRow ? ListContainer::Row : ListContainer::Column);
        if (iconPosition_ == Left || iconPosition_ == Above) {
            row_->addChild(iconHolder_);
            row_->addChild(label_);
        } else {
            row_->addChild(label_);
            row_->addChild(iconHolder_);
        }
    }
    // The factor is 1/27, so an IconScale of 1.5 with a line height of 18 gives 27/27, a drawing
    // scale of 1. Either style changing requires the product to be computed anew.
    if (flags.contains(&typeid(IconScale)) || flags.contains(&typeid(styles::TextLineHeight)))
        iconDrawing_->setScale(getStyle<IconScale>() * getStyle<styles::TextLineHeight>() * 0.037037037f);
    bool iconReloaded = false;
    if (flags.contains(&icon_) || flags.contains(&iconWidth_) || flags.contains(&iconHeight_)) {
        // Rounded up to whole units: an IconScale of 1.75 gives 5.25 and so a gap of 6.
        row_->setSpacing(std::ceil(3.0f * getStyle<IconScale>()));
        // A width or height above -1 keeps the icon box in the layout even when no icon path is
        // set; with neither, the box is Gone and takes part no more.
        if (!icon_.empty() || iconWidth_ > -1 || iconHeight_ > -1) {
            if (!icon_.empty()) {
                iconDrawing_->setDrawing(VectorDrawing::parse(Resource::get(icon_)->bytes));
                iconReloaded = true;
            }
            iconHolder_->setVisibility(Visible);
        } else {
            iconDrawing_->setDrawing(VectorImage{});
            iconHolder_->setVisibility(Gone);
        }
        iconHolder_->setFixedSize(iconWidth_, iconHeight_);
    }
    if (flags.contains(&text_)) {
        label_->setText(text_);
        label_->setVisibility(text_.empty() ? Gone : Visible);
    }
    if (flags.contains(&tintIcon_))
        iconDrawing_->setOverrideColor(tintIcon_);
    // A newly loaded drawing needs its colour set again even if no colour changed, hence
    // iconReloaded beside the style and colour keys.
    if (stylesDirty(flags) || iconReloaded || flags.contains(&iconColor_)) {
        refreshIconColor();
        updateAppearance();
    }
    if (flags.contains(&enabled_) || flags.contains(&typeid(styles::DisabledColorMatrix))) {
        // Disabling works on two levels: mouse input is switched off, and the colour filter is
        // laid over the button as a whole instead of changing single colours. The matrix style is
        // a key too, so a new matrix reaches a button that is already disabled.
        setMouseEnabled(enabled_);
        if (enabled_) {
            clearLayerPaint();
        } else {
            Paint paint;
            paint.setColorFilter(getStyle<styles::DisabledColorMatrix>());
            setLayerPaint(paint);
        }
    }
    if (flags.contains(DirtyFlags::layout) || flags.contains(&iconOffset_[0])) {
        // The icon is tied to the label's centre offset, which can change with each layout. The
        // offset is subtracted: a label offset of (4, 9) with an icon offset of (1, -2) gives (3,
        // 11).
        const Point labelOffset = label_->centerOffset();
        iconHolder_->setCenterOffset(labelOffset.x - iconOffset_[0], labelOffset.y - iconOffset_[1]);
    }
}

void TextButton::refreshIconColor()
{
    iconDrawing_->setColor(iconColor_ != 0 ? iconColor_ : label_->getStyle<styles::TextColor>());
}

void TextButton::updateAppearance()
{
    // Keyboard focus counts as hovering. The clicked background is chosen only inside this branch,
    // so a press whose pointer has left an unfocused button shows the normal background.
    if (clickHandler.isHovered() || focused_) {
        label_->setStyle<styles::TextColor>(getStyle<styles::TextColorHover>());
        // Must follow the change of the label's text colour, since an icon without a colour of its
        // own reads it from the label.
        refreshIconColor();
        setBackgroundColor(clickHandler.isPressed() ? getStyle<ClickedBackgroundColor>()
                                                    : getStyle<HoveredBackgroundColor>());
    } else {
        label_->clearStyle<styles::TextColor>();
        refreshIconColor();
        setBackgroundColor(getStyle<BackgroundColor>());
    }
}

void TextButton::onKeyDown(KeyEvent& event)
{
    // The enabled check is needed here because setMouseEnabled covers the mouse, not the keys.
    if (!enabled_ || !isFocusable() || event.keyCode() != KeyCodes::Return)
        return;
    const bool modifiers[3] = {event.isModifierDown(0), event.isModifierDown(1), event.isModifierDown(2)};
    // Listeners of onClick expect a mouse event, so one is made up at the button's top left corner
    // in window coordinates. It is emitted directly, past the handler's own press tracking, so the
    // button does not turn to its pressed look.
    const Point corner = localToWindow({0, 0});
    MouseEvent click(MouseEvent::Down, 0, 0, modifiers, nullptr, false, corner.x, corner.y, 0, 0);
    clickHandler.onClick.emit(*this, click, -1);
}

void TextButton::onFocusChanged(FocusEvent& event)
{
    focused_ = event.type() == FocusEvent::Gained;
    updateAppearance();
}

// ---- ActionButton ----

ActionButton::ActionButton(bool filled)
{
    // The palette is read once, at construction, and its colours are set as styles on this button.
    const ThemePalette& palette = themePalette();
    if (filled)
        setStyle<BackgroundColor>(palette.control_background);
    setStyle<HoveredBackgroundColor>(palette.panel_background);
    setStyle<styles::TextColorHover>(palette.text);
    setStyle<IconScale>(1.5f);
    setIconWidth(20);
    setIconHeight(20);
    setCornerRadius(4);
    setPaddingLeft(5);
    setPaddingRight(9);
}

ActionButton::~ActionButton() = default;

} // namespace corvid
