/*
 * Puts two halves side by side under a centred slash and ties each half's text, colour and
 * dragging to its parameter. bindPart hands one parameter to a half's drag, modulation and query
 * handlers; refreshText later reads it back from the drag handler. Value changes run refreshText,
 * while hover, drag and modulation signals run recolour, and both redo the two halves from current
 * state. The background goes its own way: a highlight change requests an update, and update pulses
 * it until neither half is highlighted.
 */
#include "engine/ui/modules/TipletFractionDisplay.h"

#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

namespace {

// The two boxes mirror each other: the numerator sits at the end of its box and the denominator at
// the start of its own, so both texts lean towards the slash. Markup is off so that parameter text
// is shown literally.
std::shared_ptr<UIComponent> makeFractionBox(const std::shared_ptr<Label>& label, bool numerator)
{
    auto box = std::make_shared<UIComponent>();
    box->setMouseChildren(false);
    box->setMargins(0);
    box->setHorizontalAlignment(UIComponent::Stretch);
    box->setVerticalAlignment(UIComponent::Stretch);
    if (numerator) {
        label->setMargins(0, 8, 0, 0);
        label->setHorizontalAlignment(UIComponent::End);
    } else {
        label->setMargins(0, 0, 0, 8);
        label->setHorizontalAlignment(UIComponent::Start);
    }
    label->setVerticalAlignment(UIComponent::Center);
    label->setMarkup(false);
    box->addChild(label);
    return box;
}

} // namespace

TipletFractionDisplay::TipletFractionDisplay()
    : numeratorLabel_(std::make_shared<Label>()), denominatorLabel_(std::make_shared<Label>()),
      slash_(std::make_shared<Label>())
{
    auto row = std::make_shared<HListContainer>();
    row->setMargins(0);
    row->setSpacing(1);
    numeratorBox_ = makeFractionBox(numeratorLabel_, true);
    denominatorBox_ = makeFractionBox(denominatorLabel_, false);
    numeratorBox_->setStyle<styles::TextColor>(getStyle<styles::ActiveColor>());
    denominatorBox_->setStyle<styles::TextColor>(getStyle<styles::ActiveColor>());
    row->addChild(numeratorBox_);
    row->addChild(denominatorBox_);
    addChild(row);

    slash_->setMargins(0);
    // The slash lies over the row and can overlap both boxes, so it must not take the mouse from
    // their drags.
    slash_->setMouseEnabled(false);
    slash_->setHorizontalAlignment(Center);
    slash_->setVerticalAlignment(Center);
    slash_->setText(L"/");
    slash_->setStyle<styles::TextColor>(getStyle<styles::ActiveColor>());
    addChild(slash_);
    setStyles(textStyles::huge);

    // Connections made with the tracker end with this control, which matters because the lambdas
    // below hold a bare pointer to it.
    auto self = tracker();
    const auto recolourStep = [this] { recolour(); };
    for (auto [drag, box] : {std::pair{&numeratorDrag, numeratorBox_}, std::pair{&denominatorDrag, denominatorBox_}}) {
        drag->attach(box);
        drag->setDoubleClickResets(false);
        drag->lockCursor = true;
        drag->onEnter.connect(self, recolourStep);
        drag->onLeave.connect(self, recolourStep);
        drag->onDragStart.connect(self, recolourStep);
        drag->onDragEnd.connect(self, recolourStep);
    }
    numeratorQuery.attach(numeratorBox_);
    denominatorQuery.attach(denominatorBox_);
    UIComponent* display = this;
    for (auto [modulation, box] : {std::pair{&numeratorModulation, numeratorBox_},
                                   std::pair{&denominatorModulation, denominatorBox_}}) {
        modulation->attach(box);
        modulation->onHighlightChanged.connect(self, [display](UIComponent&, bool) { display->requestUpdate(); });
        modulation->onModulatedChanged.connect(self, [this](UIComponent&, bool) { recolour(); });
    }
}

TipletFractionDisplay::~TipletFractionDisplay()
{
    // The boxes are declared after the handlers, so member destruction would release them first;
    // detaching here happens while boxes and labels still exist.
    numeratorQuery.detach();
    denominatorQuery.detach();
    numeratorDrag.detach();
    denominatorDrag.detach();
}

void TipletFractionDisplay::setNumeratorParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    bindPart(numeratorDrag, numeratorQuery, numeratorModulation, parameter);
}

void TipletFractionDisplay::setDenominatorParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    bindPart(denominatorDrag, denominatorQuery, denominatorModulation, parameter);
}

// The old parameter must be read and disconnected before drag.setParameter replaces it. With A in
// both halves refreshText is connected to A once; moving the numerator to B keeps that connection
// for the denominator and adds one to B. Null empties the half, and binding the same parameter
// again still leaves one connection.
void TipletFractionDisplay::bindPart(ParameterDragHandler& drag, ParameterContextHandler& query,
                                     ModulationSelectorHandler& modulation,
                                     const std::shared_ptr<ParameterBase>& parameter)
{
    // The other half may show the same parameter: its refresh stays connected then.
    const auto& other = &drag == &numeratorDrag ? denominatorDrag.getParameter() : numeratorDrag.getParameter();
    if (const auto& old = drag.getParameter(); old && old != other)
        old->onValueChanged.disconnect(this, &TipletFractionDisplay::refreshText);
    drag.setParameter(parameter);
    modulation.setParameter(parameter);
    query.setParameter(parameter, nullptr);
    if (parameter && parameter != other)
        parameter->onValueChanged.then(tracker(), this, &TipletFractionDisplay::refreshText);
    // The signal reports later changes only, so the current text is fetched here.
    refreshText();
}

void TipletFractionDisplay::refreshText()
{
    const auto text = [](const ParameterDragHandler& drag) {
        const auto& parameter = drag.getParameter();
        return parameter ? parameter->getText() : std::wstring();
    };
    setLabelTextWhenChanged(*numeratorLabel_, text(numeratorDrag));
    setLabelTextWhenChanged(*denominatorLabel_, text(denominatorDrag));
}

void TipletFractionDisplay::recolour()
{
    const struct
    {
        ParameterDragHandler* drag;
        ModulationSelectorHandler* modulation;
        UIComponent* box;
    } halves[] = {{&numeratorDrag, &numeratorModulation, numeratorBox_.get()},
                  {&denominatorDrag, &denominatorModulation, denominatorBox_.get()}};
    for (const auto& half : halves) {
        uint32_t colour = getStyle<styles::HandleColor>();
        // Hover or drag wins over modulation, and modulation over the active colour. Dragging is
        // tested as well, so the colour holds if hover ends mid-drag.
        if (!half.drag->hovered && !half.drag->dragging)
            colour = half.modulation->isTargetModulated() ? themePalette().modulation : getStyle<styles::ActiveColor>();
        half.box->setStyle<styles::TextColor>(colour);
    }
}

void TipletFractionDisplay::update()
{
    UIComponent::update();
    const uint32_t base = getStyle<styles::ControlBackgroundColor>();
    const ModulationSelectorHandler* highlighting = nullptr;
    // There is one background for both halves, so the numerator's pulse wins when both are
    // running.
    if (numeratorModulation.highlightPulse() > 0.0f)
        highlighting = &numeratorModulation;
    else if (denominatorModulation.highlightPulse() > 0.0f)
        highlighting = &denominatorModulation;
    // Once no pulse is left, the plain background returns and no further update is requested,
    // which ends the animation.
    if (!highlighting) {
        setBackgroundColor(base);
        return;
    }
    setBackgroundColor(modulationPulseBackground(base, *highlighting));
    requestUpdate();
}

void TipletFractionDisplay::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::ControlBackgroundColor)))
        setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    // Both steps have the same size with opposite signs. A sensitivity of 2 doubles them, so the
    // range takes 200 units instead of 400.
    if (flags.contains(&denominatorSensitivity))
        denominatorDrag.setPixelSteps(denominatorSensitivity * ParameterDragHandler::defaultPixelStep,
                                      -denominatorSensitivity * ParameterDragHandler::defaultPixelStep);
    if (flags.contains(&numeratorSensitivity))
        numeratorDrag.setPixelSteps(numeratorSensitivity * ParameterDragHandler::defaultPixelStep,
                                    -numeratorSensitivity * ParameterDragHandler::defaultPixelStep);
}

} // namespace corvid
