/*
 * Works in two layers. The free functions put decibel views over linear parameters and carry user
 * edits of a view back to its source; the meter itself deals with the parameters it is handed,
 * usually such views. Its setters connect their changes to refresh(), which turns values into
 * pixel rows, and paint() draws from the stored rows alone. The threshold's mapper is the scale
 * for the zero and attenuation rows, so neither exists without it. A drag edits the bound
 * threshold, and the resulting change notice moves the line by the same route.
 */
#include "engine/ui/modules/CompressorLevelMeter.h"

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/ui/toolkit/DirtyFlags.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

float decibelViewOfLinear(float linear) { return 20.0f * std::log10(linear); }

// Inverse of the function above: -6 dB gives exp2(-0.9966), about 0.501.
float linearOfDecibelView(float db) { return std::exp2(db * 0.1660964f); }

} // namespace

// Without a source the view is still set up, with an empty name, and follows nothing;
// makeOnDecibels() can therefore pass on a parameter that is null.
std::shared_ptr<TransformingParameter<float>> makeDecibelView(const std::shared_ptr<Parameter<float, false>>& source,
                                                              std::shared_ptr<ParameterMapper<float>> mapper,
                                                              std::shared_ptr<ParameterFormatter<float>> formatter)
{
    auto view = std::make_shared<TransformingParameter<float>>();
    view->setup(source ? source->name.str() : std::wstring(), 0.0f, std::move(mapper), std::move(formatter), false,
                L"", false, 0, 0, true);
    if (source)
        view->bindSource(source, decibelViewOfLinear);
    return view;
}

void writeDecibelViewBack(const std::shared_ptr<TransformingParameter<float>>& view,
                          const std::shared_ptr<Parameter<float, false>>& target)
{
    if (!view || !target)
        return;
    // The connections live as long as the view; the view's own recomputations carry the
    // derived source and are not written back.
    std::weak_ptr<Parameter<float, false>> weakTarget = target;
    view->onValueChanged.connect(
        [weakTarget](ParameterBase& changed, ParameterRawData, ParameterRawData) {
            // The weak pointer keeps these callbacks from holding the target alive; once it is
            // gone, edits of the view go nowhere.
            if (const auto t = weakTarget.lock())
                t->setRawValue(linearOfDecibelView(static_cast<Parameter<float, false>&>(changed).value),
                               ParameterSource::user);
        },
        ParameterSource::user);
    view->onGestureBegin.connect([weakTarget](ParameterBase&) {
        if (const auto t = weakTarget.lock())
            t->beginGesture();
    });
    view->onGestureEnd.connect([weakTarget](ParameterBase&) {
        if (const auto t = weakTarget.lock())
            t->endGesture();
    });
}

std::shared_ptr<UIComponent> makeMeterColumn(const std::shared_ptr<TipletLevelMeter>& meter, const std::wstring& help,
                                             std::initializer_list<MeterScaleMark> marks)
{
    auto column = std::make_shared<UIComponent>();
    column->setStyles(textStyles::small);
    if (!help.empty())
        column->setStyle<styles::DocTag>(help);
    column->setClipChildren(true);
    // A null meter leaves a column with the labels alone.
    if (meter) {
        meter->setMarginsVertical(0, 0);
        meter->setFixedWidth(10);
        meter->setOrientation(TipletLevelMeter::BottomToTop);
        column->addChild(meter);
    }
    for (const MeterScaleMark& mark : marks) {
        auto label = std::make_shared<Label>();
        label->setText(mark.text);
        label->setMarginsLeftTop(12, mark.top);
        column->addChild(label);
    }
    return column;
}

std::shared_ptr<CompressorLevelMeter> CompressorLevelMeter::makeOnDecibels(
    float minimumDb, float maximumDb, const std::shared_ptr<Parameter<float, false>>& level,
    const std::shared_ptr<Parameter<float, false>>& peak, const std::shared_ptr<Parameter<float, false>>& threshold,
    const std::shared_ptr<Parameter<float, false>>& attenuation)
{
    // One scale and one formatter for the four views.
    auto scale = std::make_shared<LinearMapper<float>>(minimumDb, maximumDb);
    auto numbers = std::make_shared<RawFormatter<float>>(false, 3, L"");
    auto levelView = makeDecibelView(level, scale, numbers);
    auto peakView = makeDecibelView(peak, scale, numbers);
    auto thresholdView = makeDecibelView(threshold, scale, numbers);
    auto attenuationView = makeDecibelView(attenuation, scale, numbers);
    // Only the threshold is written back; level, peak and attenuation are shown but not edited
    // through their views. The mapper shared by the views matters too, because refresh() places
    // the attenuation with the threshold's mapper.
    writeDecibelViewBack(thresholdView, threshold);

    auto meter = std::make_shared<CompressorLevelMeter>();
    meter->setParameter(levelView);
    meter->setSecondaryParameter(peakView);
    meter->setThresholdParameter(thresholdView);
    meter->setAttenuationParameter(attenuationView);
    return meter;
}

CompressorLevelMeter::CompressorLevelMeter()
{
    dragHandler.attach(tracker());
    // The accumulated drag may run past the ends; the value sent stays within 0..1.
    dragHandler.setClampDragValue(false);
    setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::ResizeUpDown));
}

CompressorLevelMeter::~CompressorLevelMeter()
{
    // Ending a running drag closes its gesture while the parameters are still here.
    dragHandler.detach();
    if (thresholdParameter_)
        thresholdParameter_->onValueChanged.disconnect(this, &CompressorLevelMeter::refresh);
    if (attenuationParameter_)
        attenuationParameter_->onValueChanged.disconnect(this, &CompressorLevelMeter::refresh);
}

void CompressorLevelMeter::setThresholdParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    // Disconnecting first also keeps a second call with the same parameter from leaving two
    // connections.
    if (thresholdParameter_)
        thresholdParameter_->onValueChanged.disconnect(this, &CompressorLevelMeter::refresh);
    thresholdParameter_ = parameter;
    // Drags edit the same parameter the line shows, so the line follows a drag through the
    // connection made below.
    dragHandler.setParameter(parameter);
    // refresh() is virtual, so a call through this member pointer reaches the override of a
    // derived meter. GateLevelMeter relies on that: its closing row depends on the threshold as
    // well.
    if (thresholdParameter_)
        thresholdParameter_->onValueChanged.then(tracker(), this, &CompressorLevelMeter::refresh);
    // Needed after unbinding too: this is what sets the rows back to -1.
    refresh();
}

void CompressorLevelMeter::setAttenuationParameter(const std::shared_ptr<Parameter<float, false>>& parameter)
{
    if (attenuationParameter_)
        attenuationParameter_->onValueChanged.disconnect(this, &CompressorLevelMeter::refresh);
    attenuationParameter_ = parameter;
    if (attenuationParameter_)
        attenuationParameter_->onValueChanged.then(tracker(), this, &CompressorLevelMeter::refresh);
    refresh();
}

int32_t CompressorLevelMeter::rowOf(double normalised) const
{
    // Not finite (a mapper fed NaN) shows at the bottom; far values are held where the
    // int arithmetic of the row rectangles stays defined.
    if (!std::isfinite(normalised))
        return 0;
    constexpr double limit = 1 << 30;
    // With 240 rows, position 0.75 gives floor(180.5) = 180. Position 1 gives 240, one past the
    // last row 239, which paint() has to allow for. The clamp comes before the cast because
    // converting a double outside the range of int32_t is undefined.
    return int32_t(std::clamp(std::floor(normalised * pixelCount() + 0.5), -limit, limit));
}

void CompressorLevelMeter::updateRow(int32_t& stored, int32_t row)
{
    if (row == stored)
        return;
    stored = row;
    redraw();
}

void CompressorLevelMeter::refresh()
{
    TipletLevelMeter::refresh();
    const auto& threshold = thresholdParameter_;
    const bool scaled = threshold && threshold->mapper;
    // On a scale of -60 to 12 dB with 240 rows, 0 dB lies 60 / 72 of the way up, at row 200, and
    // an attenuation of -12 dB at row 160, so the reduction box spans rows 160 to 200. The
    // attenuation must be in the threshold's units for this to hold.
    updateRow(zeroRow_, scaled ? rowOf(threshold->mapper->toNormalised(0.0f)) : -1);
    // Shows the modulated position, so under modulation the line can stand away from the
    // parameter's own value. This row needs no mapper here and can be set while the other two are
    // -1.
    updateRow(thresholdRow_, threshold ? rowOf(threshold->getModulatedNormalised()) : -1);
    updateRow(attenuationRow_, scaled && attenuationParameter_
                                   ? rowOf(threshold->mapper->toNormalised(attenuationParameter_->value))
                                   : -1);
}

void CompressorLevelMeter::fillRows(Canvas& canvas, int32_t from, int32_t to, const Paint& paint) const
{
    const Rect r = segmentRect(from, to, false);
    if (!r.isEmpty())
        canvas.drawRect(r, paint);
}

void CompressorLevelMeter::paint(Canvas& canvas)
{
    const uint32_t active = getStyle<styles::ActiveColor>();
    Paint paint(active);
    paint.setAntiAlias(true);

    // The reduction box: two one-point edges and a faint interior.
    const Rect box = segmentRect(zeroRow_, attenuationRow_, false);
    if (!box.isEmpty()) {
        canvas.drawRect(box, paint);
        // Inset at the left and right only, so the solid fill just drawn stays visible there as
        // the two edges.
        const Rect inner = box.inset(1, 0);
        // The background has to cover the solid colour first: the same colour at alpha 32 of 255,
        // about 13 percent, would not show on top of it.
        paint.setColor(getStyle<styles::PanelBackgroundColor>());
        canvas.drawRect(inner, paint);
        paint.setColor(active);
        paint.setAlpha(32);
        canvas.drawRect(inner, paint);
    }

    // One row across the meter, kept inside it at the top of the scale.
    paint.setColor(active);
    // With 240 rows a threshold at the top of the scale has row 240; the range then starts at 239
    // and still covers the last row.
    fillRows(canvas, std::min(thresholdRow_, pixelCount() - 1), thresholdRow_ + 1, paint);

    // The base paints last, so its bar and peak lie over the box and the threshold line.
    TipletLevelMeter::paint(canvas);
}

void CompressorLevelMeter::commitProperties(const DirtyFlags& flags)
{
    TipletLevelMeter::commitProperties(flags);
    if (flags.contains(DirtyFlags::bounds)) {
        const float h = size().height;
        // Dragging up by the meter's height raises the threshold across its whole scale.
        dragHandler.setPixelSteps(0, h > 0 ? -1.0f / h : 0.0f);
    }
}

} // namespace corvid
