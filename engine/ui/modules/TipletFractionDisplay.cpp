#include "engine/ui/modules/TipletFractionDisplay.h"

#include "engine/core/Parameter.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

namespace corvid {

namespace {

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
    slash_->setMouseEnabled(false);
    slash_->setHorizontalAlignment(Center);
    slash_->setVerticalAlignment(Center);
    slash_->setText(L"/");
    slash_->setStyle<styles::TextColor>(getStyle<styles::ActiveColor>());
    addChild(slash_);
    setStyles(textStyles::huge);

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
}

TipletFractionDisplay::~TipletFractionDisplay()
{
    numeratorQuery.detach();
    denominatorQuery.detach();
    numeratorDrag.detach();
    denominatorDrag.detach();
}

void TipletFractionDisplay::setNumeratorParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    bindPart(numeratorDrag, numeratorQuery, parameter);
}

void TipletFractionDisplay::setDenominatorParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    bindPart(denominatorDrag, denominatorQuery, parameter);
}

void TipletFractionDisplay::bindPart(ParameterDragHandler& drag, ParameterContextHandler& query,
                                     const std::shared_ptr<ParameterBase>& parameter)
{
    // The other half may show the same parameter: its refresh stays connected then.
    const auto& other = &drag == &numeratorDrag ? denominatorDrag.getParameter() : numeratorDrag.getParameter();
    if (const auto& old = drag.getParameter(); old && old != other)
        old->onValueChanged.disconnect(this, &TipletFractionDisplay::refreshText);
    drag.setParameter(parameter);
    query.setParameter(parameter, nullptr);
    if (parameter && parameter != other)
        parameter->onValueChanged.then(tracker(), this, &TipletFractionDisplay::refreshText);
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
    for (auto [drag, box] : {std::pair{&numeratorDrag, numeratorBox_}, std::pair{&denominatorDrag, denominatorBox_}})
        box->setStyle<styles::TextColor>(drag->hovered || drag->dragging ? getStyle<styles::HandleColor>()
                                                                         : getStyle<styles::ActiveColor>());
}

void TipletFractionDisplay::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::ControlBackgroundColor)))
        setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    if (flags.contains(&denominatorSensitivity))
        denominatorDrag.setPixelSteps(denominatorSensitivity * ParameterDragHandler::defaultPixelStep,
                                      -denominatorSensitivity * ParameterDragHandler::defaultPixelStep);
    if (flags.contains(&numeratorSensitivity))
        numeratorDrag.setPixelSteps(numeratorSensitivity * ParameterDragHandler::defaultPixelStep,
                                    -numeratorSensitivity * ParameterDragHandler::defaultPixelStep);
}

} // namespace corvid
