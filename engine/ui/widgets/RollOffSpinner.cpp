/*
 * Shows the leading number of a parameter's text and leaves the editing to the drag handler. The
 * handler also holds the bound parameter, so setParameter moves the text listener from the old
 * parameter to the new one around the handler's own switch, then refreshes the label. Hover and
 * drag signals only recolour the text.
 */
#include "engine/ui/widgets/RollOffSpinner.h"

#include "engine/core/Parameter.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

namespace corvid::equalizer {

RollOffSpinner::RollOffSpinner()
{
    auto self = tracker();
    dragHandler.attach(self);
    dragHandler.lockCursor = true;
    // One listener serves all four signals because updateTextColour reads the handler's current
    // flags instead of relying on which signal fired.
    for (auto* signal : {&dragHandler.onEnter, &dragHandler.onLeave, &dragHandler.onDragStart, &dragHandler.onDragEnd})
        signal->connect(self, [this] { updateTextColour(); });
    setBackgroundColor(themePalette().control_background);

    valueLabel_ = std::make_shared<Label>();
    valueLabel_->setMarginLeft(2);
    valueLabel_->setMarginRight(42);
    valueLabel_->setTextAlignment(Label::Center);
    valueLabel_->setMarginBottom(2);
    addChild(valueLabel_);

    auto unit = std::make_shared<Label>();
    unit->setStyles(textStyles::normal);
    unit->setText(L"dB/oct");
    unit->setMarginRight(7);
    unit->setMarginBottom(2);
    addChild(unit);

    updateTextColour();
}

RollOffSpinner::~RollOffSpinner()
{
    // Ending a running drag closes its parameter gesture while the spinner still exists.
    dragHandler.detach();
    valueLabel_.reset();
}

void RollOffSpinner::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    // The old parameter is known only through the handler, so its listener must go before
    // setParameter replaces it; otherwise its changes would keep calling updateText.
    if (const auto& old = dragHandler.getParameter())
        old->onValueChanged.disconnect(this, &RollOffSpinner::updateText);
    dragHandler.setParameter(parameter);
    if (parameter)
        parameter->onValueChanged.then(tracker(), this, &RollOffSpinner::updateText);
    updateText();
    const std::wstring help = parameter ? parameter->helpText.str() : std::wstring();
    // Both unbinding and a parameter without help text end here with the tag cleared, so no
    // earlier parameter's help stays behind.
    if (!help.empty())
        setStyle<styles::DocTag>(help);
    else
        clearStyle<styles::DocTag>();
}

void RollOffSpinner::updateText()
{
    const auto& parameter = dragHandler.getParameter();
    std::wstring text;
    if (parameter) {
        // Cuts at the first space; a text without one is shown whole.
        text = parameter->getText();
        // The number alone: the unit label shows the rest.
        if (const size_t space = text.find(L' '); space != std::wstring::npos)
            text.resize(space);
    }
    if (text != valueLabel_->text())
        valueLabel_->setText(text);
}

void RollOffSpinner::updateTextColour()
{
    // Either flag is enough, so the colour stays lit when the pointer leaves during a drag.
    const bool lit = dragHandler.hovered || dragHandler.dragging;
    setStyle<styles::TextColor>(lit ? getStyle<styles::HandleColor>() : getStyle<styles::ActiveColor>());
}

} // namespace corvid::equalizer
