/*
 * Builds the strips above and below a lane's module chain and binds their controls directly to
 * parameters inside the lane's model. Each constructor creates its controls, subscribes to the
 * lane's enabled parameter and finally calls its own onEnabledChanged once, so the first drawing
 * matches the present state. From then on that signal drives the dimming: the header changes its
 * layer paint, while the footer goes through applyEnabledLook. The header's meter reads a derived
 * parameter that turns the lane's output power into decibels, and its title stays blank until
 * setName is called.
 */
#include "products/modular/ui/LaneViews.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/modules/TipletToggleButton.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/widgets/Label.h"
#include "products/modular/SourceEditorModels.h"

#include <cmath>

namespace corvid::modular {

namespace {

// Uses shared_ptr's aliasing constructor: the result points at the parameter but counts as an
// owner of the lane, so a control holding it keeps the whole model alive. The parameter must be
// part of that same lane, since the pointer protects nothing else.
template <typename P>
std::shared_ptr<P> shareOf(const std::shared_ptr<LaneEditorModel>& lane, P& parameter)
{
    return std::shared_ptr<P>(lane, &parameter);
}

// Mute and Solo differ in parameter, text, top offset, active colour and help text; the offsets 0
// and 16 stack them within the header's height of 34.
std::shared_ptr<TipletToggleButton> laneButton(const std::shared_ptr<LaneEditorModel>& lane,
                                               Parameter<bool, false>& parameter, const wchar_t* text,
                                               float top, uint32_t active, const wchar_t* help)
{
    auto button = std::make_shared<TipletToggleButton>();
    button->setMarginRight(10);
    button->setMarginTop(top);
    button->setParameter(shareOf(lane, parameter));
    button->setText(text);
    button->setStyles(textStyles::small);
    button->setStyle<styles::TextColor>(themePalette().control_background);
    button->setStyle<styles::ActiveColor>(active);
    button->setStyle<styles::DocTag>(help);
    return button;
}

} // namespace

UILaneHeader::UILaneHeader(std::shared_ptr<LaneEditorModel> lane, bool withMute, bool withSolo)
    : lane_(std::move(lane))
{
    setMouseEnabled(false);
    setFixedSize(width, height);

    enableButton_ = std::make_shared<TipletToggleButton>();
    enableButton_->setMarginLeft(8);
    enableButton_->setMarginTop(0);
    // Leaves a strip at the right for M and S, which sit at a right margin of 10.
    enableButton_->setMarginRight(30);
    // The constructor's argument was moved into lane_ and is null by now, so the body has to read
    // the member.
    enableButton_->setParameter(shareOf(lane_, lane_->enabled));
    enableButton_->setText(L" ");
    enableButton_->setStyles(textStyles::normal);
    enableButton_->setStyle<styles::DocTag>(
        L"Enable/Disable this lane. Disabled lanes will let any input through unaffected.");
    addChild(enableButton_);

    const auto self = tracker();
    lane_->enabled.onValueChanged.connect(self, [this] { onEnabledChanged(); });

    if (withMute)
        addChild(laneButton(lane_, lane_->mute, L"M", 0, themePalette().mute,
                            L"Mute/Unmute this lane. Muted lanes will not let any input through."));
    if (withSolo)
        addChild(laneButton(lane_, lane_->solo, L"S", 16, themePalette().solo,
                            L"Solo/Unsolo this lane. Solo lanes will cause any non solo lanes to be silent."));

    // The meter shows the output power in dB; the mapper holds it to -70 .. +10.
    auto level = std::make_shared<TransformingParameter<float>>();
    level->setup(lane_->vuLevel.name.str(), 0.0f, std::make_shared<LinearMapper<float>>(-70.0f, 10.0f),
                 std::make_shared<RawFormatter<float>>(false, 3, L""), false, L"", false, 0, 0, true);
    // The source is a power, not an amplitude, hence the factor 10: 1.0 gives 0 dB, 0.5 about -3
    // dB and 0.1 gives -10 dB. A silent lane gives log10(0), minus infinity, so the lower bound of
    // the mapper is needed for a drawable value.
    level->bindSource(shareOf(lane_, lane_->vuLevel), [](float power) { return 10.0f * std::log10(power); });
    auto meter = std::make_shared<TipletLevelMeter>();
    meter->setMarginLeft(7);
    meter->setMarginTop(17);
    // With the left margin of 7 this leaves 163 - 7 - 32 = 124 for the bar, clear of the two
    // buttons.
    meter->setMarginRight(32);
    meter->setFixedHeight(10);
    meter->setParameter(level);
    meter->setReferenceLevel(0.0f);
    addChild(meter);

    // A lane already off when the header is made starts dimmed, like its footer.
    onEnabledChanged();
}

UILaneHeader::~UILaneHeader() = default;

void UILaneHeader::setName(const std::wstring& name)
{
    if (enableButton_->text != name)
        enableButton_->setText(name);
}

// The paint covers the header's layer as a whole, so title, buttons and meter fade together
// without a state of their own. Switching the lane on removes the paint instead of setting full
// alpha.
void UILaneHeader::onEnabledChanged()
{
    if (lane_->enabled.value != 0) {
        clearLayerPaint();
        return;
    }
    Paint half;
    half.setAlpha(disabledAlpha);
    setLayerPaint(half);
}

UILaneFooter::UILaneFooter(std::shared_ptr<LaneEditorModel> lane, bool withPost, bool takesPointer)
    : lane_(std::move(lane))
{
    auto row = std::make_shared<HListContainer>();
    row->setHorizontalAlignment(Center);
    row->setSpacing(5);
    const struct
    {
        Parameter<float, false>* parameter;
        int32_t size;
        const wchar_t* help;
    } knobs[] = {
        {&lane_->gain, 0, L"Set gain for the output of this lane."},
        {&lane_->pan, 1, L"Set pan for the output of this lane."},
        {&lane_->mix, 1,
         L"Set mix for the output of this lane. A lower value will make the effects in this lane less prominent."},
        {&lane_->post, 1, L"Set the influence the Post lane effects will have on the output of this lane."},
    };
    for (const auto& k : knobs) {
        // The Post entry is recognised by its parameter's address, not its position, so the table
        // can be reordered; without it the row holds three knobs.
        if (k.parameter == &lane_->post && !withPost)
            continue;
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(shareOf(lane_, *k.parameter));
        // The arc starts at the raw value 0: the low end for gain and mix, the centre for pan.
        knob->setOrigin(k.parameter->mapper->toNormalised(0.0f));
        knob->setSizeVariant(k.size);
        knob->setStyle<styles::DocTag>(k.help);
        row->addChild(knob);
    }
    addChild(row);
    if (!takesPointer)
        setMouseEnabled(false);

    lane_->enabled.onValueChanged.connect(tracker(), [this] { onEnabledChanged(); });
    onEnabledChanged();
}

UILaneFooter::~UILaneFooter() = default;

void UILaneFooter::onEnabledChanged()
{
    applyEnabledLook(*this, lane_->enabled.value != 0);
}

} // namespace corvid::modular
