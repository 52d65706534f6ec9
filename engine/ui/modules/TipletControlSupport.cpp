/*
 * Holds the steps that module controls share for their help text, disabled look and modulation
 * feedback. The highlight works as a loop: connectModulationRepaints asks for an update when the
 * highlight changes, and updateModulationHighlight, called from the control's update, asks for the
 * next one as long as the pulse lasts. The disabled look and the highlight both use the
 * component's one layer paint, so only one of them shows at a time.
 */
#include "engine/ui/modules/TipletControlSupport.h"

#include "engine/core/Parameter.h"
#include "engine/platform/Colour.h"
#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

void showParameterHelpText(UIComponent& component, const ParameterBase* parameter)
{
    const std::wstring help = parameter ? parameter->helpText.str() : std::wstring();
    if (help.empty())
        component.clearStyle<styles::DocTag>();
    else
        component.setStyle<styles::DocTag>(help);
}

void applyEnabledLook(UIComponent& component, bool enabled)
{
    if (enabled) {
        component.clearLayerPaint();
        return;
    }
    Paint paint;
    paint.setColorFilter(component.getStyle<styles::DisabledColorMatrix>());
    component.setLayerPaint(paint);
}

void setLabelTextWhenChanged(Label& label, const std::wstring& text)
{
    if (label.text() != text)
        label.setText(text);
}

void connectModulationRepaints(UIComponent& control, ModulationSelectorHandler& selector, bool onModulatedChange)
{
    const auto self = control.tracker();
    UIComponent* c = &control;
    if (onModulatedChange)
        selector.onModulatedChanged.connect(self, [c](UIComponent&, bool) { c->redraw(); });
    selector.onModulationDragBegan.connect(self,
                                           [c](UIComponent&, std::shared_ptr<ModulationMetaModePayload>) { c->redraw(); });
    selector.onModulationDragEnded.connect(self,
                                           [c](UIComponent&, std::shared_ptr<ModulationMetaModePayload>) { c->redraw(); });
    selector.onHighlightChanged.connect(self, [c](UIComponent&, bool) {
        // The update starts the pulse loop, which afterwards keeps itself going in
        // updateModulationHighlight.
        c->requestUpdate();
        c->redraw();
    });
}

bool updateModulationHighlight(UIComponent& control, const ModulationSelectorHandler& selector, bool enabled)
{
    if (selector.highlightPulse() > 0.0f) {
        control.setLayerPaint(selector.highlightPaint(1.0f));
        // Without this request the pulse would stand still after one step. Once the pulse is 0 no
        // further update is asked for and the loop ends.
        control.requestUpdate();
        return true;
    }
    // The highlight has overwritten the layer paint, so the enabled or disabled look has to be put
    // back rather than left alone.
    applyEnabledLook(control, enabled);
    return false;
}

uint32_t modulationValueColour(const ModulationSelectorHandler& selector, uint32_t normal)
{
    // Tested first, so the audio rate colour wins when both kinds of modulation are present.
    if (selector.isAudioRateTargetModulated())
        return themePalette().audio_rate_modulation;
    if (selector.isTargetModulated())
        return themePalette().modulation;
    return normal;
}

uint32_t modulationPulseBackground(uint32_t base, const ModulationSelectorHandler& selector)
{
    const float p = selector.highlightPulse();
    const uint32_t h = selector.highlightColor();
    // Any alpha above 0 counts as a visible base and is blended. Only a fully transparent one
    // takes the branch below.
    if ((base >> 24) != 0)
        return blendColors(base, h, p);
    // The pulse replaces the highlight colour's own alpha: 0.5 gives 127, or 0x7F. This needs a
    // pulse from 0 to 1, as a larger one would not fit the eight bits.
    return (h & 0x00FFFFFFu) | (static_cast<uint32_t>(p * 255.0f) << 24);
}

std::wstring parameterNameText(const ParameterBase* parameter)
{
    return parameter ? parameter->name.str() : std::wstring();
}

} // namespace corvid
