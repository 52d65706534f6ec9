/*
 * Draws a module's own UI into an off-screen surface and shows it as one component of the host's
 * tree, passing input one way and the module's requests the other. The bridge links the two: paint
 * has it render into the surface, host events become TipletUiEvent records that sendToModule
 * dispatches, and the module calls back to repaint, capture the mouse or register modulation
 * areas. Pointer positions and repaint rectangles are pixels on the module's side and UI units on
 * the host's, so pixelScale converts them. The bridge maker must be installed before a proxy is
 * constructed, because the constructor asks for the bridge once.
 */
#include "engine/ui/modules/UITipletProxy.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/TipletInstance.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/Logger.h"
#include "engine/platform/x11/DragPayload.h"
#include "engine/ui/toolkit/MetaMode.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

TipletUiBridgeMaker& installedTipletUiBridgeMaker()
{
    // Created at first use, so a maker can be installed during another file's static
    // initialization. Until then it is an empty function, which tests false where it is used.
    static TipletUiBridgeMaker maker;
    return maker;
}

TipletModulationMirrorMaker& installedTipletModulationMirrorMaker()
{
    static TipletModulationMirrorMaker maker;
    return maker;
}

// The array's address is the key, not its text, so comparisons must use this one object.
constexpr char tipletProxyUpdateKey[] = "update";

// The file drag a mouse event or a meta mode carries, if any.
std::shared_ptr<FileDragDropMetaModePayload> tipletProxyFileDrag(const MetaModePayload& payload)
{
    // The exact type match is what makes the static cast below valid; a payload of a derived type
    // gives null as well.
    if (!payload.type || *payload.type != typeid(FileDragDropMetaModePayload))
        return nullptr;
    return std::static_pointer_cast<FileDragDropMetaModePayload>(payload.data);
}

// A pixel extent for a size in UI units: at least 1, at most the cap; 0 when it is not a
// usable number.
int32_t tipletProxySurfaceSide(float units, float scale)
{
    // Rounds up so a partly covered last pixel still gets surface: 157 units at scale 1.5 are
    // 235.5, giving 236. The finite test and the cap come before the cast, because converting an
    // out-of-range double to an integer is undefined.
    const double pixels = std::ceil(double(units) * double(scale));
    if (!std::isfinite(pixels) || pixels < 1)
        return 0;
    return int32_t(std::min(pixels, double(UITipletProxy::maxSurfaceSide)));
}

} // namespace

void setTipletUiBridgeMaker(TipletUiBridgeMaker maker) { installedTipletUiBridgeMaker() = std::move(maker); }

void setTipletModulationMirrorMaker(TipletModulationMirrorMaker maker)
{
    installedTipletModulationMirrorMaker() = std::move(maker);
}

const void* UITipletProxy::updateKey() { return tipletProxyUpdateKey; }

UITipletProxy::UITipletProxy(std::shared_ptr<TipletInstance> instance, std::shared_ptr<EditorModel> model)
    : model_(std::move(model)), instance_(std::move(instance))
{
    // Placeholder size until renderModuleImage makes the first surface and takes over the module's
    // own size.
    setFixedSize(157, 50);
    auto self = tracker();
    if (instance_)
        instance_->enabledChanged.then(self, [this] { invalidate(&enabledKey_); });
    // Runs before the event slots below are connected. While the maker works, bridge_ is still
    // empty, so calls it makes back into the proxy cannot count on it.
    createUi();
    for (int type = MouseEvent::Move; type <= MouseEvent::CaptureLost; ++type)
        mouseEventSlot(type, EventPhase::Bubble).then(self, this, &UITipletProxy::forwardMouseEvent);
    focusEventSlot(FocusEvent::Gained, EventPhase::Bubble).then(self, this, &UITipletProxy::onFocus);
    focusEventSlot(FocusEvent::Lost, EventPhase::Bubble).then(self, this, &UITipletProxy::onFocus);
    for (int type = KeyEvent::KeyDown; type <= KeyEvent::Character; ++type)
        keyEventSlot(type, EventPhase::Bubble).then(self, this, &UITipletProxy::onKey);
    onAttached().then(self, this, &UITipletProxy::onAttachedToUi);
    onDetaching().then(self, this, &UITipletProxy::onDetachingFromUi);
    onDetached().then(self, this, &UITipletProxy::onDetachedFromUi);
    setMetaModeFiltered(false);
    setFocusable(true);
    requestUpdate();
    fullRedraw_ = true;
}

UITipletProxy::~UITipletProxy()
{
    removeAllChildren();
    // The bridge goes first: it still reaches the proxy while it unregisters.
    bridge_.reset();
    // Cleared after the bridge, since its unregistering can call removeModulationArea, which looks
    // into this map.
    mirrors_.clear();
}

void UITipletProxy::createUi()
{
    removeAllChildren();
    if (!instance_)
        return;
    if (const auto& make = installedTipletUiBridgeMaker())
        bridge_ = make(std::static_pointer_cast<UITipletProxy>(tracker()), instance_);
}

// ---- rendering ----

void UITipletProxy::renderModuleImage()
{
    if (!bridge_)
        return;
    auto window = ui();
    const float s = pixelScale();
    const ISize size = bridge_->moduleSize();
    const int32_t w = tipletProxySurfaceSide(float(size.width), s);
    const int32_t h = tipletProxySurfaceSide(float(size.height), s);
    // Dropping the surface along with the image means the next usable size builds a new one and so
    // gets a full redraw.
    if (w == 0 || h == 0) {
        surface_.reset();
        image_.reset();
        return;
    }
    // Compares pixels rather than units, so a change of scale alone also makes a new surface: 157
    // units need 157 pixels at scale 1 but 314 at scale 2.
    if (!surface_ || surface_->width() != w || surface_->height() != h) {
        setFixedSize(float(std::max(size.width, 0)), float(std::max(size.height, 0)));
        auto next = Surface::make(w, h);
        if (!next) {
            // Out of memory for the pixels: show nothing rather than stale or half pixels.
            logWarning(L"Could not create the surface of a hosted module's panel");
            surface_.reset();
            image_.reset();
            return;
        }
        surface_ = std::move(next);
        // A new surface holds none of the module's earlier drawing, so rendering just the dirty
        // region would leave the rest blank.
        fullRedraw_ = true;
    }
    if (window)
        bridge_->setScales(window->backingScale(), window->uiScale());
    // With fullRedraw_ false the surface keeps its earlier pixels and only the dirty region is
    // drawn over them. The flag is cleared after the render, so an early return above leaves a
    // pending full redraw in place.
    bridge_->render(surface_->canvas(), surface_->width(), surface_->height(), fullRedraw_);
    image_ = surface_->makeImageSnapshot();
    fullRedraw_ = false;
}

void UITipletProxy::paint(Canvas& canvas)
{
    UIComponent::paint(canvas);
    renderModuleImage();
    if (!image_)
        return;
    // Undoes the scaling of the surface size so that one image pixel lands on one device pixel,
    // which nearest sampling then copies without blur.
    const float s = pixelScale();
    canvas.drawImageRect(*image_, Rect{0, 0, float(image_->width()) / s, float(image_->height()) / s},
                         Sampling::Nearest);
}

void UITipletProxy::invalidateModuleRect(float left, float top, float right, float bottom)
{
    auto window = ui();
    if (!window)
        return;
    // Converts module pixels to window units and clips them to the proxy. With the proxy at (100,
    // 20) and scale 2, the pixel rectangle 20, 10, 60, 30 becomes 110, 25, 130, 35; one wholly
    // outside ends up empty and is dropped.
    const float s = pixelScale();
    const Rect own = boundsInWindow();
    Rect r{own.left + left / s, own.top + top / s, own.left + right / s, own.top + bottom / s};
    r = Rect{std::max(r.left, own.left), std::max(r.top, own.top), std::min(r.right, own.right),
             std::min(r.bottom, own.bottom)};
    if (!r.isEmpty())
        window->invalidateRect(r);
}

// ---- input ----

bool UITipletProxy::sendToModule(const TipletUiEvent& record, UIEvent& hostEvent)
{
    if (!bridge_)
        return false;
    // The record's positions were scaled with the window's current scale, so the module gets the
    // same scales before it interprets them.
    if (auto window = ui())
        bridge_->setScales(window->backingScale(), window->uiScale());
    // Held: the module's handlers may drop this proxy from the tree.
    auto bridge = bridge_;
    const bool handled = bridge->dispatchEvent(record);
    // A handled event stops here, so the proxy's ancestors do not act on it too.
    if (handled)
        hostEvent.stopPropagation();
    return handled;
}

void UITipletProxy::forwardMouseEvent(MouseEvent& event)
{
    // Indexed by the host's event type and gives the record's kind; a 0 marks a type that is not
    // forwarded.
    static constexpr int32_t kinds[] = {1, 2, 3, 4, 0, 5, 7};
    const int32_t type = event.type();
    if (type < MouseEvent::Move || type > MouseEvent::CaptureLost || kinds[type] == 0)
        return;
    auto window = ui();
    // During a capture the module still owns the pointer, so the leave is withheld;
    // releaseCaptureForModule delivers it later if the pointer ended up outside.
    if (type == MouseEvent::Leave && window && window->captured().get() == this)
        return;
    const float s = pixelScale();
    TipletUiEvent record;
    record.kind = kinds[type];
    record.x = event.localPosition().x * s;
    record.y = event.localPosition().y * s;
    record.dx = event.delta().x * s;
    record.dy = event.delta().y * s;
    record.button = event.button();
    record.pen = event.isPenInput();
    record.shift = event.isModifierDown(0);
    record.command = event.isModifierDown(1);
    record.option = event.isModifierDown(2);
    auto self = tracker();
    sendToModule(record, event);

    auto files = tipletProxyFileDrag(event.payload());
    // Tested again after the dispatch, because the module's handlers may have taken the proxy out
    // of the window.
    if (!files || !bridge_ || !ui())
        return;
    // The payload is shared with the drag's source and other receivers, so the flags are only ever
    // raised here; a module that is not the target leaves another's answer alone.
    if (type == MouseEvent::Move && bridge_->isOverFileTarget())
        files->overTarget = true;
    if (type == MouseEvent::Up && bridge_->wasFileDropped() && !files->dropped)
        files->dropped = true;
}

void UITipletProxy::onKey(KeyEvent& event)
{
    TipletUiEvent record;
    switch (event.type()) {
    case KeyEvent::KeyDown:
        record.kind = 8;
        record.keyCode = event.keyCode();
        break;
    case KeyEvent::KeyUp:
        record.kind = 9;
        record.keyCode = event.keyCode();
        break;
    case KeyEvent::Character:
        record.kind = 10;
        record.character = event.character();
        break;
    default:
        return;
    }
    record.shift = event.isModifierDown(0);
    record.command = event.isModifierDown(1);
    record.option = event.isModifierDown(2);
    sendToModule(record, event);
}

// Sends the modifier state alone; the position and button of -1 keep the record from looking like
// a pointer at the corner.
void UITipletProxy::forwardKeyEvent(KeyEvent& event)
{
    TipletUiEvent record;
    record.kind = 6;
    record.x = record.y = -1;
    record.button = -1;
    record.shift = event.isModifierDown(0);
    record.command = event.isModifierDown(1);
    record.option = event.isModifierDown(2);
    sendToModule(record, event);
}

void UITipletProxy::onFocus(FocusEvent& event)
{
    if (bridge_)
        bridge_->setFocused(event.type() == FocusEvent::Gained);
}

void UITipletProxy::captureForModule(bool lockCursor)
{
    if (auto window = ui())
        window->captureMouse(tracker(), lockCursor);
}

void UITipletProxy::releaseCaptureForModule()
{
    auto window = ui();
    if (!window)
        return;
    const Point p = window->mousePosition();
    const Rect own = boundsInWindow();
    // Treats the pointer as a one-unit square and tests its overlap with the proxy. A pointer
    // exactly at the right edge is outside, while one half a unit left of the left edge still
    // counts as inside.
    const bool outside = !(p.x < own.right && p.x + 1 > own.left && p.y < own.bottom && p.y + 1 > own.top);
    // Makes up for the leave that forwardMouseEvent withheld during the capture; without it the
    // module could keep a control in its hovered look.
    if (outside && bridge_) {
        TipletUiEvent left;
        left.kind = 5;
        left.button = 0;
        bridge_->dispatchEvent(left);
    }
    window->releaseMouseCapture();
}

// ---- requests of the module ----

void UITipletProxy::setModuleCursor(const MouseCursor& cursor) { setStyle<styles::MouseCursor>(cursor); }

void UITipletProxy::setDocText(const std::wstring& text) { setStyle<styles::DocTag>(text); }

void UITipletProxy::requestDrag(float x, float y) { onDragRequested.emit(x, y); }

void UITipletProxy::requestRemove()
{
    onRemoveRequested.emit(*this);
    laneRemoveRequested_.emit();
}

// Marks the address of active as dirty; commitProperties looks for that key and updates the
// dimming.
void UITipletProxy::setActive(bool value) { setProperty(active, value); }

void UITipletProxy::invalidateUpdate() { invalidate(updateKey()); }

void UITipletProxy::openParameterContext(const int32_t* indices, int32_t count)
{
    if (!ui() || !instance_ || !indices)
        return;
    std::vector<std::shared_ptr<ParameterBase>> wrappers;
    // Indices without a wrapper are skipped, and the event is sent even if none remain.
    for (int32_t i = 0; i < count; ++i)
        if (auto wrapper = instance_->parameterWrapper(indices[i]))
            wrappers.push_back(std::move(wrapper));
    ParameterContextEvent event(wrappers, nullptr);
    sendEvent(event);
}

void UITipletProxy::ownerToInstance(ModulationTargetId& target) const
{
    // Owner 0xFFFF stands for the module itself and is replaced by the instance's id. The change
    // is made in the caller's target, so adding with 0xFFFF and later removing with the real id
    // reach the same map entry.
    if (target.owner == 0xFFFF && instance_)
        target.owner = instance_->instanceId();
}

void UITipletProxy::addModulationArea(ModulationTargetId& target, bool vertical, const Rect& rect, Point anchor,
                                      Point offset)
{
    ownerToInstance(target);
    // The old mirror must unregister before its successor for the same target is made; replacing
    // it by assignment alone would destroy it after the new one had registered.
    mirrors_.erase(target);
    const TipletModulationArea area{target, vertical, rect, anchor, offset};
    areas_[target] = area;
    if (const auto& make = installedTipletModulationMirrorMaker())
        if (auto mirror = make(*this, model_, area))
            mirrors_[target] = std::move(mirror);
}

void UITipletProxy::updateModulationArea(ModulationTargetId& target, bool vertical, const Rect& rect, Point anchor,
                                         Point offset)
{
    ownerToInstance(target);
    auto it = areas_.find(target);
    if (it == areas_.end())
        return;
    it->second = TipletModulationArea{target, vertical, rect, anchor, offset};
    // An area can exist without a mirror, when no maker was installed or the maker returned null.
    if (auto mirror = mirrors_.find(target); mirror != mirrors_.end())
        mirror->second->update(it->second);
}

void UITipletProxy::removeModulationArea(ModulationTargetId& target)
{
    ownerToInstance(target);
    areas_.erase(target);
    mirrors_.erase(target);
}

void UITipletProxy::setModal(bool modal)
{
    if (modal == modal_)
        return;
    // Stored before the event goes out, so a handler that calls back with the same value returns
    // at the test above.
    modal_ = modal;
    ModalModeEvent event(modal);
    sendEvent(event);
}

// ---- tree ----

void UITipletProxy::onAttachedToUi(UIComponent&, std::shared_ptr<UI> window)
{
    if (!window)
        return;
    metaModeUi_ = window;
    // Both connections use metaModeToken_, the handle by which onDetachedFromUi removes them
    // again.
    window->onMetaModeBegin.connect(metaModeToken_, [this](std::shared_ptr<MetaModePayload> payload) {
        onMetaModeBegan(std::move(payload));
    });
    window->onMetaModeEnd.connect(metaModeToken_, [this](std::shared_ptr<MetaModePayload> payload) {
        onMetaModeEnded(std::move(payload));
    });
}

void UITipletProxy::onDetachingFromUi(UIComponent&, std::shared_ptr<UI>)
{
    // Ends modal mode while the proxy is still in the tree, so the event can still reach its
    // ancestors.
    if (modal_)
        setModal(false);
}

void UITipletProxy::onDetachedFromUi(UIComponent&, std::shared_ptr<UI> window)
{
    if (window) {
        window->onMetaModeBegin.disconnect(metaModeToken_);
        window->onMetaModeEnd.disconnect(metaModeToken_);
    }
    metaModeUi_.reset();
}

void UITipletProxy::onMetaModeBegan(std::shared_ptr<MetaModePayload> payload)
{
    if (!payload || !bridge_)
        return;
    auto files = tipletProxyFileDrag(*payload);
    if (!files)
        return;
    std::vector<std::string> paths;
    for (const auto& file : files->files)
        paths.push_back(file.string());
    // Raised but not cleared on refusal, since another module may already have accepted the same
    // files.
    if (bridge_->beginFileDrag(paths))
        files->accepted = true;
}

void UITipletProxy::onMetaModeEnded(std::shared_ptr<MetaModePayload> payload)
{
    if (payload && bridge_ && tipletProxyFileDrag(*payload))
        bridge_->endFileDrag();
}

void UITipletProxy::update()
{
    UIComponent::update();
    if (bridge_)
        bridge_->update();
    // Each update requests the next, which keeps the module's models supplied; the constructor
    // starts the chain.
    requestUpdate();
}

void UITipletProxy::commitProperties(const DirtyFlags& flags)
{
    UIComponent::commitProperties(flags);
    if (flags.contains(updateKey()) && bridge_)
        bridge_->validate();
    if (flags.contains(&active) || flags.contains(&enabledKey_)) {
        // A proxy without an instance counts as enabled, so just the lane's state can dim it.
        const bool enabled = !instance_ || instance_->isEnabled();
        if (enabled && active) {
            clearLayerPaint();
        } else {
            Paint paint;
            paint.setColorFilter(getStyle<styles::DisabledColorMatrix>());
            // Fades further when both are off: 200/255 is about 0.78 opacity, while the lane or
            // the module alone gives 230/255, about 0.90.
            paint.setAlphaf(!enabled && !active ? 200.0f / 255.0f : 230.0f / 255.0f);
            setLayerPaint(paint);
        }
    }
}

} // namespace corvid
