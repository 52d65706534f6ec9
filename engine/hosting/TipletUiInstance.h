#pragma once

#include "engine/gfx/Region.h"
#include "engine/ui/modules/UITipletProxy.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class Editor;
class ModalModeEvent;
class ModulationAreaEvent;
class ParameterContextEvent;
class TipletInstanceImpl;
class UI;
class UIComponent;

// Shows a hosted module's own editor through one proxy in the host's panel: the proxy asks
// for the module's size and pixels (only what changed since the last render), hands it input,
// focus and file drags; the module's repaints, capture, cursor, help text, resize, refresh,
// drag and remove requests, parameter context menus, modulation targets and modal mode come
// back to the proxy. One per proxy, owned by it; it holds the instance, so either may go
// first. Main thread only.
class TipletUiInstance final : public TipletUiBridge
{
public:
    // The bridge maker the proxies use: a module whose product has no editor (or no working
    // instance behind it) gets a bridge of size 0 x 0 that renders nothing and handles no
    // input.
    static std::shared_ptr<TipletUiBridge> make(const std::shared_ptr<UITipletProxy>& placeholder,
                                                const std::shared_ptr<TipletInstance>& instance);

    TipletUiInstance(const std::shared_ptr<UITipletProxy>& placeholder, std::shared_ptr<TipletInstanceImpl> instance);
    ~TipletUiInstance() override;
    TipletUiInstance(const TipletUiInstance&) = delete;
    TipletUiInstance& operator=(const TipletUiInstance&) = delete;

    ISize moduleSize() override;
    void setScales(float backingScale, float uiScale) override;
    void render(Canvas& canvas, int32_t width, int32_t height, bool full) override;
    void validate() override;
    void update() override;
    void setFocused(bool focused) override;
    bool dispatchEvent(const TipletUiEvent& event) override;
    bool beginFileDrag(const std::vector<std::string>& paths) override;
    void endFileDrag() override;
    bool isOverFileTarget() override;
    bool wasFileDropped() override;

    // The module's pixels still to be painted.
    const Region& dirtyRegion() const { return dirty_; }
    const std::shared_ptr<UI>& hostedUi() const { return ui_; }

private:
    void onDirtyRegion(const Region& region);
    void onCaptureChanged(UIComponent* component, bool lockCursor);
    void onCursorChanged(const MouseCursor& cursor);
    void onResizeRequested(float width, float height);
    void onRefreshRequested();
    void onParameterContext(ParameterContextEvent& event);
    void onModulationArea(ModulationAreaEvent& event);
    void onModalMode(ModalModeEvent& event);
    void onValidationRequested();
    // The module's editor changed its modulation selection: the instance tells its host.
    void onSelectionChanged();
    void refreshHelpTextWatch();
    void forwardHelpText();
    // Modifier-up for every modifier the module still holds down.
    void releaseModifiers();
    void syncModifier(int modifier, bool held);

    Region dirty_;
    Region rendering_; // the region of the render under way, swapped out of dirty_
    bool modifiers_[3] = {false, false, false};
    std::weak_ptr<UITipletProxy> placeholder_;
    std::shared_ptr<TipletInstanceImpl> instance_;
    std::shared_ptr<Editor> editor_;
    std::shared_ptr<UI> ui_;
    std::weak_ptr<UIComponent> helpSource_;
    // Whether the host's mouse is captured on the module's behalf.
    bool hostCaptured_ = false;
    // Tracks every connection this bridge makes.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace corvid
