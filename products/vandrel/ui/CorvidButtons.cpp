/*
 * Draws push buttons from skin pictures and pairs two of them into a switch for a bool parameter.
 * Clicks and hover changes arrive through the click handler, while the enabled flag is a property
 * whose change handler sets cursor and opacity. The switch keeps no state of its own: a click
 * writes the parameter, and the parameter's change callback then swaps the visible button. A
 * nine-patch panel background is drawn here too.
 */
#include "products/vandrel/ui/CorvidButtons.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/platform/Resources.h"
#include "engine/ui/toolkit/Styles.h"
#include "products/vandrel/ui/SkinImages.h"

#include <algorithm>
#include <cmath>

namespace corvid::vandrel {

ButtonImages loadButtonImages(const std::wstring& prefix)
{
    ButtonImages images;
    images.defaultImage = skinImage(prefix + L"default.png");
    // Order matters: each fallback reuses the picture chosen just above, so with only default.png
    // present all three looks share one image.
    images.hovered = resourceExists(prefix + L"hovered.png") ? skinImage(prefix + L"hovered.png") : images.defaultImage;
    images.pressed = resourceExists(prefix + L"pressed.png") ? skinImage(prefix + L"pressed.png") : images.hovered;
    return images;
}

namespace {

// A missing picture counts as 0 × 0.
float halfWidth(const std::shared_ptr<const Image>& image) { return image ? float(image->width()) * 0.5f : 0.0f; }
float halfHeight(const std::shared_ptr<const Image>& image) { return image ? float(image->height()) * 0.5f : 0.0f; }

} // namespace

CorvidButton::CorvidButton()
{
    auto self = tracker();
    clickHandler.attach(self);
    clickHandler.onClick.connect(self, [this](UIComponent&, MouseEvent&) { handleClick(); });
    clickHandler.onHoverChanged.connect(self, [this](UIComponent&, MouseEvent&) { redraw(); });
    onPropertyChanged(&enabled_).connect(self, [this](UIComponent&) { applyEnabledLook(); });
    // The first validation applies the look of the initial state.
    invalidate(&enabled_);
}

CorvidButton::~CorvidButton() { clickHandler.detach(); }

void CorvidButton::setImages(const ButtonImages& images)
{
    if (&images != &images_)
        images_ = images;
    // Each axis takes its own maximum, so the result may match no single picture: 80 × 40 and 60 ×
    // 60 pixels give 40 × 30 units.
    const float width = std::max({halfWidth(images_.defaultImage), halfWidth(images_.hovered), halfWidth(images_.pressed)});
    const float height =
        std::max({halfHeight(images_.defaultImage), halfHeight(images_.hovered), halfHeight(images_.pressed)});
    setMinSize(width, height);
    redraw();
}

void CorvidButton::setEnabled(bool enabled) { setProperty(enabled_, enabled); }

const std::shared_ptr<const Image>& CorvidButton::currentImage() const
{
    // Disabled is tested first, so a button disabled while hovered or held drops to the default
    // picture; after that, pressed wins over hovered.
    if (!enabled_)
        return images_.defaultImage;
    if (clickHandler.isPressed())
        return images_.pressed;
    if (clickHandler.isHovered())
        return images_.hovered;
    return images_.defaultImage;
}

void CorvidButton::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const auto& image = currentImage();
    if (!image)
        return;
    const float w = float(image->width()) * 0.5f, h = float(image->height()) * 0.5f;
    // Rounding down keeps the origin on whole units: a 60 pixel wide picture in 51 units has w =
    // 30 and x = floor(10.5) = 10. A picture larger than the bounds gets a negative origin and
    // spills over.
    const float x = std::floor((size().width - w) * 0.5f), y = std::floor((size().height - h) * 0.5f);
    Paint paint;
    paint.setAntiAlias(true);
    canvas.drawImageRect(*image, Rect{0, 0, float(image->width()), float(image->height())}, Rect{x, y, x + w, y + h},
                         Sampling::Linear, &paint, SrcRectConstraint::Fast);
}

void CorvidButton::handleClick()
{
    // The click handler stays attached while the button is disabled, so this test is what stops
    // the click.
    if (enabled_)
        onClick.emit(*this, -1);
}

void CorvidButton::applyEnabledLook()
{
    // Each branch must undo what the other set, since the button can change state repeatedly.
    if (enabled_) {
        setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
        clearLayerPaint();
    } else {
        clearStyle<styles::MouseCursor>();
        Paint half;
        half.setAlphaf(0.5019608f);
        setLayerPaint(half);
    }
}

// ---- CorvidToggleButton ----

CorvidToggleButton::CorvidToggleButton()
{
    auto self = tracker();
    // Only one button is visible at a time, so both can share the same click action.
    for (auto* button : {&offButton_, &onButton_}) {
        *button = std::make_shared<CorvidButton>();
        (*button)->onClick.connect(self, [this](UIComponent&) { toggle(); });
        (*button)->setHorizontalAlignment(Center);
        (*button)->setVerticalAlignment(Center);
        addChild(*button);
    }
    updateVisibility();
}

CorvidToggleButton::~CorvidToggleButton()
{
    // The parameter is shared and may outlive the switch, while its callback holds a raw this.
    if (parameter_)
        parameter_->onValueChanged.disconnect(parameterToken_);
}

void CorvidToggleButton::setParameter(const std::shared_ptr<Parameter<bool, false>>& parameter)
{
    // The old parameter must let go before it is replaced, or its changes would still reach this
    // switch. Binding the same one again also passes through here and connects afresh.
    if (parameter_)
        parameter_->onValueChanged.disconnect(parameterToken_);
    parameter_ = parameter;
    if (parameter_)
        parameter_->onValueChanged.connect(
            parameterToken_, [this](ParameterBase&, ParameterRawData, ParameterRawData) { updateVisibility(); }, -1);
    invalidate(&parameter_);
    // The callback reports later changes only, so the current value is read here; with no
    // parameter this shows the off button.
    updateVisibility();
}

void CorvidToggleButton::setImages(const ButtonImages& offImages, const ButtonImages& onImages)
{
    offButton_->setImages(offImages);
    onButton_->setImages(onImages);
    // Must follow both setImages calls, whose new minimum sizes it reads. Taking the larger leaves
    // room for either state.
    setMinSize(std::max(offButton_->minSize().width, onButton_->minSize().width),
               std::max(offButton_->minSize().height, onButton_->minSize().height));
}

void CorvidToggleButton::updateVisibility()
{
    const bool on = parameter_ && parameter_->value != 0;
    offButton_->setVisible(!on, true);
    onButton_->setVisible(on, true);
}

void CorvidToggleButton::toggle()
{
    // The button may go with the parameter's handlers.
    auto parameter = parameter_;
    if (!parameter)
        return;
    parameter->beginGesture();
    // Any nonzero value becomes 0, matching the test in updateVisibility.
    parameter->setRawValue(parameter->value == 0 ? 1 : 0, ParameterSource::user);
    parameter->endGesture();
}

std::shared_ptr<CorvidButton> makeSkinButton(const std::wstring& prefix)
{
    auto button = std::make_shared<CorvidButton>();
    if (!prefix.empty())
        button->setImages(loadButtonImages(prefix));
    return button;
}

} // namespace corvid::vandrel

namespace corvid {

PanelBackground::PanelBackground() : image_(vandrel::skinImage(L"VnDl/panel_back.png"))
{
    // The nine-patch reaches past the bounds.
    setRenderMargin(20);
}

PanelBackground::~PanelBackground() = default;

void PanelBackground::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    if (!image_)
        return;
    // Rect takes edges, not a size: bounds of 100 × 50 give -12, -12 to 120, 70. The overhang of
    // 20 equals the render margin set in the constructor, so change both together.
    canvas.drawImageNine(*image_, nineCenter, Rect{-12, -12, size().width + 20, size().height + 20}, Sampling::Linear);
}

} // namespace corvid
