/*
 * Shows a parameter's text in a label and hands the editing to three handlers, for dragging,
 * modulation and the context menu, which setParameter() points at the same parameter. The drag
 * handler also serves as the store of the current parameter, which refreshText() reads back from
 * it. Value changes refresh the text, while hover, drag and modulation changes only recolour it. A
 * highlight starts a chain of updates that pulses the background and ends by restoring the plain
 * colour.
 */
#include "engine/ui/modules/TipletParameterDisplay.h"

#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

TipletParameterDisplay::TipletParameterDisplay() : label_(std::make_shared<Label>())
{
    setMouseChildren(false);
    setRenderMargin(5);
    dragHandler.setDoubleClickResets(true);
    auto self = tracker();
    dragHandler.attach(self);
    dragHandler.lockCursor = true;
    UIComponent* display = this;
    // The selector only gets its listeners here; commitProperties() attaches it or not, depending
    // on modulationEnabled.
    modulationSelector.onModulatedChanged.connect(self, [this](UIComponent&, bool) { updateTextColour(); });
    modulationSelector.onHighlightChanged.connect(self, [display](UIComponent&, bool) {
        // One update is enough to start the pulse, as update() then keeps requesting the next.
        // When the highlight ends, this same request brings the plain background back.
        display->requestUpdate();
        display->redraw();
    });
    contextHandler.attach(self);
    setStyles(textStyles::huge);

    label_->setMargins(0);
    label_->setHorizontalAlignment(Center);
    label_->setVerticalAlignment(Center);
    label_->setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::ResizeUpDown));
    addChild(label_);

    const auto recolour = [this] { updateTextColour(); };
    dragHandler.onEnter.connect(self, recolour);
    dragHandler.onLeave.connect(self, recolour);
    dragHandler.onDragStart.connect(self, recolour);
    dragHandler.onDragEnd.connect(self, recolour);
}

TipletParameterDisplay::~TipletParameterDisplay()
{
    contextHandler.detach();
    dragHandler.detach();
}

void TipletParameterDisplay::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    // Must come before the drag handler takes the new parameter, because the handler holds the
    // only reference the display has to the one being replaced.
    if (const auto& old = dragHandler.getParameter())
        old->onValueChanged.disconnect(this, &TipletParameterDisplay::refreshText);
    dragHandler.setParameter(parameter);
    modulationSelector.setParameter(parameter);
    contextHandler.setParameter(parameter, nullptr);
    if (parameter)
        parameter->onValueChanged.then(tracker(), this, &TipletParameterDisplay::refreshText);
    showParameterHelpText(*this, parameter.get());
    // Also runs for an empty pointer, which leaves the label with an empty text.
    refreshText();
}

void TipletParameterDisplay::refreshText()
{
    const ParameterBase* parameter = dragHandler.getParameter().get();
    std::wstring text;
    if (parameter)
        text = showName ? parameter->name.str() + L": " + parameter->getText() : parameter->getText();
    setLabelTextWhenChanged(*label_, text);
}

void TipletParameterDisplay::updateTextColour()
{
    // Hover and drag take precedence over the modulation colour. Both flags are tested because a
    // drag can go on after the pointer has left the display.
    const uint32_t colour = dragHandler.hovered || dragHandler.dragging
                                ? getStyle<styles::HandleColor>()
                                : modulationValueColour(modulationSelector, getStyle<styles::ActiveColor>());
    label_->setStyle<styles::TextColor>(colour);
}

void TipletParameterDisplay::update()
{
    UIComponent::update();
    const uint32_t base = getStyle<styles::ControlBackgroundColor>();
    // Each kind of highlight counts only if its own pulse flag is on, so a display with
    // pulseAsTarget off stays plain as a target but can still pulse as a source.
    if ((pulseAsSource && modulationSelector.isSourceHighlighted())
        || (pulseAsTarget && modulationSelector.isTargetHighlighted())) {
        setBackgroundColor(modulationPulseBackground(base, modulationSelector));
        requestUpdate();
        return;
    }
    setBackgroundColor(base);
}

void TipletParameterDisplay::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::ControlBackgroundColor)))
        setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    if (flags.contains(&typeid(styles::HandleColor)) || flags.contains(&typeid(styles::ActiveColor)))
        updateTextColour();
    // Both steps scale by the same factor and keep opposite signs. A sensitivity of 2 doubles
    // them, so half the travel gives the same change.
    if (flags.contains(&dragSensitivity))
        dragHandler.setPixelSteps(ParameterDragHandler::defaultPixelStep * dragSensitivity,
                                  -ParameterDragHandler::defaultPixelStep * dragSensitivity);
    if (flags.contains(&showName))
        refreshText();
    if (flags.contains(&modulationEnabled)) {
        // Off binds the selector to nothing, so it neither announces the display nor opens
        // a popup for it; on binds it again.
        modulationSelector.attach(modulationEnabled ? tracker() : std::weak_ptr<UIComponent>());
    }
    if (flags.contains(&enabled))
        applyEnabledLook(*this, enabled);
}

} // namespace corvid
