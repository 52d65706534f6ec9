/*
 * Builds a strip of small amount knobs for the modulations of a parameter or a source, and turns
 * clicks on them into model edits. The id setters, attachment, meta mode and changes of the
 * model's globals lead to rebuild(), which throws the children away and makes new ones from the
 * model. The global selectedSource decides whether the parameter side lists its modulations or
 * offers a single knob for the selected source. Pressing that pending knob adds a modulation, a
 * double click on a knob removes one, and the link button writes selectedSource, which comes back
 * to the popup through its own connection.
 */
#include "engine/ui/modulation/ModulationKnobsPopup.h"

#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Path.h"
#include "engine/platform/Colour.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modulation/ModulationKnob.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvid {

namespace {

// The top bit of a source or target index marks audio rate: 0x8003 has it, 0x0003 does not. An
// index with the bit set is at least 32768, so it must not be used as a position in the model's
// list of sources.
constexpr uint16_t knobsPopupAudioRateBit = 0x8000;
// These two limits stand in for ModulationSourceInfo::getMaxTargets() where maxTargetsOfSource()
// does not look a source up in the model.
constexpr int32_t knobsPopupAudioRateMaxTargets = 9;
constexpr int32_t knobsPopupForeignMaxTargets = 100;

bool knobsPopupIsAudioRate(uint16_t index) { return (index & knobsPopupAudioRateBit) != 0; }

// Selects the popup's source for assignment. Fixed 13 x 13.
class ModulationLinkButton final : public UIComponent
{
public:
    ModulationLinkButton()
    {
        setFixedSize(ModulationKnobsPopup::cellSize, ModulationKnobsPopup::cellSize);
        clickHandler.attach(tracker());
        clickHandler.onClick.connect(token, [this](UIComponent&, MouseEvent&) { onClick.emit(-1); });
        clickHandler.onHoverChanged.connect(token, [this](UIComponent&, MouseEvent&) { redraw(); });
    }
    ~ModulationLinkButton() override { clickHandler.detach(); }

    void setEnabled(bool on) { setProperty(enabled, on); }
    bool isEnabled() const { return enabled; }

    void commitProperties(const DirtyFlags& flags) override
    {
        UIComponent::commitProperties(flags);
        if (flags.contains(&typeid(styles::ActiveColor)))
            redraw();
        // The greyed look is made from the DisabledColorMatrix style, so it has to be applied
        // again when that style changes, not only when the flag does.
        if (flags.contains(&enabled) || flags.contains(&typeid(styles::DisabledColorMatrix))) {
            applyModulationEnabledLook(*this, enabled);
        }
    }

    void paint(Canvas& canvas) override
    {
        UIComponent::paint(canvas);
        const float cx = size().width * 0.5f;
        const float cy = size().height * 0.5f;
        const uint32_t active = getStyle<styles::ActiveColor>();
        const bool hovered = clickHandler.isHovered();
        // Hovering mixes a quarter of the active colour into the disc and moves the ring and plus
        // halfway to white; a factor of 0 leaves the base colours.
        Paint fill(blendColors(themePalette().modulation_background, active, hovered ? 0.25f : 0.0f));
        fill.setAntiAlias(true);
        canvas.drawCircle(cx, cy, 5.5f, fill);
        Paint stroke(blendColors(active, 0xFFFFFFFFu, hovered ? 0.5f : 0.0f));
        stroke.setAntiAlias(true);
        stroke.setStyle(Paint::Style::Stroke);
        stroke.setStrokeWidth(1.1f);
        // Radius 5.5 plus half the 1.1 stroke reaches 6.05 from the centre, inside the 6.5 that
        // half a cell offers, so this button needs no render margin.
        canvas.drawCircle(cx, cy, 5.5f, stroke);
        stroke.setStrokeWidth(1.5f);
        canvas.drawLine(cx - 3.3f, cy, cx + 3.3f, cy, stroke);
        canvas.drawLine(cx, cy - 3.3f, cx, cy + 3.3f, stroke);
    }

    ClickHandler clickHandler;
    EventSlot<> onClick;

private:
    bool enabled = true;
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

// Opens the context popup of the popup's parameter, where its modulations are managed.
class ModulationEllipsisButton final : public UIComponent
{
public:
    explicit ModulationEllipsisButton(std::shared_ptr<ParameterBase> p) : parameter(std::move(p))
    {
        setFixedSize(17, 38);
        // The ring drawn in paint() reaches 8.25 + 0.55 = 8.8 from its centre, while half the
        // width is 8.5. The margin leaves room for the 0.3 that falls outside on each side.
        setRenderMargin(5);
        setStyle<styles::MouseCursor>(MouseCursor::getSystemCursor(SystemMouseCursor::PointingHand));
        setStyle<styles::MetaModeFilter<ModulationMetaModePayload>>(true);
        clickHandler.attach(tracker());
        clickHandler.onClick.connect(token, [this](UIComponent&, MouseEvent&) {
            ParameterContextEvent request(parameter, nullptr);
            sendEvent(request);
        });
        clickHandler.onHoverChanged.connect(token, [this](UIComponent&, MouseEvent&) { redraw(); });
    }
    ~ModulationEllipsisButton() override { clickHandler.detach(); }

    void paint(Canvas& canvas) override
    {
        UIComponent::paint(canvas);
        const float w = size().width;
        const float h = size().height;
        const float cx = w * 0.5f;
        // Puts the ring at the bottom end of the plate: with a size of 17 x 38 the centre is at
        // (8.5, 28.5), which leaves about 20 units of bare plate above it.
        const float cy = h - w * 0.5f - 1.0f;
        const bool hovered = clickHandler.isHovered();
        const auto& palette = themePalette();
        Paint plate(palette.modulation_background);
        plate.setAlpha(0x80);
        plate.setAntiAlias(true);
        canvas.drawRoundRect(Rect{0, 0, w, h}, 20, 20, plate);
        if (hovered) {
            Paint glow(palette.aux_modulation);
            glow.setAlpha(0x40);
            glow.setAntiAlias(true);
            canvas.drawCircle(cx, cy, 8.25f, glow);
        }
        Paint stroke(blendColors(palette.aux_modulation, 0xFFFFFFFFu, hovered ? 0.5f : 0.0f));
        stroke.setAntiAlias(true);
        stroke.setStyle(Paint::Style::Stroke);
        stroke.setStrokeWidth(1.1f);
        const Rect ring{cx - 8.25f, cy - 8.25f, cx + 8.25f, cy + 8.25f};
        Path dashes;
        // Twelve dashes start 30 degrees apart and sweep 16.98 each, leaving gaps of 13.02.
        // Starting at -8.49, half a sweep back, centres the dashes on multiples of 30 degrees.
        for (int k = 0; k < 12; ++k)
            dashes.addArc(ring, -8.49f + 30.0f * float(k), 16.98f);
        canvas.drawPath(dashes, stroke);
        Path star;
        // Five spokes, 72 degrees apart. Since y grows downwards, -90 degrees points straight up
        // and ends at (cx, cy - 4.5).
        for (float degrees : {-90.0f, -18.0f, 54.0f, 126.0f, 198.0f}) {
            const float radians = degrees * std::numbers::pi_v<float> / 180.0f;
            star.moveTo(cx, cy);
            star.lineTo(cx + 4.5f * std::cos(radians), cy + 4.5f * std::sin(radians));
        }
        canvas.drawPath(star, stroke);
    }

    std::shared_ptr<ParameterBase> parameter;
    ClickHandler clickHandler;

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

} // namespace

// The connections to the globals are made once, here, and last as long as the popup. Those to the
// UI's meta mode follow attachment instead, because the UI is known only then. A null model is
// accepted: the popup then stays empty, as rebuild() returns at once.
ModulationKnobsPopup::ModulationKnobsPopup(const std::shared_ptr<EditorModel>& editorModel, bool vertical,
                                           bool centerLastLine)
    : vertical(vertical), centerLastLine(centerLastLine), model(editorModel)
{
    setRenderMargin(3);
    list = std::make_shared<ListContainer>(vertical ? ListContainer::Row : ListContainer::Column);
    list->setSpacing(0);
    sourceGroup = std::make_shared<UIComponent>();
    targetGroup = std::make_shared<UIComponent>();
    list->addChild(sourceGroup);
    list->addChild(targetGroup);
    addChild(list);

    auto self = tracker();
    if (GlobalsEditorModel* globals = model ? model->getGlobals() : nullptr) {
        globals->modulationConfigurationVersion.onValueChanged.connect(self, [this] { onGlobalsChanged(); });
        globals->selectedSource.onValueChanged.connect(self, [this] { onGlobalsChanged(); });
        globals->sourceMaxedOut.onValueChanged.connect(self, [this] { onGlobalsChanged(); });
    }
    onAttached().connect(self, [this](UIComponent&, std::shared_ptr<UI> u) {
        rebuild();
        // The popup may be attached to another UI than before, so the connections to the earlier
        // one are dropped first. uiToken is used for these two slots alone, which lets them be
        // disconnected without touching the connections made with tracker().
        if (auto old = subscribedUI.lock()) {
            old->onMetaModeBegin.disconnect(uiToken);
            old->onMetaModeEnd.disconnect(uiToken);
        }
        subscribedUI = u;
        if (u) {
            u->onMetaModeBegin.connect(uiToken, [this] { rebuild(); });
            u->onMetaModeEnd.connect(uiToken, [this] { rebuild(); });
        }
    });
    onDetached().connect(self, [this](UIComponent&, std::shared_ptr<UI> u) {
        if (u) {
            u->onMetaModeBegin.disconnect(uiToken);
            u->onMetaModeEnd.disconnect(uiToken);
        }
        subscribedUI.reset();
    });
}

// The meta-mode lambdas capture this, so they must not outlive the popup if it is destroyed while
// still subscribed. The weak pointer covers a UI that has gone first.
ModulationKnobsPopup::~ModulationKnobsPopup()
{
    if (auto u = subscribedUI.lock()) {
        u->onMetaModeBegin.disconnect(uiToken);
        u->onMetaModeEnd.disconnect(uiToken);
    }
}

void ModulationKnobsPopup::setSourceId(ModulationSourceId id)
{
    sourceId = id;
    rebuild();
}

void ModulationKnobsPopup::setTargetId(ModulationTargetId id)
{
    targetId = id;
    rebuild();
}

void ModulationKnobsPopup::setAudioRateTargetId(ModulationTargetId id)
{
    audioRateTargetId = id;
    rebuild();
}

// The lower bound of 1 matters because placeCell() divides by this value. The rebuild does not
// happen here but in commitProperties(), once the changed property is committed.
void ModulationKnobsPopup::setKnobsPerLine(int32_t count) { setProperty(knobsPerLine, std::max<int32_t>(count, 1)); }

void ModulationKnobsPopup::commitProperties(const DirtyFlags& flags)
{
    FadeContainer::commitProperties(flags);
    // Visibility only moves the existing fade and needs no rebuild. While there is no link button
    // linkFade is null, and the next rebuild() that creates one reads linkVisible itself.
    if (flags.contains(&linkVisible) && linkFade)
        linkFade->fadeTo(linkVisible ? 1.0f : 0.0f, false);
    if (flags.contains(&knobsPerLine))
        rebuild();
}

void ModulationKnobsPopup::close()
{
    if (GlobalsEditorModel* globals = model ? model->getGlobals() : nullptr) {
        globals->highlightedSource.setRawValue({}, ParameterSource::user);
        globals->highlightedTarget.setRawValue({}, ParameterSource::user);
    }
    // From here on rebuild() returns early, so the knobs stay as they are while the popup fades,
    // even if the globals change or meta mode ends meanwhile.
    closing = true;
    fadeOutAndRemove();
}

// The audio-rate test comes first, so such a source gets 9 whatever its owner, and its large index
// never reaches the lookup below. The model is used unchecked: the caller, rebuild(), has already
// returned if it is null.
int32_t ModulationKnobsPopup::maxTargetsOfSource() const
{
    if (knobsPopupIsAudioRate(sourceId.index))
        return knobsPopupAudioRateMaxTargets;
    if (sourceId.owner != ModulationOwner::self)
        return knobsPopupForeignMaxTargets;
    // An unknown source of the model takes no target (as the controller's guard sees it).
    const auto info =
        sourceId.index < model->getModulationSourceCount() ? model->getModulationSource(sourceId.index) : nullptr;
    return info ? info->getMaxTargets() : 0;
}

// Decides whether the pending knob can be pressed. Without a model or globals it answers false, so
// the knob is disabled rather than offered.
bool ModulationKnobsPopup::selectedSourceHasRoom() const
{
    GlobalsEditorModel* globals = model ? model->getGlobals() : nullptr;
    return globals && globals->sourceMaxedOut.value == 0
           && globals->activeModulations.value < GlobalsEditorModel::slotCount;
}

// Cells fill a line of knobsPerLine and then wrap to the next. `along` runs in the direction of
// the line and `across` steps from line to line; a vertical strip swaps the two margins. The inset
// is taken off the top margin in both cases.
void ModulationKnobsPopup::placeCell(UIComponent& cell, int index, int count, float inset) const
{
    const int p = knobsPerLine;
    const int line = index / p;
    float shift = 0;
    if (centerLastLine && line == count / p && line > 0)
        shift = float(line * p + p - count) * (cellSize * 0.5f);
    const float along = float(index % p) * cellSize + shift;
    const float across = float(line) * cellSize;
    if (vertical)
        cell.setMarginsLeftTop(across, along - inset);
    else
        cell.setMarginsLeftTop(along, across - inset);
}

// Makes a knob, wires it to this popup and places it, but leaves adding it to a group to the
// caller. An empty modulation gives a placeholder, whose press arrives in onPendingKnobPressed().
std::shared_ptr<ModulationKnob> ModulationKnobsPopup::createModulationKnob(
    const std::shared_ptr<ModulationEditorModel>& modulation, bool sourceSide, bool audioRate, int index, int count,
    float inset)
{
    auto knob = std::make_shared<ModulationKnob>();
    knob->setModulation(modulation, sourceSide ? ModulationKnob::inSourcePopup : ModulationKnob::inTargetPopup);
    // A double click removes the modulation here, so the drag handler must not also take it as a
    // reset of the amount.
    knob->dragHandler.setDoubleClickResets(false);
    auto self = tracker();
    knob->onPlaceholderPressed.connect(self, [this](ModulationKnob& k, MouseEvent& e) { onPendingKnobPressed(k, e); });
    // The lambda is stored in the knob's own event slot; capturing the shared pointer there would
    // make the knob keep itself alive.
    ModulationKnob* raw = knob.get();
    knob->mouseEventSlot(MouseEvent::DoubleClick, EventPhase::Bubble)
        .connect(self, [this, raw](MouseEvent& e) { removeKnobModulation(*raw, e); });
    placeCell(*knob, index, count, inset);
    knob->setFixedSize(cellSize + 2 * inset, cellSize + 2 * inset);
    const auto& palette = themePalette();
    uint32_t colour = audioRate ? palette.audio_rate_modulation : palette.modulation;
    // A modulation whose target belongs to another modulation slot takes the auxiliary colour,
    // which overrides the audio-rate choice above.
    if (modulation && modulation->target.value.owner == ModulationOwner::slot)
        colour = palette.aux_modulation;
    knob->setStyle<styles::ActiveColor>(colour);
    knob->setStyle<styles::DocTag>(
        sourceSide ? L"Set the influence this parameter has on the modulation target. Double click to remove this "
                     L"modulation."
                   : L"Set the influence this parameters modulation source has on it. Double click to remove this "
                     L"modulation.");
    return knob;
}

// Recreates both groups from the model's present state. Knobs from before the call are no longer
// children afterwards, so callers must not rely on them, and linkFade and pendingKnob are set
// again only if this pass creates them.
void ModulationKnobsPopup::rebuild()
{
    if (closing || !model)
        return;
    GlobalsEditorModel* globals = model->getGlobals();
    if (!globals)
        return;
    sourceGroup->removeAllChildren();
    targetGroup->removeAllChildren();
    linkFade.reset();
    pendingKnob.reset();

    const ModulationSourceId selected = globals->selectedSource.value;
    std::vector<std::shared_ptr<ModulationEditorModel>> onParameter;
    if (audioRateTargetId.owner != ModulationOwner::none)
        onParameter = model->getModulationsToTarget(audioRateTargetId);
    if (targetId.owner != ModulationOwner::none) {
        auto more = model->getModulationsToTarget(targetId);
        onParameter.insert(onParameter.end(), more.begin(), more.end());
    }

    int position = 0;
    if (selected.owner != ModulationOwner::none) {
        // A parameter can have a normal and an audio-rate target id; the selected source's rate
        // picks which one it would modulate. If that id is unset, or the source is excluded, the
        // parameter side stays empty.
        const ModulationTargetId t = knobsPopupIsAudioRate(selected.index) ? audioRateTargetId : targetId;
        const bool excluded = std::find(excludedSources.begin(), excludedSources.end(), selected)
                              != excludedSources.end();
        if (t.owner != ModulationOwner::none && !excluded) {
            // The ellipsis gives access to the modulations that are not listed while a source is
            // selected, so it is left out when the parameter has none.
            if (!onParameter.empty() && !knobsPopupIsAudioRate(t.index)) {
                if (auto parameter = model->getModulationTarget(t)) {
                    auto ellipsis = std::make_shared<ModulationEllipsisButton>(parameter);
                    ellipsis->setHorizontalAlignment(Center);
                    targetGroup->addChild(ellipsis);
                }
            }
            auto found = model->findModulation(selected, t);
            // The knob stands alone, so it is placed as cell 0 of 1. Its inset of 3 makes it 13 +
            // 6 = 19 units wide and high and lifts it by 3.
            auto knob = createModulationKnob(found, false, knobsPopupIsAudioRate(t.index), 0, 1, 3);
            if (!found) {
                // The limits show on the knob: it cannot be pressed while they are reached.
                knob->setEnabled(selectedSourceHasRoom());
                pendingKnob = knob;
            }
            targetGroup->addChild(knob);
        }
    } else {
        const int count = static_cast<int>(onParameter.size());
        for (int i = 0; i < count; ++i) {
            const auto& m = onParameter[static_cast<size_t>(i)];
            targetGroup->addChild(
                createModulationKnob(m, false, knobsPopupIsAudioRate(m->target.value.index), i, count, 0));
        }
        position = count;
    }

    if (sourceId.owner != ModulationOwner::none) {
        const auto fromSource = model->getModulationsFromSource(sourceId);
        // The extra cell is the link button's, so that knobs and link agree on the centring. With
        // 4 per line and 5 modulations, a count of 6 puts the last knob at 13 and the link at 26;
        // a count of 5 would put that knob at 19.5, overlapping the link.
        const int count = static_cast<int>(fromSource.size()) + 1;
        const bool audioRate = knobsPopupIsAudioRate(sourceId.index);
        for (const auto& m : fromSource) {
            auto knob = createModulationKnob(m, true, audioRate, position, count, 0);
            // While another source is being assigned, this source's knobs are disabled; they stay
            // usable when it is the selected one.
            knob->setEnabled(selected.owner == ModulationOwner::none || selected == sourceId);
            sourceGroup->addChild(knob);
            ++position;
        }
        if (position < maxTargetsOfSource()) {
            linkFade = std::make_shared<FadeContainer>();
            linkFade->fadeTo(linkVisible ? 1.0f : 0.0f, true);
            placeCell(*linkFade, position, position + 1, 0);
            auto link = std::make_shared<ModulationLinkButton>();
            link->setStyle<styles::ActiveColor>(audioRate ? themePalette().audio_rate_modulation
                                                          : themePalette().modulation);
            link->setStyle<styles::DocTag>(L"Click to set up modulations.");
            link->onClick.connect(tracker(), [this] { selectSource(); });
            link->setEnabled(selected.owner == ModulationOwner::none);
            linkFade->addChild(link);
            sourceGroup->addChild(linkFade);
        }
    }
}

// A pending knob is updated in place instead of being rebuilt, because addModulation() can change
// the globals while that knob is handling its press. Leaving pendingKnob set until the press is
// finished is what holds the rebuild back.
void ModulationKnobsPopup::onGlobalsChanged()
{
    if (!model)
        return;
    if (!pendingKnob) {
        rebuild();
        return;
    }
    // The knob has just been bound to its new modulation, so the limits on adding one no longer
    // concern it.
    if (pendingKnob->getModulation())
        return;
    pendingKnob->setEnabled(selectedSourceHasRoom());
}

void ModulationKnobsPopup::onPendingKnobPressed(ModulationKnob& knob, MouseEvent& event)
{
    // Only a press made in the modulation meta mode creates anything; other presses pass on
    // unhandled.
    if (event.payload().type != &typeid(ModulationMetaModePayload) || !model)
        return;
    GlobalsEditorModel* globals = model->getGlobals();
    if (!globals)
        return;
    const ModulationSourceId selected = globals->selectedSource.value;
    const ModulationTargetId t = knobsPopupIsAudioRate(selected.index) ? audioRateTargetId : targetId;
    if (t.owner == ModulationOwner::none || selected.owner == ModulationOwner::none)
        return;
    // Keeps the knob while the rebuilds that the addition triggers run.
    auto keep = std::static_pointer_cast<ModulationKnob>(knob.tracker());
    auto undo = model->undoHandler.lock();
    if (undo)
        undo->beginGroup(L"");
    auto added = model->addModulation(selected, t);
    knob.setModulation(added, ModulationKnob::inTargetPopup);
    // The press that creates the modulation goes straight on as a drag of its amount. The knob
    // must be bound first, since the drag works on the parameter that setModulation() gives it.
    knob.dragHandler.beginDrag(event, true);
    knob.setEnabled(true);
    event.stopPropagation();
    // Cleared last: from now on a change of the globals rebuilds the strip again.
    pendingKnob.reset();
    if (undo)
        undo->endGroup();
}

void ModulationKnobsPopup::removeKnobModulation(ModulationKnob& knob, MouseEvent& event)
{
    // The knob's slot may hold another modulation by now: go by its source and target.
    const auto modulation = knob.heldModulation().find();
    if (!modulation)
        return;
    const auto root = modulation->getEditorModel();
    if (!root)
        return;
    // The double-clicked knob is under the pointer and may have set the highlight. It is cleared
    // here, as the knob is about to be discarded.
    if (GlobalsEditorModel* globals = root->getGlobals()) {
        globals->highlightedSource.setRawValue({}, ParameterSource::user);
        globals->highlightedTarget.setRawValue({}, ParameterSource::user);
    }
    auto self = tracker();
    auto undo = model ? model->undoHandler.lock() : nullptr;
    if (undo)
        undo->beginGroup(L"");
    root->removeModulation(modulation);
    // Called directly because onGlobalsChanged() skips the rebuild while a knob is pending. It
    // drops the clicked knob from the strip, so `knob` is not used after this point. If its source
    // is still selected for this target, a pending knob takes its place.
    rebuild();
    event.stopPropagation();
    if (undo)
        undo->endGroup();
}

void ModulationKnobsPopup::selectSource()
{
    if (GlobalsEditorModel* globals = model ? model->getGlobals() : nullptr)
        globals->selectedSource.setRawValue(sourceId, ParameterSource::user);
}

} // namespace corvid
