/*
 * Edits the amount of one modulation slot through a small dial, or stands as a placeholder with a
 * plus when it has no slot. Binding remembers the slot together with its source and target, then
 * hands the amount to the drag handler and the value bubble. Signals from the slot and the globals
 * make the knob recheck that memory; once it no longer matches, the knob drops the slot and keeps
 * a detached copy of the last amount. So there are three states, bound, placeholder and let go,
 * and presses, updates and painting depend on which one holds.
 */
#include "engine/ui/modulation/ModulationKnob.h"

#include "engine/core/NumberText.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/ProxyParameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modules/ParameterValueOverlay.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <cmath>

namespace corvid {

// ---- HeldModulation ----

HeldModulation::HeldModulation(std::shared_ptr<ModulationEditorModel> modulation) : slot(std::move(modulation))
{
    // The ids are copied because the slot's own may change later; comparing the two is how a
    // reused slot is noticed.
    if (slot) {
        source = slot->source.value;
        target = slot->target.value;
    }
}

// Returns the slot only while it still holds the remembered modulation: the globals must have this
// same object at its index, the index must lie below the active count, and both ends must be
// unchanged. With 3 active modulations, index 3 is already out.
std::shared_ptr<ModulationEditorModel> HeldModulation::current() const
{
    if (!slot)
        return {};
    const auto model = slot->getEditorModel();
    GlobalsEditorModel* globals = model ? model->getGlobals() : nullptr;
    if (!globals || globals->getSlot(slot->getIndex()) != slot.get())
        return {};
    const int active = std::clamp<int32_t>(globals->activeModulations.value, 0, GlobalsEditorModel::slotCount);
    if (slot->getIndex() >= active || !(slot->source.value == source) || !(slot->target.value == target))
        return {};
    return slot;
}

// Unlike current, this also looks the modulation up by its two ends when the slot no longer holds
// it. An end without an owner identifies nothing, so no search is made then.
std::shared_ptr<ModulationEditorModel> HeldModulation::find() const
{
    if (auto same = current())
        return same;
    const auto model = slot ? slot->getEditorModel() : nullptr;
    if (!model || source.owner == ModulationOwner::none || target.owner == ModulationOwner::none)
        return {};
    return model->findModulation(source, target);
}

namespace {

// The amount of the knob's modulation as text: the other end's name, then the amount.
// Falls back to the amount alone once the slot no longer holds that modulation.
class ModulationKnobAmountFormatter final : public PercentFormatter<float>
{
public:
    ModulationKnobAmountFormatter(HeldModulation held, int32_t mode) : held(std::move(held)), mode(mode) {}

    std::wstring format(float x) const override
    {
        // The amount is a fraction, so 0.25 is passed on as 25. This bare text is also the result
        // when the slot has changed hands or the mode is neither popup.
        const std::wstring value = formatNumber(false, 0, L"%", x * 100.0f);
        const auto modulation = held.current();
        const auto model = modulation ? modulation->getEditorModel() : nullptr;
        if (!model)
            return value;
        if (mode == ModulationKnob::inTargetPopup)
            return model->getModulationSourceName(held.source) + L" | " + value;
        if (mode == ModulationKnob::inSourcePopup)
            return model->getModulationTargetName(held.target) + L" | " + value;
        return value;
    }

    // Text is read as a percentage: 25 gives 0.25, the inverse of the scaling in format.
    float parse(const std::wstring& text) const override { return parseNumber<float>(text) * 0.01f; }

private:
    HeldModulation held;
    int32_t mode;
};

// Gives the placeholder's bubble a fixed hint whatever the value is, and reads any text as 0.
class ModulationKnobHintFormatter final : public PercentFormatter<float>
{
public:
    std::wstring format(float) const override { return L"Drag to modulate"; }
    float parse(const std::wstring&) const override { return 0; }
};

// The bubble's view of the amount, with the knob's own text.
class ModulationKnobAmountProxy final : public ParameterProxy<float>
{
public:
    void replaceFormatter(std::shared_ptr<ParameterFormatter<float>> replacement)
    {
        storeValue([&] { formatter = std::move(replacement); });
    }
};

constexpr float modulationKnobSize = 13.0f;

} // namespace

// Disabling both stops mouse input and draws the control through a layer with a colour filter and
// alpha 144 of 255, about 56 percent. Enabling removes the layer again.
void applyModulationEnabledLook(UIComponent& control, bool enabled)
{
    control.setMouseEnabled(enabled);
    if (enabled) {
        control.clearLayerPaint();
        return;
    }
    Paint layer;
    layer.setColorFilter(control.getStyle<styles::DisabledColorMatrix>());
    layer.setAlpha(144);
    control.setLayerPaint(layer);
}

// ---- ModulationKnob ----

ModulationKnob::ModulationKnob()
{
    setFixedSize(modulationKnobSize, modulationKnobSize);
    // The idle placeholder is drawn larger than its box.
    setRenderMargin(15);
    setStyle<styles::MetaModeFilter<ModulationMetaModePayload>>(true);
    auto self = tracker();
    // Before the drag handler: a placeholder's press may start the amount drag itself.
    mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect(token, [this](MouseEvent& e) {
        // Only button 0 is passed on here; right clicks reach the same method through the context
        // handler below.
        if (e.button() == 0)
            pressed(e);
    });
    mouseEventSlot(MouseEvent::Enter, EventPhase::Bubble).connect(token, [this](MouseEvent&) { hoverChanged(true); });
    mouseEventSlot(MouseEvent::Leave, EventPhase::Bubble).connect(token, [this](MouseEvent&) { hoverChanged(false); });

    dragHandler.attach(self);
    dragHandler.lockCursor = true;
    // The knob leaves the amount alone on a reset and only reports it, so the owner has to act on
    // the event.
    dragHandler.onReset.connect(token, [this](ParameterDragHandler&) { onAmountReset.emit(*this, -1); });
    dragHandler.onDragEnd.connect(token, [this](DragHandler&, MouseEvent&) { dragEnded(); });
    // Entering and leaving start the updates that move the idle fade, whose direction depends on
    // the hovered flag.
    dragHandler.onEnter.connect(token, [this](DragHandler&, MouseEvent&) { requestUpdate(); });
    dragHandler.onLeave.connect(token, [this](DragHandler&, MouseEvent&) { requestUpdate(); });

    contextHandler.attach(self);
    contextHandler.onRightClick.connect(token, [this](ParameterContextHandler&, MouseEvent& e) { pressed(e); });

    valueOverlay.attach(self);
    valueOverlay.setAnchor(modulationKnobSize * 0.5f, modulationKnobSize + 3.0f);
    // The overlay stays on permanently and the bubble's own visibility does the showing and
    // hiding, so isBubbleShown has to test both.
    valueOverlay.setAlwaysVisible(true);
    valueOverlay.bubble()->setVisibility(Hidden);
    setModulation(nullptr, 0);
}

ModulationKnob::~ModulationKnob()
{
    // Handlers first: ending a running drag closes the amount's gesture.
    contextHandler.detach();
    dragHandler.detach();
}

// Empty for a placeholder and after the knob has let go, since neither has a slot.
std::shared_ptr<EditorModel> ModulationKnob::model() const
{
    return held.slot ? held.slot->getEditorModel() : nullptr;
}

bool ModulationKnob::isBubbleShown() const
{
    return valueOverlay.isShown() && valueOverlay.bubble()->isVisible();
}

// Binds the knob to a slot, or makes it a placeholder when given null. It can be called again at
// any time; each call replaces the parameters of every handler and clears the let-go state.
void ModulationKnob::setModulation(const std::shared_ptr<ModulationEditorModel>& modulation, int32_t newMode)
{
    held = HeldModulation(modulation);
    mode = newMode;
    letGo = false;
    // The slot signals are connected with this token, so a new one leaves the connections to the
    // former slot behind.
    slotToken = std::make_shared<int>(0);
    if (modulation) {
        if (const auto m = model())
            if (GlobalsEditorModel* globals = m->getGlobals())
                globals->modulationConfigurationVersion.onValueChanged.connect(slotToken, [this] { letGoIfRemoved(); });
        // Removal clears the slot's source first, while its amount is still this modulation's.
        modulation->source.onValueChanged.connect(slotToken, [this] { letGoIfRemoved(); });
        modulation->target.onValueChanged.connect(slotToken, [this] { letGoIfRemoved(); });
        auto proxy = std::make_shared<ModulationKnobAmountProxy>();
        // The pointer refers to the amount inside the slot but shares ownership of the whole slot,
        // which therefore lives as long as the proxy's target is held.
        proxy->setTarget(std::shared_ptr<Parameter<float, false>>(modulation, &modulation->amount));
        proxy->replaceFormatter(std::make_shared<ModulationKnobAmountFormatter>(held, mode));
        displayParameter = proxy;
        valueOverlay.setParameter(proxy);
        // Dragging and painting use the slot's real amount; only the bubble goes through the
        // proxy, which lets it have its own formatter.
        amountParameter = std::shared_ptr<ParameterBase>(modulation, &modulation->amount);
        targetParameter.reset();
        if (mode == inTargetPopup) {
            if (const auto m = model()) {
                ModulationTargetId id = held.target;
                // The index is judged as a signed 16-bit number, so one with its top bit set
                // counts as negative and is exchanged for the display target before the lookup.
                if (static_cast<int16_t>(id.index) < 0)
                    id = m->getDisplayTarget(id);
                targetParameter = m->getModulationTarget(id);
            }
        }
        contextHandler.setParameter(targetParameter, modulation);
        dragHandler.setParameter(amountParameter);
        // When the knob is rebound under the pointer or during a drag, the bubble appears at once
        // instead of waiting for another Enter event.
        if (dragHandler.hovered || dragHandler.dragging)
            showBubble(true);
        idleFade = 0;
    } else {
        // Without an amount, paint takes the value as 0 and nothing can be dragged. The dummy
        // parameter exists to give the bubble its hint text.
        amountParameter.reset();
        targetParameter.reset();
        auto dummy = std::make_shared<Parameter<float, false>>();
        dummy->setup(L"Dummy", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f),
                     std::make_shared<ModulationKnobHintFormatter>(), false, L"Dummy", false, 0, 0, false);
        displayParameter = dummy;
        valueOverlay.setParameter(dummy);
        contextHandler.setParameter(nullptr, nullptr);
        dragHandler.setParameter(nullptr);
    }
    // The address of the held modulation serves as the key that commitProperties looks for to
    // apply the enabled look again.
    invalidate(&held);
    redraw();
    requestUpdate();
}

// Runs on each signal that may mean the slot has changed, and does nothing while the slot still
// holds the remembered modulation. Otherwise it detaches all handlers and leaves a display that no
// longer touches the slot.
void ModulationKnob::letGoIfRemoved()
{
    if (!held.slot || held.current())
        return;
    // The slot now belongs to another modulation or to none: stop editing it and show the
    // last amount as plain text until the owner rebuilds.
    slotToken = std::make_shared<int>(0);
    // Read while the slot is still held, because the handlers are unbound and the slot is dropped
    // below.
    const float lastAmount = held.slot->amount.value;
    if (dragHandler.dragging)
        dragHandler.attach(tracker()); // cancels the drag, closing its gesture
    dragHandler.setParameter(nullptr);
    contextHandler.setParameter(nullptr, nullptr);
    auto plain = std::make_shared<Parameter<float, false>>();
    // The empty held modulation makes this formatter return the bare amount, without a name of the
    // other end.
    plain->setup(L"Amount", lastAmount, std::make_shared<LinearMapper<float>>(-1.0f, 1.0f),
                 std::make_shared<ModulationKnobAmountFormatter>(HeldModulation(), 0), false, L"", false, 0, 0, false);
    plain->setRawValue(lastAmount, ParameterSource::user);
    displayParameter = plain;
    valueOverlay.setParameter(plain);
    // Paint reads this parameter, so the dial keeps showing the last amount.
    amountParameter = plain;
    targetParameter.reset();
    held = HeldModulation();
    // Tells this state from a placeholder, which has no slot either: presses are ignored and the
    // plus does not fade in.
    letGo = true;
    invalidate(&held);
    redraw();
}

void ModulationKnob::pressed(MouseEvent& event)
{
    if (held.slot || letGo)
        return; // the drag and context handlers do the work
    onPlaceholderPressed.emit(*this, event, -1);
}

// Picks the end of the modulation that the popup is not about: the source in a target popup, the
// target in a source popup. The other id stays blank, and both do without a slot or in another
// mode.
void ModulationKnob::highlightIds(ModulationSourceId& source, ModulationTargetId& target) const
{
    source = {};
    target = {};
    if (!held.slot)
        return;
    if (mode == inTargetPopup)
        source = held.source;
    else if (mode == inSourcePopup)
        target = held.target;
}

// Entering writes both ids, so the blank one also clears an older highlight. Leaving clears a
// highlight only if it is still this knob's, and not during a drag, when dragEnded takes over that
// work.
void ModulationKnob::hoverChanged(bool entered)
{
    if (const auto m = held.current() ? model() : nullptr) {
        GlobalsEditorModel* globals = m->getGlobals();
        ModulationSourceId source;
        ModulationTargetId target;
        highlightIds(source, target);
        if (globals && entered) {
            if (!(globals->highlightedSource.value == source))
                globals->highlightedSource.setRawValue(source, ParameterSource::user);
            if (!(globals->highlightedTarget.value == target))
                globals->highlightedTarget.setRawValue(target, ParameterSource::user);
        } else if (globals && !dragHandler.dragging) {
            if (globals->highlightedSource.value == source)
                globals->highlightedSource.setRawValue({}, ParameterSource::user);
            if (globals->highlightedTarget.value == target)
                globals->highlightedTarget.setRawValue({}, ParameterSource::user);
        }
    }
    showBubble(entered || dragHandler.dragging);
}

void ModulationKnob::dragEnded()
{
    auto u = ui();
    auto hovered = u ? u->hovered() : nullptr;
    // With the pointer still over the knob, the bubble and highlight stay until the Leave event.
    // Otherwise the clearing that hoverChanged skipped during the drag happens below.
    if (hovered && hovered->isDescendantOf(this, true)) {
        showBubble(true);
        return;
    }
    if (const auto m = model()) {
        if (GlobalsEditorModel* globals = m->getGlobals()) {
            ModulationSourceId source;
            ModulationTargetId target;
            highlightIds(source, target);
            if (globals->highlightedSource.value == source)
                globals->highlightedSource.setRawValue({}, ParameterSource::user);
            if (globals->highlightedTarget.value == target)
                globals->highlightedTarget.setRawValue({}, ParameterSource::user);
        }
    }
    showBubble(false);
}

void ModulationKnob::showBubble(bool on)
{
    valueOverlay.bubble()->setVisibility(on ? Visible : Hidden);
}

void ModulationKnob::update()
{
    UIComponent::update();
    if (held.slot || letGo) {
        idleFade = 0;
        redraw();
        return;
    }
    // The fade moves by a fixed 0.2 for each update, not by time, so a full change takes about
    // five updates. It falls towards the dial look while hovered and rises towards the plus
    // otherwise.
    idleFade += dragHandler.hovered ? -0.2f : 0.2f;
    // Tested before the clamp so that the updates stop at either end: an idle knob at 1 goes to
    // 1.2, asks for nothing more and is clamped back to 1.
    if (idleFade > 0.0f && idleFade < 1.0f)
        requestUpdate();
    idleFade = std::clamp(idleFade, 0.0f, 1.0f);
    redraw();
}

void ModulationKnob::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(&typeid(styles::ActiveColor)))
        repaint();
    if (flags.contains(&held) || flags.contains(&enabled) || flags.contains(&typeid(styles::DisabledColorMatrix))) {
        applyModulationEnabledLook(*this, enabled);
    }
}

void ModulationKnob::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    const float f = idleFade;
    float a = 0;
    // Maps the normalised 0 to 1 onto -1 to 1, so 0.5 is no modulation and 0.75 is half a turn.
    if (amountParameter)
        a = 2.0f * amountParameter->getNormalised() - 1.0f;
    // The radius grows from 5.5 units at fade 0 to 8.25 at fade 1, which is beyond the 6.5 units
    // from the centre to the edge of the box.
    const float s = 0.5f + 0.25f * f;
    const float r = 11.0f * s;
    const float cx = size().width * 0.5f;
    const float cy = size().height * 0.5f;
    const Rect oval{cx - r, cy - r, cx + r, cy + r};
    // Everything below lies within the ring, whose pen reaches 0.55 units outside it: a repaint
    // that misses it (a neighbour's, within the knob's wide render margin) draws none of it.
    if (const auto inverse = canvas.getTotalMatrix().inverted()) {
        // The clip is taken back into the knob's own units for the comparison. If the matrix has
        // no inverse, the test is skipped and everything is drawn.
        const Rect shown = inverse->mapRect(Rect::make(canvas.getDeviceClipBounds()));
        if (!oval.inset(-2, -2).intersects(shown))
            return;
    }
    const uint32_t active = getStyle<styles::ActiveColor>();

    Paint background(themePalette().modulation_background);
    background.setAntiAlias(true);
    background.setAlpha(static_cast<uint8_t>(std::trunc(140.0f - 45.0f * f)));
    canvas.drawCircle(cx, cy, r, background);

    Paint ring(active);
    ring.setAntiAlias(true);
    ring.setStyle(Paint::Style::Stroke);
    ring.setStrokeWidth(1.1f);
    if (f > 0) {
        Path dashes;
        // Twelve dashes, each centred on a multiple of 30 degrees, shrink as the fade rises: at 1
        // a dash spans 16.98 degrees with a gap of 13.02. At 0 they would meet, hence the plain
        // circle in the other branch.
        for (int k = 0; k < 12; ++k)
            dashes.addArc(oval, 30.0f * float(k) - 15.0f + 6.51f * f, 30.0f - 13.02f * f);
        canvas.drawPath(dashes, ring);
    } else {
        canvas.drawCircle(cx, cy, r, ring);
    }

    if (f < 1) {
        Paint pie(active);
        pie.setAntiAlias(true);
        pie.setAlpha(static_cast<uint8_t>(std::trunc(255.0f - 255.0f * f)));
        // A fixed wedge of 20 degrees centred at the top marks the zero point, so it is visible
        // even with an amount of 0.
        canvas.drawArc(oval, -100.0f, 20.0f, true, pie);
        // The pie starts at the top and its sign gives the direction: 0.25 sweeps 90 degrees one
        // way, -0.25 the same angle the other way.
        if (a != 0)
            canvas.drawArc(oval, -90.0f, a * 360.0f, true, pie);
    }

    if (f > 0) {
        Paint plus(active);
        plus.setAntiAlias(true);
        plus.setStyle(Paint::Style::Stroke);
        plus.setStrokeWidth(1.5f);
        plus.setAlpha(static_cast<uint8_t>(std::trunc(255.0f * f)));
        // At full fade this is 4.125 units, the same arm length as the plus of AddOverlay.
        const float half = 5.5f * s;
        canvas.drawLine(cx - half, cy, cx + half, cy, plus);
        canvas.drawLine(cx, cy - half, cx, cy + half, plus);
    }
}

} // namespace corvid
