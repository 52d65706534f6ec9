#include "engine/ui/modules/TipletControlSupport.h"

#include "engine/core/Parameter.h"
#include "engine/ui/toolkit/Styles.h"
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

std::wstring parameterNameText(const ParameterBase* parameter)
{
    return parameter ? parameter->name.str() : std::wstring();
}

} // namespace corvid
