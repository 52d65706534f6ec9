/*
 * Connects a control to modulation assignment: it follows the editor model, the window's meta mode
 * and the pointer, and from these decides whether the control's popup of modulation knobs is open.
 * Changes in hover, capture, visibility or selected source lead to refresh, which compares the
 * wanted state with the present one and opens or closes the popup. Area events announce the target
 * to the component's surroundings and ask who hosts the popup. Connections are grouped by token
 * (component, attachment, model, popup, root), and replacing a token ends its group.
 */
#include "engine/ui/modulation/ModulationSelectorHandler.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/gfx/ColorMatrix.h"
#include "engine/platform/TextConversions.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/toolkit/AnimationClock.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

// The top bit makes the signed value negative: 0x8003 reads as -32765 and counts as audio rate,
// 0x0003 does not.
bool selectorIsAudioRate(uint16_t index) { return static_cast<int16_t>(index) < 0; }

uint32_t selectorColourFor(uint16_t index)
{
    return selectorIsAudioRate(index) ? themePalette().audio_rate_modulation : themePalette().modulation;
}

} // namespace

ModulationSelectorHandler::ModulationSelectorHandler() = default;

// Unregister goes first because the event carries the target and is skipped once the target is
// empty. With the targets cleared, the detach that follows has nothing left to announce.
ModulationSelectorHandler::~ModulationSelectorHandler()
{
    sendAreaEvent(ModulationAreaEvent::Unregister);
    dropModel();
    target = {};
    audioRateTarget = {};
    detach();
    payload.reset();
}

// ---- binding ----

void ModulationSelectorHandler::attach(const std::weak_ptr<UIComponent>& newComponent)
{
    // Attaching the current component again changes nothing, so its connections are not doubled.
    // An empty pointer detaches from the current one.
    const auto current = component.lock();
    const auto c = newComponent.lock();
    if (current && current == c)
        return;
    if (!current && !c)
        return;
    detach();
    component = newComponent;
    if (!c)
        return;
    // The attach signal will not come for a component that is already in a window, so its steps
    // run at once.
    if (auto u = c->ui())
        attachingSteps(c, u);
    c->onAttached().connect(componentToken, [this](UIComponent& comp, std::shared_ptr<UI> u) {
        if (u)
            attachingSteps(comp.tracker(), u);
    });
    // Uses the detaching signal rather than a detached one: unregistering sends an event, which
    // needs the component to have its UI still.
    c->onDetaching().connect(componentToken, [this](UIComponent&, std::shared_ptr<UI> u) { detachingSteps(u); });
    c->onVisibilityChanged().connect(componentToken, [this] { refresh(); });
}

// Closes the popup and drops the window's connections before the component's own. The component
// pointer itself stays set; attach overwrites it.
void ModulationSelectorHandler::detach()
{
    closePopup();
    auto c = component.lock();
    detachingSteps(c ? c->ui() : nullptr);
    componentToken = std::make_shared<int>(0);
}

void ModulationSelectorHandler::attachingSteps(const std::shared_ptr<UIComponent>& c, const std::shared_ptr<UI>& u)
{
    // A second attachment replaces the first one's connections.
    attachedToken = std::make_shared<int>(0);
    u->onMetaModeBegin.connect(attachedToken,
                               [this](std::shared_ptr<MetaModePayload> mode) { metaModeBegan(mode); });
    u->onMetaModeEnd.connect(attachedToken, [this] { metaModeEnded(); });
    // Hover changes include the pointer leaving the window.
    u->onHoverChanged.connect(attachedToken, [this] { updateHover(); });
    // The refresh is not redundant: capture decides whether a popup may open or must stay, even
    // when the hover state is unchanged.
    u->onCaptureChanged.connect(attachedToken, [this] {
        updateHover();
        refresh();
    });
    c->mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect(attachedToken, [this] { updateHover(); });
    c->onMoved().connect(attachedToken, [this] { geometryChanged(); });
    c->onResized().connect(attachedToken, [this] { geometryChanged(); });
    // Catches up with a mode that began before this component joined the window.
    if (u->metaMode())
        metaModeBegan(u->metaMode());
    refresh();
}

void ModulationSelectorHandler::detachingSteps(const std::shared_ptr<UI>&)
{
    attachedToken = std::make_shared<int>(0);
    untrackRoot();
    sendAreaEvent(ModulationAreaEvent::Unregister);
}

// Binds to a parameter as a target of its own model. A null parameter, one that takes no
// modulation, or one without an owner or model clears the binding instead.
void ModulationSelectorHandler::setParameter(const std::shared_ptr<ParameterBase>& parameter)
{
    std::shared_ptr<EditorModel> model;
    if (parameter && parameter->modulatable)
        if (const auto owner = parameter->owner.lock())
            model = owner->getEditorModel();
    if (model) {
        // Only the low 16 bits of the index fit the target id. The audio-rate target stays empty
        // for a plain parameter.
        const ModulationTargetId id{ModulationOwner::self, static_cast<uint16_t>(parameter->index & 0xFFFF)};
        setTarget(model, id, {});
        return;
    }
    // Has to come before the target is cleared, or the event would be skipped and registered would
    // stay true.
    sendAreaEvent(ModulationAreaEvent::Unregister);
    dropModel();
    target = {};
    audioRateTarget = {};
    // Nothing is modulated any more: a control re-bound from a modulated parameter to one that
    // takes no modulation must not keep showing the modulation.
    updateModulated();
}

// The old target is unregistered while it is still stored, then the new one is registered. If the
// component is in no window yet, registering is skipped and a later refresh tries again.
void ModulationSelectorHandler::setTarget(const std::shared_ptr<EditorModel>& model, ModulationTargetId newTarget,
                                          ModulationTargetId newAudioRateTarget)
{
    sendAreaEvent(ModulationAreaEvent::Unregister);
    if (model != editorModel)
        dropModel();
    target = newTarget;
    audioRateTarget = newAudioRateTarget;
    takeModel(model);
    sendAreaEvent(ModulationAreaEvent::Register);
    updateModulated();
}

// Keeps existing connections when the model is the same. A model without globals is stored, but
// nothing is connected to it.
void ModulationSelectorHandler::takeModel(const std::shared_ptr<EditorModel>& model)
{
    if (model == editorModel)
        return;
    dropModel();
    editorModel = model;
    GlobalsEditorModel* globals = model ? model->getGlobals() : nullptr;
    if (!globals)
        return;
    globals->modulationConfigurationVersion.onValueChanged.connect(modelToken, [this] { updateModulated(); });
    globals->selectedSource.onValueChanged.connect(modelToken, [this] { updateSelectedSource(); });
    // The selected source counts as highlighted too, so a selection change feeds both the drag
    // state and the highlight.
    globals->selectedSource.onValueChanged.connect(modelToken, [this] { updateHighlight(); });
    globals->highlightedSource.onValueChanged.connect(modelToken, [this] { updateHighlight(); });
    globals->highlightedTarget.onValueChanged.connect(modelToken, [this] { updateHighlight(); });
}

// The fresh token cuts the old model's signals, so that model can no longer call in here.
void ModulationSelectorHandler::dropModel()
{
    modelToken = std::make_shared<int>(0);
    editorModel.reset();
}

void ModulationSelectorHandler::setAnchor(float x, float y)
{
    anchorX = x;
    anchorY = y;
    if (!component.expired())
        geometryChanged();
}

void ModulationSelectorHandler::setOffset(float dx, float dy)
{
    offsetX = dx;
    offsetY = dy;
    if (!component.expired())
        geometryChanged();
}

void ModulationSelectorHandler::setVertical(bool on)
{
    vertical = on;
    if (!component.expired())
        geometryChanged();
}

void ModulationSelectorHandler::setHoverRect(float left, float top, float right, float bottom)
{
    hoverLeft = left;
    hoverTop = top;
    hoverRight = right;
    hoverBottom = bottom;
    updateHover();
}

void ModulationSelectorHandler::setHoverRectEnabled(bool on)
{
    hoverRectEnabled = on;
    updateHover();
}

// ---- state from the model ----

void ModulationSelectorHandler::updateModulated()
{
    targetModulated = false;
    audioRateTargetModulated = false;
    if (editorModel) {
        targetModulated = target.owner != ModulationOwner::none && !editorModel->getModulationsToTarget(target).empty();
        audioRateTargetModulated = audioRateTarget.owner != ModulationOwner::none
                                   && !editorModel->getModulationsToTarget(audioRateTarget).empty();
    }
    if (auto c = component.lock())
        onModulatedChanged.emit(*c, targetModulated || audioRateTargetModulated, -1);
}

// Turns two conditions, a modulation payload and a selected source, into one begin and one end
// signal. They may come true in either order, since both the mode's start and the selection call
// this.
void ModulationSelectorHandler::updateSelectedSource()
{
    auto c = component.lock();
    if (!c)
        return;
    GlobalsEditorModel* globals = editorModel ? editorModel->getGlobals() : nullptr;
    const bool active = payload && globals && globals->selectedSource.value.owner != ModulationOwner::none;
    if (active && !dragActive) {
        // Set before the signal goes out, so a listener that leads back here does not trigger a
        // second begin.
        dragActive = true;
        onModulationDragBegan.emit(*c, payload, -1);
    } else if (!active && dragActive) {
        dragActive = false;
        onModulationDragEnded.emit(*c, payload, -1);
    }
    refresh();
}

// Works out both matches from the model's present values. The owner tests stop an unset source or
// target from matching an unset highlight.
bool ModulationSelectorHandler::highlightMatches(bool& sourceMatch, bool& targetMatch) const
{
    sourceMatch = false;
    targetMatch = false;
    GlobalsEditorModel* globals = editorModel ? editorModel->getGlobals() : nullptr;
    if (!globals)
        return false;
    const ModulationTargetId highlighted = globals->highlightedTarget.value;
    sourceMatch = source.owner != ModulationOwner::none
                  && (source == globals->highlightedSource.value || source == globals->selectedSource.value);
    targetMatch = (target.owner != ModulationOwner::none && target == highlighted)
                  || (audioRateTarget.owner != ModulationOwner::none && audioRateTarget == highlighted);
    return sourceMatch || targetMatch;
}

void ModulationSelectorHandler::updateHighlight()
{
    bool sourceMatch = false;
    bool targetMatch = false;
    highlightMatches(sourceMatch, targetMatch);
    // Leaving early on no change keeps the pulse from restarting whenever the model signals
    // something unrelated to this control.
    if (sourceMatch == sourceHighlighted && targetMatch == targetHighlighted)
        return;
    sourceHighlighted = sourceMatch;
    targetHighlighted = targetMatch;
    pulseStart = now();
    if (auto c = component.lock())
        onHighlightChanged.emit(*c, sourceMatch || targetMatch, -1);
}

uint32_t ModulationSelectorHandler::now() const
{
    if (auto c = component.lock())
        return animationTimeMillis(*c);
    return getCurrentTimeMillis();
}

float ModulationSelectorHandler::highlightPulse() const
{
    if (!sourceHighlighted && !targetHighlighted)
        return 0;
    // The subtraction wraps correctly when the millisecond counter overflows: start 0xFFFFFFF0 and
    // now 0x10 give 32.
    const auto elapsed = static_cast<int32_t>(now() - pulseStart);
    // Swings between 0.45 and 0.15: it starts at 0.45, reaches 0.15 after about 393 ms and is back
    // at 0.45 after about 785 ms.
    return 0.15f + 0.3f * std::fabs(std::cos(float(elapsed) * 0.004f));
}

// A source match wins over a target match. The match is worked out afresh here, while the pulse
// relies on the flags stored by updateHighlight.
uint32_t ModulationSelectorHandler::highlightColor() const
{
    bool sourceMatch = false;
    bool targetMatch = false;
    highlightMatches(sourceMatch, targetMatch);
    if (sourceMatch)
        return selectorColourFor(source.index);
    // A target match implies that model and globals exist, so they are not checked again.
    if (targetMatch)
        return selectorColourFor(editorModel->getGlobals()->highlightedTarget.value.index);
    return 0;
}

Paint ModulationSelectorHandler::highlightPaint(float strength) const
{
    const float a = highlightPulse() * strength;
    const uint32_t colour = highlightColor();
    const float r = float((colour >> 16) & 0xFF) / 255.0f;
    const float g = float((colour >> 8) & 0xFF) / 255.0f;
    const float b = float(colour & 0xFF) / 255.0f;
    ColorMatrix matrix;
    // Blends each colour channel towards the highlight by a and leaves alpha alone. With a = 0.45,
    // a channel of 0.2 and a highlight of 1 give 0.55 * 0.2 + 0.45 = 0.56. Without a highlight a
    // is 0 and the matrix changes nothing.
    matrix.m = {1 - a, 0, 0, 0, a * r, //
                0, 1 - a, 0, 0, a * g, //
                0, 0, 1 - a, 0, a * b, //
                0, 0, 0, 1, 0};
    Paint paint;
    paint.setColorFilter(matrix);
    return paint;
}

// ---- meta mode and hover ----

void ModulationSelectorHandler::metaModeBegan(const std::shared_ptr<MetaModePayload>& mode)
{
    if (component.expired())
        return;
    // Another kind of mode clears the payload, which makes updateSelectedSource end a running
    // drag.
    payload = mode && mode->type == &typeid(ModulationMetaModePayload)
                  ? std::static_pointer_cast<ModulationMetaModePayload>(mode->data)
                  : nullptr;
    updateSelectedSource();
    refresh();
}

void ModulationSelectorHandler::metaModeEnded()
{
    auto c = component.lock();
    if (c && payload && dragActive) {
        dragActive = false;
        refresh();
        onModulationDragEnded.emit(*c, payload, -1);
    }
    // Cleared last, so that listeners to the end signal still receive the payload.
    payload.reset();
}

// Recomputes the hover state from scratch out of the UI's hovered component and pointer position,
// and refreshes only if it changed. With nothing hovered, as when the pointer has left the window,
// the result is false.
void ModulationSelectorHandler::updateHover()
{
    const bool old = hovered;
    hovered = false;
    auto c = component.lock();
    std::shared_ptr<UI> u = c ? c->ui() : nullptr;
    // The popup may still be in a window when the component is not.
    if (!u && popup)
        u = popup->ui();
    const auto h = u ? u->hovered() : nullptr;
    if (h) {
        // Tested on its own because the popup is usually parented elsewhere, not below the
        // component.
        if (popup && h->isDescendantOf(popup.get(), true)) {
            hovered = true;
        } else if (c && h->isDescendantOf(c.get(), true)) {
            if (hoverRectEnabled) {
                const Point p = c->windowToLocal(u->mousePosition());
                // Treats the pointer as one unit wide and asks whether it overlaps the rectangle.
                // With left 10 and right 20, x = 9.5 counts, while 9 and 20 do not. An empty
                // rectangle is never hovered.
                hovered = std::max(hoverLeft, p.x) < std::min(p.x + 1, hoverRight)
                          && std::max(hoverTop, p.y) < std::min(p.y + 1, hoverBottom);
            } else {
                hovered = true;
            }
        }
        if (popup && !hovered) {
            const Rect r = popup->boundsInWindow();
            const Point m = u->mousePosition();
            // A 15-unit border around the open popup still counts, so it does not close while the
            // pointer crosses a small gap towards it.
            hovered = m.x >= r.left - 15 && m.x <= r.right + 15 && m.y >= r.top - 15 && m.y <= r.bottom + 15;
        }
    }
    if (hovered != old)
        refresh();
}

// ---- the popup ----

void ModulationSelectorHandler::refresh()
{
    // Opening or closing the popup may report hover changes that ask again: run once more.
    if (refreshing) {
        refreshAgain = true;
        return;
    }
    refreshing = true;
    do {
        // Cleared before the pass, not after it, so a request that arrives during the pass is kept
        // for the next round.
        refreshAgain = false;
        refreshOnce();
    } while (refreshAgain);
    refreshing = false;
}

// Decides once whether the popup is wanted and brings popup and registration in line. A capture
// inside the popup settles it; otherwise an assignment drag wants it if a fitting target exists,
// and a hover wants it if nothing is captured and there is a source or target.
void ModulationSelectorHandler::refreshOnce()
{
    const auto c = component.lock();
    const auto u = c ? c->ui() : nullptr;
    bool wanted = false;
    bool decided = false;
    if (c && u && popup) {
        const auto captured = u->captured();
        // A drag inside the popup keeps it open.
        if (captured && captured->isDescendantOf(popup.get(), true))
            wanted = decided = true;
    }
    if (!decided) {
        if (!c) {
            sendAreaEvent(ModulationAreaEvent::Unregister);
            closePopup();
            return;
        }
        const bool showing = c->isShowing();
        GlobalsEditorModel* globals = editorModel ? editorModel->getGlobals() : nullptr;
        if (globals && showing) {
            if (dragActive) {
                // An audio-rate source can only go to the audio-rate target and other sources only
                // to the plain one. A control without the matching target shows no popup during
                // the drag.
                const ModulationTargetId offered =
                    selectorIsAudioRate(globals->selectedSource.value.index) ? audioRateTarget : target;
                wanted = offered.owner != ModulationOwner::none;
            } else if (hovered && !(u && u->captured())) {
                wanted = source.owner != ModulationOwner::none || target.owner != ModulationOwner::none
                         || audioRateTarget.owner != ModulationOwner::none;
            }
        }
        if (!wanted && !showing) {
            sendAreaEvent(ModulationAreaEvent::Unregister);
            closePopup();
            return;
        }
    }
    // Repeated on each pass, since sendAreaEvent ignores it once registered; this catches up after
    // the component was hidden or outside a window.
    sendAreaEvent(ModulationAreaEvent::Register);
    if (!wanted) {
        closePopup();
        return;
    }
    // Sent even while the popup is open, so a receiver can take over later: a consumed request
    // closes the handler's own popup.
    ModulationAreaEvent request = areaEvent(ModulationAreaEvent::RequestPopup);
    c->sendEvent(request);
    if (request.consumed) {
        closePopup();
        return;
    }
    if (popup || !u)
        return;
    openPopup(c, u, request.popupParent);
}

// The parent is the one named in the answer to the request, else the PopupRoot style, else the
// window's root.
void ModulationSelectorHandler::openPopup(const std::shared_ptr<UIComponent>& c, const std::shared_ptr<UI>& u,
                                          const std::shared_ptr<UIComponent>& answeredParent)
{
    std::shared_ptr<UIComponent> parent = answeredParent;
    if (!parent)
        parent = c->getStyle<styles::PopupRoot>().lock();
    if (!parent)
        parent = u->root();
    auto opened = std::make_shared<ModulationKnobsPopup>(editorModel, vertical, true);
    opened->excludedSources = excludedSources;
    opened->setTargetId(target);
    opened->setAudioRateTargetId(audioRateTarget);
    opened->setKnobsPerLine(5);
    popupToken = std::make_shared<int>(0);
    // Placement centres the popup on its own size, so it must be redone when that size changes.
    opened->onResized().connect(popupToken, [this] { placePopup(); });
    // Stored before the popup joins the tree, because updateHover and placePopup find it through
    // this member.
    popup = opened;
    parent->addChild(opened);
    // Only possible after addChild: the position is worked out in the parent's coordinates.
    placePopup();

    untrackRoot();
    if (auto popupUI = opened->ui()) {
        const std::shared_ptr<UIComponent> root = popupUI->root();
        // The component's own move slot is silent while the pointer is elsewhere; the root's keeps
        // the border around the popup checked.
        root->mouseEventSlot(MouseEvent::Move, EventPhase::Bubble).connect(rootToken, [this] { updateHover(); });
        trackedRoot = root;
    }
}

void ModulationSelectorHandler::closePopup()
{
    if (!popup)
        return;
    popupToken = std::make_shared<int>(0);
    // Emptied before close runs, so hover changes caused by closing find no popup and a nested
    // closePopup returns at once. The new token has already stopped its resize calls.
    auto closing = std::move(popup);
    popup.reset();
    closing->close();
    untrackRoot();
}

void ModulationSelectorHandler::untrackRoot()
{
    rootToken = std::make_shared<int>(0);
    trackedRoot.reset();
}

void ModulationSelectorHandler::placePopup()
{
    auto c = component.lock();
    if (!popup || !c)
        return;
    const auto parent = popup->parent();
    if (!parent)
        return;
    const Rect b = c->boundsInWindow();
    Point topLeft{b.left, b.top};
    Point bottomRight{b.right, b.bottom};
    if (hoverRectEnabled) {
        // The hover rectangle is relative to the component, so it is shifted into window
        // coordinates and replaces the component's bounds.
        topLeft = {b.left + hoverLeft, b.top + hoverTop};
        bottomRight = {b.left + hoverRight, b.top + hoverBottom};
    }
    // Anchors are fractions of that area: from 100 to 140, an anchorX of 0.5 with no offset gives
    // 120.
    const Point inWindow{topLeft.x + anchorX * (bottomRight.x - topLeft.x) + offsetX,
                         topLeft.y + anchorY * (bottomRight.y - topLeft.y) + offsetY};
    const Point p = parent->windowToLocal(inWindow);
    const Insets& padding = parent->padding();
    const float w = popup->size().width;
    const float h = popup->size().height;
    // A vertical popup starts at the anchor's x and is centred on its y; otherwise it is centred
    // on x and starts at y. For a width of 61 and p.x = 120 the left margin is 120 - 30 = 90, less
    // the parent's padding.
    if (vertical)
        popup->setMarginsLeftTop(p.x - padding.left, p.y - (std::floor(h * 0.5f) + padding.top));
    else
        popup->setMarginsLeftTop(p.x - (std::floor(w * 0.5f) + padding.left), p.y - padding.top);
}

// ---- the modulation area ----

void ModulationSelectorHandler::sendAreaEvent(int32_t kind)
{
    const auto c = component.lock();
    if (kind == ModulationAreaEvent::Register) {
        if (registered || target.owner == ModulationOwner::none || !c || !c->ui())
            return;
        registered = true;
    } else if (kind == ModulationAreaEvent::Unregister) {
        if (!registered || target.owner == ModulationOwner::none)
            return;
        // Forgotten even when the message cannot go out: the area drops expired entries.
        registered = false;
        if (!c || !c->ui())
            return;
    } else if (!c) {
        return;
    }
    ModulationAreaEvent event = areaEvent(kind);
    c->sendEvent(event);
}

ModulationAreaEvent ModulationSelectorHandler::areaEvent(int32_t kind) const
{
    ModulationAreaEvent event;
    event.kind = kind;
    // Only the plain target is passed on. A handler with nothing but an audio-rate target is never
    // registered, yet it can still request a popup.
    event.target = target;
    event.anchorX = anchorX;
    event.anchorY = anchorY;
    event.offsetX = offsetX;
    event.offsetY = offsetY;
    event.vertical = vertical;
    return event;
}

// Moving or resizing can slide the component under a resting pointer, so hover is checked again as
// well, and an open popup follows its anchor.
void ModulationSelectorHandler::geometryChanged()
{
    if (registered && target.owner != ModulationOwner::none)
        sendAreaEvent(ModulationAreaEvent::Update);
    updateHover();
    placePopup();
}

} // namespace corvid
