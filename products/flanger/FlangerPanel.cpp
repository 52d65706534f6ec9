#include "products/flanger/FlangerPanel.h"

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletListPicker.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/GridContainer.h"
#include "products/flanger/FlangerModels.h"

#include <cmath>

namespace corvid::flanger {

namespace {

// ln of the ends of the published range (0.01 and 20 ms) and of the comb's longest delay.
const float combLogLow = std::log(0.00001f);
const float combLogHigh = std::log(0.02f);
const float combLogShown = std::log(0.0015f);

} // namespace

FlangerVisualizer::FlangerVisualizer(std::shared_ptr<FlangerEditorModel> model) : model_(std::move(model))
{
    if (model_) {
        model_->currentDelay.onValueChanged.connect(tracker(), [this] { redraw(); });
        model_->currentPhase.onValueChanged.connect(tracker(), [this] { redraw(); });
    }
}

FlangerVisualizer::~FlangerVisualizer() = default;

float FlangerVisualizer::displayDelay(float delay)
{
    // The logarithm of 0 or less (or NaN) would make the whole curve NaN.
    if (!(delay > 0.0f))
        return std::exp(combLogLow);
    return std::exp(combLogLow + (combLogShown - combLogLow) * (std::log(delay) - combLogLow) /
                                     (combLogHigh - combLogLow));
}

Path FlangerVisualizer::combPath(float delay, float phase, float w, float h)
{
    const float z = displayDelay(delay);
    Path path;
    path.moveTo(-5.0f, h * 0.5f);
    for (int i = 0; i < combPoints; ++i) {
        const float x = 0.001f * static_cast<float>(i);
        // The comb's cosine over −10 to +10 kHz, faded toward both ends.
        const float g = std::exp(-8.0f * (x - 0.5f) * (x - 0.5f));
        const float c = std::cos(6.2831855f * (z * static_cast<float>(20 * i - 10000) + phase));
        path.lineTo(x * w, (0.5f - 0.44999996f * g * c) * h);
    }
    path.lineTo(w + 5.0f, h * 0.5f);
    return path;
}

void FlangerVisualizer::paint(Canvas& canvas)
{
    const float w = size().width;
    const float h = size().height;
    const float delay = model_ ? model_->currentDelay.value : 0.0f;
    const float phase = model_ ? model_->currentPhase.value : 0.0f;
    Path path = combPath(delay, phase, w, h);

    Paint background(getStyle<styles::PanelBackgroundColor>());
    background.setAntiAlias(true);
    canvas.drawRect(Rect{0, 0, w, h}, background);
    // Both ends lie on the middle line outside the strip: the fill closes along it unseen.
    Path filled = path;
    filled.close();
    Paint fill(getStyle<styles::ActiveColor>());
    fill.setAlpha(64);
    fill.setAntiAlias(true);
    canvas.drawPath(filled, fill);
    Paint stroke(getStyle<styles::ActiveColor>());
    stroke.setAntiAlias(true);
    stroke.setStyle(Paint::Style::Stroke);
    stroke.setStrokeWidth(1.01f);
    canvas.drawPath(path, stroke);
}

FlangerPanel::FlangerPanel(const std::shared_ptr<Controller>& controller)
    : LazyTipletPanel(controller, contentHeight),
      model_(controller ? std::dynamic_pointer_cast<FlangerEditorModel>(controller->getEditorModel()) : nullptr)
{
}

FlangerPanel::~FlangerPanel() = default;

void FlangerPanel::populateContent(UITiplet& frame)
{
    if (!model_)
        return;
    FlangerEditorModel& model = *model_;
    frame.createHeader(model.getDescriptor().product.getName(),
                       L"Creates a flanging effect by mixing the audio with a slightly delayed version of itself. The "
                       L"length of the delay can be adjusted manually and modulated. Optionally, this effect can also "
                       L"add a phase shift between the dry and wet signals to create an infinte barberpole-style "
                       L"flanging effect upwards or downwards.");
    UIComponent& content = *frame.contentArea;

    visualizer_ = std::make_shared<FlangerVisualizer>(model_);
    visualizer_->setMarginsLeftTop(5, 4);
    visualizer_->setMarginRight(5);
    visualizer_->setFixedHeight(54);
    content.addChild(visualizer_);

    const auto makeKnob = [&](Parameter<float, false>& parameter, float origin) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareModelMember(model_, parameter));
        knob->setSizeVariant(1);
        // Signed controls draw their arc from the middle, where 0 sits.
        if (origin != 0.0f)
            knob->setOrigin(origin);
        return knob;
    };
    knobGrid_ = std::make_shared<GridContainer>(1);
    knobGrid_->setMarginsHorizontal(0, 0);
    knobGrid_->setMarginTop(68);
    knobGrid_->setSpacing(23, 13);
    knobGrid_->setColumnCount(3);
    knobGrid_->setHorizontalAlignment(UIComponent::Center);
    offsetKnob_ = makeKnob(model.offset, 0.5f);
    motionKnob_ = makeKnob(model.motion, 0.5f);
    feedbackKnob_ = makeKnob(model.feedback, 0.5f);
    knobGrid_->addChild(makeKnob(model.delay, 0.0f));
    knobGrid_->addChild(makeKnob(model.depth, 0.0f));
    knobGrid_->addChild(makeKnob(model.rate, 0.0f));
    // The first cell of the second row stays free: the picker lies over it.
    knobGrid_->addChild(std::make_shared<UIComponent>());
    knobGrid_->addChild(offsetKnob_);
    knobGrid_->addChild(motionKnob_);
    knobGrid_->addChild(makeKnob(model.spread, 0.0f));
    knobGrid_->addChild(feedbackKnob_);
    knobGrid_->addChild(makeKnob(model.mix, 0.0f));
    content.addChild(knobGrid_);

    scrollPicker_ = std::make_shared<TipletListPicker>();
    scrollPicker_->setMarginsLeftTop(9, 128);
    scrollPicker_->setFixedWidth(38);
    // "on" above "off".
    scrollPicker_->setReversed(true);
    scrollPicker_->setParameter(std::shared_ptr<detail::ParameterImpl<int32_t>>(model_, &model.scroll));
    content.addChild(scrollPicker_);

    model.scroll.onValueChanged.then(tracker(), this, &FlangerPanel::onScrollChanged);
    onScrollChanged();
}

void FlangerPanel::onScrollChanged()
{
    if (!model_)
        return;
    // Whatever changed it: the picker, the host, a preset or undo.
    const bool on = model_->scroll.value != 0;
    for (const auto& knob : {offsetKnob_, motionKnob_})
        if (knob && knob->enabled != on)
            knob->setEnabled(on);
}

} // namespace corvid::flanger
