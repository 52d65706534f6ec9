/*
 * Builds a column of two level meters with a dB scale beside them, followed by a list of knobs.
 * Each meter reads two derived parameters that convert a channel's linear mean square and peak to
 * dB, over the same range as the scale's axis. Ticks are not recomputed on the spot: a change of
 * the axis or a resize of the scale invalidates the axis version, and commitProperties refreshes
 * the ticks when it sees that flag or a layout change.
 */
#include "products/EqualizerMeterColumn.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/plot/Axis.h"
#include "engine/ui/plot/AxisFormatter.h"
#include "engine/ui/plot/AxisLabels.h"
#include "engine/ui/toolkit/DirtyFlags.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvid {

namespace {

std::shared_ptr<TransformingParameter<float>> makeMeterParameter(
    const std::shared_ptr<Parameter<float, false>>& source, TransformingParameter<float>::Function transform,
    const std::shared_ptr<ParameterMapper<float>>& mapper, const std::shared_ptr<ParameterFormatter<float>>& formatter)
{
    auto parameter = std::make_shared<TransformingParameter<float>>();
    parameter->setup(source ? source->name.str() : std::wstring(), 0.0f, mapper, formatter, false, L"", false, 0, 0,
                     true);
    // Without a source the parameter stays nameless and unbound, but the meter still gets one to
    // show.
    if (source)
        parameter->bindSource(source, std::move(transform));
    return parameter;
}

} // namespace

float EqualizerMeterColumn::meanSquareToDb(float meanSquare)
{
    // NaN would pass the clamp; ±∞ readings are faults of the reading, not levels.
    if (!std::isfinite(meanSquare))
        return -std::numeric_limits<float>::infinity();
    // A mean square is a power, hence the factor 10: 0.25 gives about -6 dB. Silence, 0, gives −∞.
    return 10.0f * std::log10(meanSquare);
}

float EqualizerMeterColumn::peakToDb(float peak)
{
    if (!std::isfinite(peak))
        return -std::numeric_limits<float>::infinity();
    // A peak is an amplitude, hence 20: 0.5 gives about -6 dB, the same as its square does in
    // meanSquareToDb.
    return 20.0f * std::log10(peak);
}

double EqualizerMeterColumn::tickSpacing(float stripHeight)
{
    // Asks for ticks at least 40 pixels apart: a height of 400 gives 0.1. Before the first layout
    // a height of 0 gives +∞, which the clamp brings to 1; NaN would pass through the clamp and is
    // tested first.
    const double spacing = 40.0 / double(stripHeight);
    return std::isnan(spacing) ? 1.0 : std::clamp(spacing, 0.0, 1.0);
}

EqualizerMeterColumn::EqualizerMeterColumn(const Channel& left, const Channel& right, const std::vector<Knob>& knobs,
                                           uint32_t activeColor)
{
    // The mapper of the meter parameters below uses the same two limits; if they differed, the
    // bars would no longer match the scale.
    meterAxis_ = std::make_shared<LinearAxis>(minimumDb, maximumDb);
    meterAxis_->setZoomLimits(0, 20);
    meterAxis_->setDefaultRange(minimumDb, maximumDb);
    meterAxis_->resetToDefault();
    auto axisFormatter = std::make_shared<DefaultAxisFormatter>();
    axisFormatter->setShowPlusSign(true);
    meterAxis_->setFormatter(axisFormatter);
    // Connected once the range is in place, so setting it up does not run the handler.
    meterAxis_->onChanged().connect(tracker(), [this] { onMeterAxisChanged(); });

    // Right-aligned in the strip its graph leaves free, 14 below the top, 15 above the bottom.
    setMarginsVertical(14, 15);
    setMarginRight(0);
    setFixedWidth(width);
    setSpacing(5);

    auto meterRow = std::make_shared<UIComponent>();
    meterRow->setMarginLeft(5);
    meterRow->setMarginsVertical(0, 5);

    // Shared by the four meter parameters.
    auto mapper = std::make_shared<LinearMapper<float>>(minimumDb, maximumDb);
    auto formatter = std::make_shared<RawFormatter<float>>(false, 3, L"");
    const Channel* channels[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
        auto meter = std::make_shared<TipletLevelMeter>();
        meter->setMarginsVertical(0, 0);
        // A gap of 4 between the two bars.
        if (c == 1)
            meter->setMarginLeft(4);
        meter->setOrientation(TipletLevelMeter::BottomToTop);
        meter->setFixedWidth(2);
        meter->setReferenceLevel(0);
        meter->setStyle<styles::PanelBackgroundColor>(0u);
        meter->setStyle<styles::ForegroundColor>(activeColor);
        // The mean square drives the main bar and the peak the secondary reading, both through the
        // same mapper.
        levels_[c] = makeMeterParameter(channels[c]->meanSquare, meanSquareToDb, mapper, formatter);
        meter->setParameter(levels_[c]);
        peaks_[c] = makeMeterParameter(channels[c]->peak, peakToDb, mapper, formatter);
        meter->setSecondaryParameter(peaks_[c]);
        meters_[c] = meter;
        meterRow->addChild(meter);
    }

    meterScale_ = std::make_shared<AxisLabels>();
    meterScale_->setBackgroundColor(0);
    meterScale_->setVertical(true);
    // The same vertical margins as the meters, so that a tick sits at the height the bars reach
    // for that level.
    meterScale_->setMarginsVertical(0, 0);
    meterScale_->setMarginLeft(8);
    meterScale_->setFixedWidth(25);
    meterScale_->setStyles(textStyles::small);
    meterScale_->setLabelHorizontalAlignment(Start);
    meterScale_->setPaddingLeft(3);
    // The strip takes its height in its parent's layout, after this column's pass.
    meterScale_->onResized().connect(tracker(), [this] { invalidate(&axisVersion_); });
    meterRow->addChild(meterScale_);
    addChild(meterRow);

    for (const Knob& k : knobs) {
        auto knob = std::make_shared<TipletKnob>();
        knob->setParameter(k.parameter);
        // A margin of 0 means the knob keeps the margin it already has.
        if (k.marginLeft != 0)
            knob->setMarginLeft(k.marginLeft);
        knob->setOrigin(k.arcOrigin);
        knob->setSizeVariant(k.sizeVariant);
        knobs_.push_back(knob);
        addChild(knob);
    }
}

EqualizerMeterColumn::~EqualizerMeterColumn() = default;

void EqualizerMeterColumn::onMeterAxisChanged()
{
    ++axisVersion_;
    // The address of axisVersion_ serves as the flag's key, so commitProperties has to test for
    // the same address.
    invalidate(&axisVersion_);
}

void EqualizerMeterColumn::refreshScale()
{
    meterScale_->setTicks(meterAxis_->ticks(tickSpacing(meterScale_->size().height)));
}

void EqualizerMeterColumn::commitProperties(const DirtyFlags& flags)
{
    // The base class handles the flags first, so the ticks are worked out after its part of the
    // pass.
    ListContainer::commitProperties(flags);
    // A layout pass can change the height of the scale, and with it how many ticks fit, even when
    // the axis has not moved.
    if (flags.contains(DirtyFlags::layout) || flags.contains(&axisVersion_))
        refreshScale();
}

} // namespace corvid
