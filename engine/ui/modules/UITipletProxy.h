#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/gfx/Geometry.h"
#include "engine/platform/EventSlot.h"
#include "engine/platform/x11/Cursor.h"
#include "engine/ui/modules/UITipletLaneModel.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class EditorModel;
class Image;
class MetaModePayload;
class Surface;
class TipletInstance;
class UITipletProxy;

// One input forwarded into a hosted module's UI.
struct TipletUiEvent
{
    // 1 pointer move, 2 button down, 3 button up, 4 double click, 5 pointer left,
    // 6 modifiers only, 7 capture lost, 8 key down, 9 key up, 10 character.
    int32_t kind = 0;
    float x = 0, y = 0;   // pixels from the proxy's top left corner
    float dx = 0, dy = 0; // pixels
    int32_t button = 5;   // 0 left, 1 right, 5 none; -1 for kind 6
    int32_t pen = 0;
    uint8_t shift = 0, command = 0, option = 0;
    int32_t keyCode = 0;
    int32_t character = 0;
};

// The link between a proxy and the module's own UI: what the proxy asks of it. The module
// side makes one per proxy through the installed maker.
class TipletUiBridge
{
public:
    virtual ~TipletUiBridge() = default;

    // The module root's size in UI units, each side rounded up.
    virtual ISize moduleSize() = 0;
    virtual void setScales(float backingScale, float uiScale) = 0;
    // Renders the module's dirty region (all of it when full) into the canvas.
    virtual void render(Canvas& canvas, int32_t width, int32_t height, bool full) = 0;
    virtual void validate() = 0;
    // Validates and lets the module's models deliver what the processing side published.
    virtual void update() = 0;
    virtual void setFocused(bool focused) = 0;
    // Whether the module handled it.
    virtual bool dispatchEvent(const TipletUiEvent& event) = 0;
    // Whether the module accepts these files.
    virtual bool beginFileDrag(const std::vector<std::string>& paths) = 0;
    virtual void endFileDrag() = 0;
    virtual bool isOverFileTarget() = 0;
    virtual bool wasFileDropped() = 0;
};

using TipletUiBridgeMaker = std::function<std::shared_ptr<TipletUiBridge>(
    const std::shared_ptr<UITipletProxy>& proxy, const std::shared_ptr<TipletInstance>& instance)>;
// Installed once by the module side; without it proxies have no bridge.
void setTipletUiBridgeMaker(TipletUiBridgeMaker maker);

// Modulation targets by owner, then index.
struct TipletTargetOrder
{
    bool operator()(const ModulationTargetId& a, const ModulationTargetId& b) const
    {
        return a.owner != b.owner ? a.owner < b.owner : a.index < b.index;
    }
};

// Where a module control that takes modulation sits, in the proxy's coordinates.
struct TipletModulationArea
{
    ModulationTargetId target;
    bool vertical = false;
    Rect rect;
    Point anchor;
    Point offset;
};

// The host-side stand-in of one such control (its modulation selector in the host's tree);
// it unregisters itself when destroyed.
class TipletModulationMirror
{
public:
    virtual ~TipletModulationMirror() = default;
    virtual void update(const TipletModulationArea& area) = 0;
};

using TipletModulationMirrorMaker = std::function<std::unique_ptr<TipletModulationMirror>(
    UITipletProxy& proxy, const std::shared_ptr<EditorModel>& model, const TipletModulationArea& area)>;
void setTipletModulationMirrorMaker(TipletModulationMirrorMaker maker);

// Stands for a hosted module in the host's tree: paints the module's own UI, rendered off
// screen at the module's size, forwards input, focus and file drags into it and carries
// the module's requests (repaints, capture, cursor, help text, drag and remove, modal mode,
// parameter context, modulation targets) into the host. Dimmed while its lane is off or the
// module is switched off. It is the module's lane component. Main thread only.
class UITipletProxy : public UIComponent, public TipletLaneItem
{
public:
    // The largest off-screen surface side in pixels; a module asking for more is drawn cut.
    static constexpr int32_t maxSurfaceSide = 8192;

    UITipletProxy(std::shared_ptr<TipletInstance> instance, std::shared_ptr<EditorModel> model);
    ~UITipletProxy() override;

    // The lane's enabled state (its address is the key the lane invalidates).
    bool active = true;
    // The module's panel asked to be dragged (press position in the module) or removed.
    EventSlot<float, float> onDragRequested;
    EventSlot<UIComponent&> onRemoveRequested;

    // The lane's view of the same (setActive invalidates `active`).
    bool isActive() const override { return active; }
    void setActive(bool value) override;
    std::shared_ptr<TipletInstance> laneInstance() const override { return instance_; }
    EventSlot<float, float>& laneDragRequested() override { return onDragRequested; }
    EventSlot<>& laneRemoveRequested() override { return laneRemoveRequested_; }

    const std::shared_ptr<TipletInstance>& instance() const { return instance_; }
    const std::shared_ptr<TipletUiBridge>& bridge() const { return bridge_; }
    const std::shared_ptr<Surface>& surface() const { return surface_; }
    bool isModal() const { return modal_; }
    const std::map<ModulationTargetId, TipletModulationArea, TipletTargetOrder>& modulationAreas() const { return areas_; }
    // The key the lane and the module invalidate for a validation of the module's UI.
    static const void* updateKey();

    // ---- called by the bridge ----
    void invalidateModuleRect(float left, float top, float right, float bottom);
    void captureForModule(bool lockCursor);
    void releaseCaptureForModule();
    void setModuleCursor(const MouseCursor& cursor);
    void setDocText(const std::wstring& text);
    void requestDrag(float x, float y);
    void requestRemove();
    void invalidateUpdate();
    void openParameterContext(const int32_t* indices, int32_t count);
    void addModulationArea(ModulationTargetId& target, bool vertical, const Rect& rect, Point anchor, Point offset);
    void updateModulationArea(ModulationTargetId& target, bool vertical, const Rect& rect, Point anchor,
                              Point offset);
    void removeModulationArea(ModulationTargetId& target);
    void setModal(bool modal);

    void paint(Canvas& canvas) override;
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;
    virtual void forwardMouseEvent(MouseEvent& event);
    virtual void forwardKeyEvent(KeyEvent& event);

private:
    void createUi();
    void renderModuleImage();
    bool sendToModule(const TipletUiEvent& record, UIEvent& hostEvent);
    void onKey(KeyEvent& event);
    void onFocus(FocusEvent& event);
    void onAttachedToUi(UIComponent&, std::shared_ptr<UI> ui);
    void onDetachingFromUi(UIComponent&, std::shared_ptr<UI> ui);
    void onDetachedFromUi(UIComponent&, std::shared_ptr<UI> ui);
    void onMetaModeBegan(std::shared_ptr<MetaModePayload> payload);
    void onMetaModeEnded(std::shared_ptr<MetaModePayload> payload);
    void ownerToInstance(ModulationTargetId& target) const;

    std::map<ModulationTargetId, TipletModulationArea, TipletTargetOrder> areas_;
    std::map<ModulationTargetId, std::unique_ptr<TipletModulationMirror>, TipletTargetOrder> mirrors_;
    std::shared_ptr<EditorModel> model_;
    std::shared_ptr<TipletInstance> instance_;
    std::shared_ptr<TipletUiBridge> bridge_;
    EventSlot<> laneRemoveRequested_;
    std::shared_ptr<Surface> surface_;
    std::shared_ptr<const Image> image_;
    bool fullRedraw_ = true;
    bool modal_ = false;
    bool enabledKey_ = false; // its address is the "enabled" key
    std::weak_ptr<UI> metaModeUi_;
    std::shared_ptr<int> metaModeToken_ = std::make_shared<int>(0);
};

} // namespace corvid
