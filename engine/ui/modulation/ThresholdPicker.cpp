/*
 * Puts a decibel view over each bound linear parameter and lets the meter, the drag and the value
 * overlay work on the view. A press or a drag writes to the threshold's view; user edits of that
 * view are converted back and set on the threshold, and the threshold's own change then calls
 * synchronise(), which moves the reference level and the arrow heads. Painting and pressing share
 * one geometry: the scale runs from 3 points above the bottom edge up to 20 points below the top,
 * so a picker must be higher than 23 points to be usable.
 */
#include "engine/ui/modulation/ThresholdPicker.h"

#include "engine/core/NumberText.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/ui/modules/TipletControlSupport.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/Label.h"

#include <cmath>

namespace corvid {

namespace {

// Formats a value that is already in decibels.
class RawDbFormatter : public ParameterFormatter<float>
{
public:
    std::wstring format(float x) const override
    {
        // Minus infinity, the decibel value of amplitude 0, fails this comparison, and so does
        // NaN; both take the text below.
        if (x >= -1000.0f)
            return formatNumber(false, 2, L"dB", x);
        return std::wstring(1, kMinusSign) + L"Inf dB";
    }
    float parse(const std::wstring& text) const override { return parseNumber<float>(text); }
};

// Amplitude 1 gives 0 dB, 0.1 gives -20 dB, and 0 gives minus infinity.
float thresholdPickerToDb(float linear) { return 20.0f * std::log10(linear); }
// The factor is log2(10) / 20, which makes this 10^(db / 20): -20 dB becomes exp2(-3.321928),
// about 0.1.
float thresholdPickerFromDb(float db) { return std::exp2(db * 0.1660964f); }

// The linear mapper puts -50 dB at position 0 and 0 dB at position 1, so -25 dB sits at 0.5. Level
// and threshold share this scale and differ in their formatter.
std::shared_ptr<TransformingParameter<float>> makeThresholdPickerDisplay(const ParameterBase& source,
                                                                         std::shared_ptr<ParameterFormatter<float>> f)
{
    auto display = std::make_shared<TransformingParameter<float>>();
    display->setup(source.name.str(), ThresholdPicker::minimumDb,
                   std::make_shared<LinearMapper<float>>(ThresholdPicker::minimumDb, ThresholdPicker::maximumDb),
                   std::move(f), false, L"", false, 0, 0, true);
    return display;
}

} // namespace

// ---- ThresholdPickerHandle ----

ThresholdPickerHandle::~ThresholdPickerHandle() = default;

void ThresholdPickerHandle::setValue(float next)
{
    if (next == value)
        return;
    value = next;
    redraw();
}

void ThresholdPickerHandle::paint(Canvas& canvas)
{
    const float w = size().width;
    const float h = size().height;
    const float a = w / 2;
    // Value 0 lies 3 points above the bottom edge and value 1 lies 20 points below the top: at h =
    // 123 that is y = 120 and y = 20, with 0.5 at y = 70. onPickerMouseDown() inverts this
    // formula, so the two must change together.
    const float y = (h - 3) + value * (23 - h);
    Path path;
    // The tips end 4 points from the centre line, 1 point inside the edges of the 10-point meter.
    path.moveTo(a - 8, y - 3.5f).lineTo(a - 4, y).lineTo(a - 8, y + 3.5f).close();
    path.moveTo(a + 8, y - 3.5f).lineTo(a + 4, y).lineTo(a + 8, y + 3.5f).close();
    Paint paint;
    paint.setAntiAlias(true);
    paint.setColor(getStyle<styles::TextColor>());
    canvas.drawPath(path, paint);
}

// ---- ThresholdPicker ----

void ThresholdPicker::DragHandler::onDragStarted()
{
    // The flag stays false until commitProperties() has seen a height above unusableHeight, so
    // before the first layout a drag does nothing.
    if (areaUsable)
        ParameterDragHandler::onDragStarted();
}

void ThresholdPicker::DragHandler::onDragged(MouseEvent& event)
{
    if (areaUsable)
        ParameterDragHandler::onDragged(event);
}

ThresholdPicker::ThresholdPicker()
{
    label_ = std::make_shared<Label>();
    label_->setMarginsHorizontal(0, 0);
    label_->setTextAlignment(Label::Center);
    addChild(label_);

    meter_ = std::make_shared<TipletLevelMeter>();
    meter_->setMarginsVertical(17, 0);
    meter_->setFixedWidth(10);
    meter_->setHorizontalAlignment(Center);
    meter_->setOrientation(TipletLevelMeter::BottomToTop);
    meter_->setMouseEnabled(false);
    addChild(meter_);

    handle_ = std::make_shared<ThresholdPickerHandle>();
    handle_->setMargins(0);
    handle_->setMouseEnabled(false);
    addChild(handle_);

    setMouseChildren(false);
    auto self = tracker();
    dragHandler.attach(self);
    // After the drag handler, so the jump to the pressed level is inside the gesture the press
    // opens (one host gesture for press and drag); the drag then continues from the new value.
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(self, [this](MouseEvent& e) { onPickerMouseDown(e); });
    dragHandler.setDoubleClickResets(false);
    dragHandler.setClampDragValue(false);
    contextHandler.attach(self);
    valueOverlay.attach(self);
    synchronise();
}

ThresholdPicker::~ThresholdPicker()
{
    // Handlers first: ending a running drag closes its gesture.
    contextHandler.detach();
    dragHandler.detach();
    // The end of the gesture reaches the threshold over connections tracked by this token, so it
    // may go only after the drag handler is detached.
    thresholdToken_.reset();
}

void ThresholdPicker::setVuParameter(const std::shared_ptr<Parameter<float, false>>& vu)
{
    // Stays empty when vu is null; the meter is then handed the empty pointer.
    std::shared_ptr<TransformingParameter<float>> display;
    if (vu) {
        display = makeThresholdPickerDisplay(*vu, std::make_shared<RawFormatter<float>>(false, 3, L""));
        display->bindSource(vu, thresholdPickerToDb);
    }
    vuParameter = vu;
    levelDisplay_ = display;
    meter_->setParameter(display);
    synchronise();
}

void ThresholdPicker::disconnectThreshold()
{
    // The connections to the previous threshold and its display are tracked by the token.
    thresholdToken_.reset();
}

void ThresholdPicker::setThresholdParameter(const std::shared_ptr<Parameter<float, false>>& threshold)
{
    // Goes first because the lambdas of the old connections hold a bare pointer to the old
    // threshold.
    disconnectThreshold();
    thresholdParameter = threshold;
    // The label falls back to the threshold's name, so a new threshold must trigger a label update
    // in commitProperties() even when the text stays the same.
    invalidate(&thresholdParameter);

    std::shared_ptr<TransformingParameter<float>> display;
    if (threshold) {
        thresholdToken_ = std::make_shared<int>(0);
        display = makeThresholdPickerDisplay(*threshold, std::make_shared<RawDbFormatter>());
        // Binding only reads: a threshold outside the scale keeps its value.
        display->bindSource(threshold, thresholdPickerToDb);
        // Edits of the display go back as editor edits of the threshold, inside its own
        // gesture, so hosts and the undo history see the threshold change, never the view.
        Parameter<float, false>* target = threshold.get();
        // Connected after the binding and for user edits alone, so a change that comes from the
        // threshold is not echoed back to it. Setting the view to -20 dB sets the threshold to
        // about 0.1.
        display->onValueChanged.connect(
            thresholdToken_,
            [target](ParameterBase& view, ParameterRawData, ParameterRawData) {
                target->setRawValue(thresholdPickerFromDb(static_cast<Parameter<float, false>&>(view).value),
                                    ParameterSource::user);
            },
            ParameterSource::user);
        display->onGestureBegin.connect(thresholdToken_, [target](ParameterBase&) { target->beginGesture(); });
        display->onGestureEnd.connect(thresholdToken_, [target](ParameterBase&) { target->endGesture(); });
        threshold->onValueChanged.connect(thresholdToken_, [this] { synchronise(); });
    }
    thresholdDisplay_ = display;
    // Keeps the lambdas' bare target pointer valid while the token holds their connections.
    followed_ = threshold;
    // The context menu works on the threshold itself, while the overlay and the drag get the
    // decibel view.
    contextHandler.setParameter(threshold, nullptr);
    valueOverlay.setParameter(display);
    dragHandler.setParameter(display);
    // Has to come last, since synchronise() reads the parameter that the drag handler was just
    // given.
    synchronise();
}

// Works from the drag handler's parameter, the decibel view: the meter takes its value in dB, the
// arrow heads its position from 0 to 1. The type check makes the static cast below valid. With
// nothing bound the reference level is 1, above the 0 dB top of the scale, and the arrow heads go
// to the bottom.
void ThresholdPicker::synchronise()
{
    const auto& held = dragHandler.getParameter();
    if (held && held->getValueType() == typeid(float)) {
        meter_->setReferenceLevel(static_cast<const detail::ParameterImpl<float>&>(*held).value);
        handle_->setValue(held->getNormalised());
    } else {
        meter_->setReferenceLevel(1.0f);
        handle_->setValue(0.0f);
    }
}

void ThresholdPicker::onPickerMouseDown(MouseEvent& event)
{
    if (event.button() != 0 || !thresholdDisplay_)
        return;
    const float h = size().height;
    // Too small to hold the scale: no height maps to a threshold.
    if (!(h > unusableHeight))
        return;
    const float y = windowToLocal(event.position()).y;
    // At h = 123 a press at y = 70 gives 50 / 100 = 0.5, which is -25 dB. A press in the label
    // area gives more than 1, one in the lowest 3 points less than 0.
    thresholdDisplay_->setNormalised((h - 3 - y) / (h - 23), ParameterSource::user);
    // The drag handler saw the press first, so its accumulated position is replaced by that of the
    // new level.
    dragHandler.dragValue = thresholdDisplay_->getNormalised();
}

void ThresholdPicker::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    const bool boundsDirty = flags.contains(DirtyFlags::bounds);
    const float w = size().width;
    const float h = size().height;
    if (boundsDirty) {
        dragHandler.areaUsable = h > unusableHeight;
        // The step is negative because y grows downwards and dragging up must raise the value. A
        // usable height exceeds 23, so the divisor stays above 4; otherwise the step is 0.
        dragHandler.setPixelSteps(0, dragHandler.areaUsable ? -1.0f / (h - 19) : 0.0f);
    }
    if (flags.contains(&text) || flags.contains(&thresholdParameter))
        setLabelTextWhenChanged(*label_, text.empty() && thresholdParameter ? thresholdParameter->name.str() : text);
    if (flags.contains(&enabled))
        applyEnabledLook(*this, enabled);
    // The overlay hangs on the point where the scale begins: horizontally centred, 3 points above
    // the bottom edge.
    if (boundsDirty)
        valueOverlay.setAnchor(w / 2, h - 3);
}

} // namespace corvid
