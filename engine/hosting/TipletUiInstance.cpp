/*
 * Runs a module's own UI inside a proxy component by translating both ways. The proxy's calls go
 * down to the module as scales, input, focus, file drags and render requests, while signals of the
 * module's UI, editor and root component come back through handlers connected under one lifetime
 * token. The proxy is held weakly, so a handler that needs it locks it first and does nothing for
 * it once it is gone. Changed rectangles gather in a region until a render takes them. Destruction
 * gives back what the bridge holds: modifiers, mouse capture, modulation areas and connections.
 */
#include "engine/hosting/TipletUiInstance.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/x11/DragPayload.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/toolkit/MetaMode.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/widgets/DocTagLabel.h"
#include "engine/ui/widgets/UIWindowTiplet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace corvid {

namespace {

// What a proxy gets for a module that has no editor to show: nothing to draw or hit.
class InertTipletUiBridge final : public TipletUiBridge
{
public:
    ISize moduleSize() override { return {0, 0}; }
    void setScales(float, float) override {}
    void render(Canvas&, int32_t, int32_t, bool) override {}
    void validate() override {}
    void update() override {}
    void setFocused(bool) override {}
    bool dispatchEvent(const TipletUiEvent&) override { return false; }
    bool beginFileDrag(const std::vector<std::string>&) override { return false; }
    void endFileDrag() override {}
    bool isOverFileTarget() override { return false; }
    bool wasFileDropped() override { return false; }
};

// A size in UI units as whole units: rounded up, NaN as 0, the rest clamped to int32.
int32_t hostedSizeSide(float units)
{
    // NaN is tested first because std::clamp would pass it through: every comparison with NaN is
    // false, and casting it to an integer is undefined.
    if (std::isnan(units))
        return 0;
    // Worked in double because float cannot hold 2147483647 exactly. A side of 100.2 gives 101,
    // and 1e12 gives 2147483647.
    const double up = std::ceil(double(units));
    return int32_t(std::clamp(up, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// The active meta mode of a UI when it is a file drag.
FileDragDropMetaModePayload* hostedFileDrag(const UI& ui)
{
    const auto& mode = ui.metaMode();
    // The exact type is compared, which is what makes the static_cast below valid. The result is
    // borrowed from the active mode and must not be kept past it.
    if (!mode || !mode->type || *mode->type != typeid(FileDragDropMetaModePayload))
        return nullptr;
    return static_cast<FileDragDropMetaModePayload*>(mode->data.get());
}

// Surrogates are left out as well as values beyond the Unicode range: 0x41 and 0x1F600 pass, while
// -1, 0xD83D and 0x110000 do not.
bool hostedTextIsScalar(int32_t c) { return c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

} // namespace

std::shared_ptr<TipletUiBridge> TipletUiInstance::make(const std::shared_ptr<UITipletProxy>& placeholder,
                                                       const std::shared_ptr<TipletInstance>& instance)
{
    auto working = std::dynamic_pointer_cast<TipletInstanceImpl>(instance);
    // The cast gives null both for a null instance and for another implementation, so one test
    // covers both. The constructor dereferences everything checked here without testing it again.
    if (!placeholder || !working || !working->moduleEditor() || !working->moduleEditor()->ui)
        return std::make_shared<InertTipletUiBridge>();
    return std::make_shared<TipletUiInstance>(placeholder, std::move(working));
}

TipletUiInstance::TipletUiInstance(const std::shared_ptr<UITipletProxy>& placeholder,
                                   std::shared_ptr<TipletInstanceImpl> instance)
    : placeholder_(placeholder), instance_(std::move(instance))
{
    instance_->addUiBridge(placeholder);
    editor_ = instance_->moduleEditor();
    ui_ = editor_->ui;
    const auto& root = ui_->root();
    const ISize size = moduleSize();
    // The whole module starts dirty, so the first render paints all of it even when it is not
    // asked for a full one.
    dirty_.setRect(IRect::makeWH(size.width, size.height));

    // The handlers capture a raw this, so each connection made here needs its matching disconnect
    // in the destructor. The token life_ is the key that finds it again.
    ui_->onDirtyRegion.connect(life_, [this](const Region& region) { onDirtyRegion(region); });
    ui_->onCaptureChanged.connect(life_, [this](UIComponent* c, bool lock) { onCaptureChanged(c, lock); });
    ui_->onHoverChanged.connect(life_, [this] { refreshHelpTextWatch(); });
    ui_->onCursorChanged.connect(life_, [this](const MouseCursor& cursor) { onCursorChanged(cursor); });
    editor_->onResizeRequested.connect(life_, [this](Editor&, float w, float h) { onResizeRequested(w, h); });
    editor_->onRefreshRequested.connect(life_, [this] { onRefreshRequested(); });
    // The panel's own header asks to be dragged or removed inside a modular host; the editor
    // passes that on whenever the panel makes its frame.
    editor_->onHeaderPressed.connect(life_, [this](float x, float y) {
        if (auto p = placeholder_.lock())
            p->requestDrag(x, y);
    });
    editor_->onRemoveRequested.connect(life_, [this] {
        if (auto p = placeholder_.lock())
            p->requestRemove();
    });

    // Targets the module registered earlier sent their events before this bridge listened, so
    // their areas are added from the instance's list. Later ones arrive through onModulationArea.
    // A target whose control is already gone is skipped.
    for (const auto& registration : instance_->modulationTargets()) {
        const auto control = registration.control.lock();
        if (!control)
            continue;
        ModulationTargetId target = registration.target;
        placeholder->addModulationArea(target, registration.vertical, control->boundsInWindow(),
                                       Point{registration.anchorX, registration.anchorY},
                                       Point{registration.offsetX, registration.offsetY});
    }

    root->eventSlot<ParameterContextEvent>().connect(life_, [this](ParameterContextEvent& e) { onParameterContext(e); });
    root->eventSlot<ModulationAreaEvent>().connect(life_, [this](ModulationAreaEvent& e) { onModulationArea(e); });
    root->eventSlot<ModalModeEvent>().connect(life_, [this](ModalModeEvent& e) { onModalMode(e); });
    ui_->onNeedsValidation.connect(life_, [this] { onValidationRequested(); });
    editor_->selectionChanged.connect(life_, [this] { onSelectionChanged(); });
    // Setting dirty_ above tells the proxy nothing. This comes after onDirtyRegion is connected,
    // so that the repaint request can reach it.
    ui_->invalidateRect(Rect::makeWH(root->size().width, root->size().height));
}

TipletUiInstance::~TipletUiInstance()
{
    runGuarded([this] {
        // Disconnected first, so that nothing done below can relay a selection through a bridge
        // that is closing.
        editor_->selectionChanged.disconnect(life_);
        const auto placeholder = placeholder_.lock();
        // The module must not keep a modifier down, nor the host a capture taken for it.
        releaseModifiers();
        // The flag alone is not enough: another component of the host may have taken the capture
        // since, and that one must keep it. Only a capture still held by this proxy is released.
        if (hostCaptured_ && placeholder)
            if (auto hostUi = placeholder->ui())
                if (hostUi->captured() == placeholder)
                    hostUi->releaseMouseCapture();
        instance_->removeUiBridge(placeholder);
        if (auto source = helpSource_.lock())
            source->onStylesChanged().disconnect(life_);
        ui_->onNeedsValidation.disconnect(life_);
        if (placeholder) {
            // Expired controls are not skipped here as they are in the constructor, because a
            // control may have died after its area was added.
            for (const auto& registration : instance_->modulationTargets()) {
                ModulationTargetId target = registration.target;
                placeholder->removeModulationArea(target);
            }
        }
        const auto& root = ui_->root();
        root->eventSlot<ModalModeEvent>().disconnect(life_);
        root->eventSlot<ModulationAreaEvent>().disconnect(life_);
        root->eventSlot<ParameterContextEvent>().disconnect(life_);
        ui_->onDirtyRegion.disconnect(life_);
        ui_->onCaptureChanged.disconnect(life_);
        ui_->onHoverChanged.disconnect(life_);
        ui_->onCursorChanged.disconnect(life_);
        editor_->onResizeRequested.disconnect(life_);
        editor_->onRefreshRequested.disconnect(life_);
        editor_->onHeaderPressed.disconnect(life_);
        editor_->onRemoveRequested.disconnect(life_);
    });
    // The token goes last, since every disconnect above is keyed by it.
    life_.reset();
}

// ---- asked by the proxy ----

ISize TipletUiInstance::moduleSize()
{
    // Rounding up keeps a partly covered last row or column inside the size: 300.5 by 200 units
    // becomes 301 by 200.
    const SizeF& size = ui_->root()->size();
    return {hostedSizeSide(size.width), hostedSizeSide(size.height)};
}

void TipletUiInstance::setScales(float backingScale, float uiScale)
{
    ui_->setBackingScale(backingScale);
    ui_->setUIScale(uiScale);
}

void TipletUiInstance::render(Canvas& canvas, int32_t width, int32_t height, bool full)
{
    // A full render replaces the gathered region with the given size instead of adding to it. The
    // lower bound keeps out the one int32 value that has no positive counterpart.
    if (full)
        dirty_.setRect(IRect{0, 0, std::max(width, -2147483647), std::max(height, -2147483647)});
    // The UI gets a region of its own, because onDirtyRegion may change dirty_ while the module is
    // drawing.
    rendering_.swap(dirty_);
    ui_->render(canvas, rendering_);
    // The swap left the previous render's region in dirty_; without this those pixels would be
    // painted again next time.
    dirty_.setEmpty();
}

void TipletUiInstance::validate() { ui_->validate(); }

void TipletUiInstance::update()
{
    ui_->validate();
    instance_->pullDspOutputs();
}

void TipletUiInstance::setFocused(bool focused)
{
    if (focused) {
        // No modifier is pressed here: the next dispatched event carries the current state and
        // brings the module up to date.
        ui_->viewFocusGained();
        return;
    }
    // Keys released while the host had the focus never reach the module.
    releaseModifiers();
    // Comes after the releases, so the module hears them while it still has the focus.
    ui_->viewFocusLost();
}

void TipletUiInstance::syncModifier(int modifier, bool held)
{
    // Only changes are passed on: with shift held over three events, the module gets a single
    // modifierDown. The index must be 0, 1 or 2, for shift, command and option.
    if (modifiers_[modifier] == held)
        return;
    // Recorded before the call, so that if the module's handler leads back here the same change is
    // not sent twice.
    modifiers_[modifier] = held;
    if (held)
        ui_->modifierDown(modifier);
    else
        ui_->modifierUp(modifier);
}

void TipletUiInstance::releaseModifiers()
{
    for (int modifier = 0; modifier < 3; ++modifier)
        syncModifier(modifier, false);
}

bool TipletUiInstance::dispatchEvent(const TipletUiEvent& event)
{
    // Modifiers are settled before the event itself, so a click with shift held finds shift down.
    // As each event carries all three, a change missed in between is caught up here.
    syncModifier(0, event.shift != 0);
    syncModifier(1, event.command != 0);
    syncModifier(2, event.option != 0);
    // The result says whether the module handled the event. Leaving and releasing the capture have
    // no such answer and give false, as does an unknown kind.
    switch (event.kind) {
    case 1:
        // As a window does before each position of a drag: the target under the pointer
        // sets it again.
        if (auto* files = hostedFileDrag(*ui_))
            files->overTarget = false;
        // The pen state is set before the move, as before the button calls below, so handlers run
        // by them already see the right device.
        ui_->setPenInput(event.pen != 0);
        return ui_->mouseMove(event.x, event.y, event.dx, event.dy);
    case 2:
        ui_->setPenInput(event.pen != 0);
        return ui_->mouseDown(event.button);
    case 3:
        ui_->setPenInput(event.pen != 0);
        return ui_->mouseUp(event.button);
    case 4:
        ui_->setPenInput(event.pen != 0);
        return ui_->mouseDoubleClick(event.button);
    case 5:
        ui_->mouseLeave();
        return false;
    case 7:
        ui_->releaseMouseCapture();
        return false;
    case 8:
        return ui_->keyDown(event.keyCode);
    case 9:
        return ui_->keyUp(event.keyCode);
    case 10:
        // Anything but a Unicode scalar value is no character.
        return hostedTextIsScalar(event.character) && ui_->textInput(event.character);
    default:
        return false;
    }
}

bool TipletUiInstance::beginFileDrag(const std::vector<std::string>& paths)
{
    auto files = std::make_shared<FileDragDropMetaModePayload>();
    files->files.assign(paths.begin(), paths.end());
    ui_->beginMetaMode(files);
    // Read only after beginMetaMode, since the module's components can set it only once they have
    // been given the payload.
    return files->accepted;
}

void TipletUiInstance::endFileDrag()
{
    // Another meta mode may have taken the place of the file drag, and that one must not be ended
    // here.
    if (hostedFileDrag(*ui_))
        ui_->endMetaMode();
}

bool TipletUiInstance::isOverFileTarget()
{
    const auto* files = hostedFileDrag(*ui_);
    // The flag is cleared before each mouse move, so the answer holds for the last position
    // dispatched.
    return files && files->overTarget;
}

bool TipletUiInstance::wasFileDropped()
{
    const auto* files = hostedFileDrag(*ui_);
    // Answers only while the file drag is the active mode, so it has to be asked before
    // endFileDrag.
    return files && files->dropped;
}

// ---- requests of the module ----

void TipletUiInstance::onDirtyRegion(const Region& region)
{
    const auto placeholder = placeholder_.lock();
    if (!placeholder)
        return;
    for (int i = 0, n = region.rectCount(); i < n; ++i) {
        const IRect r = region.rect(i);
        // In 64 bits: the differences of extreme coordinates overflow 32.
        const int64_t width = int64_t(r.right) - int64_t(r.left);
        const int64_t height = int64_t(r.bottom) - int64_t(r.top);
        // Empty rectangles and those too wide or high for int32 are dropped: from -2000000000 to
        // 2000000000 the width is 4000000000, so that one is skipped.
        if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
            continue;
        dirty_.op(r, Region::Op::Union);
        placeholder->invalidateModuleRect(float(r.left), float(r.top), float(r.right), float(r.bottom));
    }
}

void TipletUiInstance::onCaptureChanged(UIComponent* component, bool lockCursor)
{
    if (const auto placeholder = placeholder_.lock()) {
        if (component) {
            // Remembered for the destructor, which has to hand the capture back if the bridge goes
            // away during a drag.
            hostCaptured_ = true;
            placeholder->captureForModule(lockCursor);
        } else {
            hostCaptured_ = false;
            placeholder->releaseCaptureForModule();
        }
    }
    // Needed on both taking and releasing, because the captured component takes precedence over
    // the hovered one as the source of the help text.
    refreshHelpTextWatch();
}

void TipletUiInstance::onCursorChanged(const MouseCursor& cursor)
{
    if (const auto placeholder = placeholder_.lock())
        placeholder->setModuleCursor(cursor);
}

void TipletUiInstance::onResizeRequested(float width, float height)
{
    const auto placeholder = placeholder_.lock();
    if (!placeholder)
        return;
    // Hosted, the panel's size is the module root's size; the proxy follows it.
    ui_->root()->setFixedSize(width, height);
    placeholder->invalidateUpdate();
}

void TipletUiInstance::onRefreshRequested()
{
    const auto placeholder = placeholder_.lock();
    if (!placeholder)
        return;
    const auto& root = ui_->root();
    // Repaints the whole root, not just its changed parts; the proxy hears of the area through
    // onDirtyRegion.
    ui_->invalidateRect(Rect::makeWH(root->size().width, root->size().height));
    placeholder->invalidateUpdate();
}

void TipletUiInstance::onParameterContext(ParameterContextEvent& event)
{
    const auto placeholder = placeholder_.lock();
    if (!placeholder)
        return;
    const auto& parameters = event.parameters();
    // Up to 32 parameters need no allocation. The indices live in this call's locals, so the
    // pointer handed to the proxy is valid only until the function returns.
    std::array<int32_t, 32> few{};
    std::vector<int32_t> many;
    int32_t* indices = few.data();
    if (parameters.size() > few.size()) {
        many.resize(parameters.size());
        indices = many.data();
    }
    int32_t count = 0;
    // Null entries are left out, so count may be below the list's size: three parameters with one
    // null give 2. The buffer is sized for the full list and cannot overrun.
    for (const auto& parameter : parameters)
        if (parameter)
            indices[count++] = parameter->index;
    placeholder->openParameterContext(indices, count);
}

void TipletUiInstance::onModulationArea(ModulationAreaEvent& event)
{
    // Claimed before the proxy is looked up, so the request counts as consumed even when the proxy
    // is gone. No popup is opened here.
    if (event.kind == ModulationAreaEvent::RequestPopup) {
        event.consumed = true;
        return;
    }
    const auto placeholder = placeholder_.lock();
    if (!placeholder)
        return;
    ModulationTargetId target = event.target;
    switch (event.kind) {
    case ModulationAreaEvent::Register:
    case ModulationAreaEvent::Update: {
        // The qualified call is needed because the event's own target, the modulation target id,
        // hides the component of the base class. Without a component the bounds are a default
        // Rect.
        const auto& control = event.UIEvent::target();
        const Rect bounds = control ? control->boundsInWindow() : Rect{};
        const Point anchor{event.anchorX, event.anchorY};
        const Point offset{event.offsetX, event.offsetY};
        if (event.kind == ModulationAreaEvent::Register)
            placeholder->addModulationArea(target, event.vertical, bounds, anchor, offset);
        else
            placeholder->updateModulationArea(target, event.vertical, bounds, anchor, offset);
        break;
    }
    case ModulationAreaEvent::Unregister:
        placeholder->removeModulationArea(target);
        break;
    default:
        break;
    }
}

void TipletUiInstance::onModalMode(ModalModeEvent& event)
{
    if (const auto placeholder = placeholder_.lock())
        placeholder->setModal(event.modal);
}

void TipletUiInstance::onValidationRequested()
{
    if (const auto placeholder = placeholder_.lock())
        placeholder->invalidateUpdate();
}

void TipletUiInstance::onSelectionChanged()
{
    // Every bridge of the module hears its editor; only the oldest proxy's relays, so a
    // module shown twice reports each change once.
    const auto placeholder = placeholder_.lock();
    if (placeholder && instance_->window()->hostComponent() == placeholder)
        instance_->selectionChanged.emit(-1);
}

// ---- help text ----

void TipletUiInstance::refreshHelpTextWatch()
{
    // During a drag the pointer may cross other controls; the help text stays with the one that
    // holds the capture.
    auto source = ui_->captured();
    if (!source)
        source = ui_->hovered();
    const auto current = helpSource_.lock();
    // An unchanged source keeps its connection, since connecting again would forward each style
    // change twice. With neither an old nor a new source the code goes on and just forwards the
    // text again.
    if (current && current == source)
        return;
    if (current)
        current->onStylesChanged().disconnect(life_);
    if (source)
        source->onStylesChanged().connect(life_, [this] { forwardHelpText(); });
    // Stored before forwarding, because forwardHelpText reads the source from here. Being weak, it
    // does not keep a removed control alive.
    helpSource_ = source;
    forwardHelpText();
}

void TipletUiInstance::forwardHelpText()
{
    const auto placeholder = placeholder_.lock();
    if (!placeholder)
        return;
    const auto source = helpSource_.lock();
    // Runs on each style change of the source too, so a text that changes under a resting pointer
    // is passed on. The source is null when nothing is captured or hovered.
    placeholder->setDocText(DocTagLabel::helpTextOf(source.get()));
}

} // namespace corvid
