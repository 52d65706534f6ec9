/*
 * Draws the gain's panel and the large decibel figure in it. GainPanel builds its controls once,
 * in populateContent, and gives the field and the standard display the same gain parameter; the
 * mode then decides which of the two is visible. GainField works out its decibels from the raw
 * value, so it does not depend on the formatter that GainController swaps. The meters take the
 * processor's mean squares through a parameter that turns them into decibels.
 */
#include "products/gain/GainPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/ui/modules/ParameterValueStripe.h"
#include "engine/ui/modules/TipletButtonBar.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/modules/TipletParameterDisplay.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "products/gain/GainModels.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace corvid::gain {

namespace {

constexpr wchar_t gainPanelPlus = L'+';
constexpr wchar_t gainPanelPlusMinus = L'\u00B1';
constexpr wchar_t gainPanelMinus = L'\u2212';

// Five times finer than the standard drag: 2000 units span the range.
constexpr float gainFieldPixelStep = 0.0005f;

// The factor is 10, not 20, because the input is already squared: a steady level of 0.5 has mean
// square 0.25 and reads about -6.02 dB. Zero, as in silence, gives minus infinity.
float gainPanelMeanSquareToDb(float meanSquare) { return 10.0f * std::log10(meanSquare); }

} // namespace

// ---- GainField ----

GainField::GainField()
{
    setPadding(6, 0, 5, 0);
    setRenderMargin(5);

    struct LabelSpec
    {
        float width;
        Label::TextAlignment alignment;
        const wchar_t* text;
    };
    // In the order of GainField::Part, which indexes labels_. The fixed widths hold the point
    // still: whole decibels are right-aligned against it and hundredths left-aligned after it, so
    // a change from 9 to 10 grows to the left.
    const LabelSpec specs[5] = {{14, Label::Left, L""},
                                {28, Label::Right, L""},
                                {11, Label::Center, L"."},
                                {32, Label::Left, L""},
                                {28, Label::Left, L"dB"}};
    row_ = std::make_shared<HListContainer>();
    for (int i = 0; i < 5; ++i) {
        auto label = std::make_shared<Label>();
        label->setStyles(textStyles::huge);
        label->setFixedWidth(specs[i].width);
        label->setTextAlignment(specs[i].alignment);
        label->setText(specs[i].text);
        // The labels and their row let the mouse through, so that hovering and dragging reach the
        // field itself.
        label->setMouseEnabled(false);
        labels_[i] = label;
        row_->addChild(label);
    }
    row_->setHorizontalAlignment(Center);
    row_->setVerticalAlignment(Center);
    row_->setMouseEnabled(false);
    row_->setMouseChildren(false);
    addChild(row_);

    stripe_ = std::make_shared<ParameterValueStripe>();
    stripe_->setMarginTop(-6);
    stripe_->setMarginsHorizontal(0, 0);
    addChild(stripe_);

    const auto self = tracker();
    dragHandler.attach(self);
    // Leaving the field during a drag keeps the highlight, so the end of the drag settles it by
    // whether the pointer is still over the field.
    dragHandler.onDragEnd.connect(self, [this] { setHighlighted(hovered); });
    dragHandler.setPixelSteps(gainFieldPixelStep, -gainFieldPixelStep);
    dragHandler.lockCursor = true;

    modulationHandler.attach(self);
    modulationHandler.onModulatedChanged.connect(self, [this] { updateTextColour(); });
    // Starts the pulse; update() then keeps asking for the next frame itself until the pulse has
    // died away.
    modulationHandler.onHighlightChanged.connect(self, [this] {
        requestUpdate();
        redraw();
    });

    contextHandler.attach(self);

    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(self, [this] {
        hovered = true;
        setHighlighted(true);
    });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(self, [this] {
        hovered = false;
        if (!dragHandler.dragging && highlighted)
            setHighlighted(false);
    });
}

GainField::~GainField()
{
    // Detached here, while the labels and row that their callbacks recolour still exist, in the
    // reverse order of attaching.
    contextHandler.detach();
    modulationHandler.detach();
    dragHandler.detach();
}

// Accepts null, which unbinds the handlers and the stripe and leaves the last figure standing. The
// old parameter must be disconnected before parameter_ is overwritten, or its changes would go on
// calling updateText.
void GainField::setParameter(std::shared_ptr<Parameter<float, false>> parameter)
{
    if (parameter_)
        parameter_->onValueChanged.disconnect(this, &GainField::updateText);
    parameter_ = std::move(parameter);
    dragHandler.setParameter(parameter_);
    modulationHandler.setParameter(parameter_);
    contextHandler.setParameter(parameter_, nullptr);
    stripe_->setParameter(parameter_);
    if (parameter_) {
        parameter_->onValueChanged.then(tracker(), this, &GainField::updateText);
        // Connecting reports later changes, not the present value, so the figure is filled in
        // here.
        updateText();
    }
    showParameterHelpText(*this, parameter_.get());
}

std::array<std::wstring, 3> GainField::figure(float raw)
{
    // Hundredths of a decibel, rounded half up, in single precision.
    const float scaled = std::floor(2000.0f * std::log10(raw) + 0.5f);
    // Converting an infinite or NaN float to long is undefined, so those are replaced first: a
    // gain of 0 reads −999.99. For a gain of 2, scaled is floor(602.06 + 0.5) = 602, giving "+",
    // "6" and "02"; for 0.5 it is -602, giving "−", "6" and "02".
    const long a = std::isfinite(scaled) ? static_cast<long>(scaled) : (scaled < 0 ? -99999L : 99999L);
    // The sign comes from the rounded number, so a gain of 0.9999, about -0.0009 dB, reads ±0.00
    // and not −0.00.
    const wchar_t sign = a >= 1 ? gainPanelPlus : a == 0 ? gainPanelPlusMinus : gainPanelMinus;
    const long magnitude = std::labs(a);
    std::wstring hundredths = std::to_wstring(magnitude % 100);
    // Pads to two digits: a remainder of 2 must read "02", or 6.02 would look like 6.2.
    while (hundredths.size() < 2)
        hundredths.insert(hundredths.begin(), L'0');
    return {std::wstring(1, sign), std::to_wstring(magnitude / 100), hundredths};
}

void GainField::updateText()
{
    if (!parameter_)
        return;
    const auto parts = figure(parameter_->value);
    setLabelTextWhenChanged(*labels_[sign], parts[0]);
    setLabelTextWhenChanged(*labels_[whole], parts[1]);
    setLabelTextWhenChanged(*labels_[hundredths], parts[2]);
}

// The highlight wins over the modulation colour, which wins over the plain one.
uint32_t GainField::textColour() const
{
    if (highlighted)
        return getStyle<styles::HandleColor>();
    if (modulationHandler.isTargetModulated())
        return themePalette().modulation;
    return getStyle<styles::ActiveColor>();
}

void GainField::updateTextColour()
{
    row_->setStyle<styles::TextColor>(textColour()); // stores and redraws only a new colour
}

void GainField::setHighlighted(bool on)
{
    if (setProperty(highlighted, on))
        updateTextColour();
}

void GainField::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    // Both colours are copied out of the styles, so a style change has to read them again.
    const bool styleChanged = stylesDirty(flags);
    if (styleChanged)
        setBackgroundColor(getStyle<styles::ControlBackgroundColor>());
    if (styleChanged || flags.contains(&highlighted))
        updateTextColour();
}

void GainField::update()
{
    UIComponent::update();
    // Each frame of the pulse requests the next; at zero the paint is cleared and the requests
    // stop, so an idle field costs no updates.
    if (modulationHandler.highlightPulse() <= 0.0f) {
        clearLayerPaint();
        return;
    }
    setLayerPaint(modulationHandler.highlightPaint(1.0f));
    requestUpdate();
}

// ---- GainPanel ----

GainPanel::GainPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      gainModel_(std::dynamic_pointer_cast<GainEditorModel>(controller->getEditorModel()))
{
}

GainPanel::~GainPanel() = default;

void GainPanel::populateContent(UITiplet& frame)
{
    // The controller's model was not a gain model: the panel stays empty, and field_ and display_
    // stay null.
    if (!gainModel_)
        return;
    GainEditorModel& model = *gainModel_;
    UIComponent& contentArea = *frame.contentArea;
    const auto shared = [&](auto& parameter) { return shareModelMember(gainModel_, parameter); };

    frame.createHeader(model.getDescriptor().product.getName(),
                 L"The gain tiplet will increase or decrease the volume of a signal.");

    const std::shared_ptr<Parameter<float, false>> gainParameter = shared(model.gain);

    // The field and the display below have the same margins and so share one place. Both start
    // hidden until onModeChanged shows one. Their right margin of 30 leaves room for the mode bar,
    // 23 wide and 6 from the edge.
    field_ = std::make_shared<GainField>();
    field_->setParameter(gainParameter);
    field_->setMarginTop(6);
    field_->setMarginsHorizontal(6, 30);
    field_->setVisible(false, true);
    contentArea.addChild(field_);

    display_ = std::make_shared<TipletParameterDisplay>();
    auto stripe = std::make_shared<ParameterValueStripe>();
    stripe->setMarginTop(-1);
    stripe->setMarginsHorizontal(0, 0);
    stripe->setParameter(gainParameter);
    display_->addChild(stripe);
    display_->setParameter(gainParameter);
    display_->setMarginTop(6);
    display_->setMarginsHorizontal(6, 30);
    display_->setFixedHeight(38);
    display_->setPaddingTop(1);
    display_->setVisible(false, true);
    contentArea.addChild(display_);

    using namespace ButtonBarCorner;
    modeBar_ = std::make_shared<TipletButtonBar>(ListContainer::Column, shared(model.mode), topRight | bottomRight);
    modeBar_->setMarginsRightTop(6, 6);
    modeBar_->setFixedSize(23, 37);
    modeBar_->setStyle<styles::TextColor>(themePalette().control_background);
    modeBar_->setStyles(textStyles::normal);
    const struct
    {
        int32_t value;
        const wchar_t* help;
        const wchar_t* text;
    } modeButtons[] = {{GainConstants::dB, L"Adjust gain in decibels", L"dB"},
                       {GainConstants::percent, L"Adjust gain in percentage", L"%"}};
    for (const auto& b : modeButtons) {
        const auto button = modeBar_->button(b.value);
        if (!button)
            continue;
        button->setStyle<styles::DocTag>(b.help);
        auto label = std::make_shared<Label>();
        label->setMouseEnabled(false);
        label->setHorizontalAlignment(Center);
        label->setVerticalAlignment(Center);
        setLabelTextWhenChanged(*label, b.text);
        button->addChild(label);
    }
    contentArea.addChild(modeBar_);

    // The meters read decibels of the mean square the processor publishes.
    static const auto meterRange = std::make_shared<LinearMapper<float>>(-70.0f, 10.0f);
    static const auto meterText = std::make_shared<RawFormatter<float>>(false, 3, L"");
    Parameter<float, false>* const sources[2] = {&model.vuLeft, &model.vuRight};
    const float tops[2] = {49, 56};
    for (int channel = 0; channel < 2; ++channel) {
        auto level = std::make_shared<TransformingParameter<float>>();
        level->setup(sources[channel]->name.str(), 0.0f, meterRange, meterText, false, L"", false, 0, 0, true);
        // Each change runs from the published mean square through the conversion into level, which
        // the meter shows. The source's top of 10 becomes +10 dB, the top of meterRange; a mean
        // square of 0.25 lands at about 0.8 of the scale.
        level->bindSource(shared(*sources[channel]), &gainPanelMeanSquareToDb);
        levels_[channel] = level;

        auto meter = std::make_shared<TipletLevelMeter>();
        meter->setMarginTop(tops[channel]);
        meter->setMarginsHorizontal(6, 6);
        meter->setFixedHeight(10);
        meter->setOrientation(TipletLevelMeter::LeftToRight);
        meter->setParameter(level);
        meter->setReferenceLevel(0.0f);
        meter->setStyle<styles::DocTag>(sources[channel]->helpText.str());
        meters_[channel] = meter;
        contentArea.addChild(meter);
    }

    model.mode.onValueChanged.connect(tracker(), [this] { onModeChanged(); });
    // Applies the present mode, which the connection alone would not report. It has to follow the
    // creation of both views, or it would return early and leave them hidden.
    onModeChanged();
}

void GainPanel::onModeChanged()
{
    if (!field_ || !display_)
        return;
    // The outgoing view is hidden before the other is shown, so the two are not visible together.
    // An unknown mode leaves both as they are.
    switch (gainModel_->mode.value) {
    case GainConstants::percent:
        field_->setVisible(false, true);
        display_->setVisible(true, true);
        break;
    case GainConstants::dB:
        display_->setVisible(false, true);
        field_->setVisible(true, true);
        break;
    default: break;
    }
}

} // namespace corvid::gain
