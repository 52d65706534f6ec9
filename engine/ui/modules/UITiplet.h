#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/registry/HostContext.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvid {

class Controller;
class EditorModel;
class ExpandContainer;
class FadeContainer;
class Paint;
class ResizeHandle;
class SidechainSelector;
class TextButton;
class TipletInputSelector;
class TipletToggleButton;
class VListContainer;
class WindowSizeHandler;
template <typename T, bool isEnum>
class Parameter;

// The frame of every module panel: a 25-unit header row (on/off toggle button, name and
// hover-faded settings, minimize and remove buttons), a collapsible settings panel (it
// slides open inside a modular host, and opens at once where the frame is the whole
// window, so the host's window is resized once), the product's content area and, when
// the panel is the whole plug-in window, a footer with the legacy-mode warning, the help
// line and the resize grip. Inside a modular host (host kind 3) the body can be minimized
// and the header is the module's drag handle. 157 units wide. Main thread only.
class UITiplet : public UIComponent
{
public:
    static constexpr float width = 157;
    static constexpr float headerHeight = 25;
    static constexpr float footerHeight = 29;
    static constexpr int32_t hostedKind = 3;

    // Makes the settings panel shown under the header (standalone: the frame is the whole
    // window). It starts as makeDefaultSettingsPanel; an empty factory falls back to it.
    using SettingsPanelFactory =
        std::function<std::shared_ptr<UIComponent>(const std::shared_ptr<Controller>&, bool standalone)>;
    static SettingsPanelFactory& settingsPanelFactory();
    // The module's preset row (TipletSettingsPanel).
    static std::shared_ptr<UIComponent> makeDefaultSettingsPanel(const std::shared_ptr<Controller>& controller,
                                                                 bool standalone);

    UITiplet(std::shared_ptr<Controller> controller, HostContext context);
    ~UITiplet() override;

    // Builds the header row into the header slot; called once by the product panel.
    void createHeader(const std::wstring& name, const std::wstring& description);

    // A key-input selector bound to `selector`, 5 units in from both sides at `top` of the
    // product's area, where a panel puts the controls of its header.
    std::shared_ptr<TipletInputSelector> addInputSelector(std::shared_ptr<SidechainSelector> selector, float top);

    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;

    virtual void headerPressed(float x, float y);
    EventSlot<float, float>& onHeaderPressed() { return onHeaderPressed_; }
    virtual void requestRemove();
    EventSlot<>& onRemoveRequested() { return onRemoveRequested_; }

    const std::shared_ptr<UIComponent>& settingsPanel() const { return settingsPanel_; }
    const std::shared_ptr<WindowSizeHandler>& windowSizeHandler() const { return windowSizeHandler_; }

    // Handlers of the header's controls.
    void toggleSettingsPanel();
    void toggleMinimized();
    void updateSettingsArrow();
    void updateMinimizeIcon();
    void updateHoverFade();

    // Reached by tests and derived panels.
    int32_t hostKind() const { return hostKind_; }
    bool isHosted() const { return hostKind_ == hostedKind; }
    const std::shared_ptr<EditorModel>& editorModel() const { return editorModel_; }
    const std::shared_ptr<UIComponent>& header() const { return headerSlot_; }
    const std::shared_ptr<UIComponent>& headerRow() const { return headerRow_; }
    const std::shared_ptr<TipletToggleButton>& enableSwitch() const { return enableSwitch_; }
    const std::shared_ptr<ExpandContainer>& bodyExpander() const { return bodyExpander_; }
    const std::shared_ptr<ExpandContainer>& settingsExpander() const { return settingsExpander_; }
    const std::shared_ptr<UIComponent>& footer() const { return footer_; }
    const std::shared_ptr<ResizeHandle>& resizeHandle() const { return resizeHandle_; }
    const std::shared_ptr<UIComponent>& helpLine() const { return helpLine_; }
    const std::shared_ptr<TextButton>& settingsButton() const { return settingsButton_; }
    const std::shared_ptr<TextButton>& minimizeButton() const { return minimizeButton_; }
    const std::shared_ptr<TextButton>& removeButton() const { return removeButton_; }
    const std::shared_ptr<FadeContainer>& buttonGroup() const { return buttonGroup_; }

    // A derived panel may clear it (then invalidate &showSettingsButton) to hide the
    // settings button for good.
    bool showSettingsButton = true;

    // The product's area: it sets the height and adds its controls.
    std::shared_ptr<UIComponent> contentArea;

protected:
    // Fills the frame with the main background, then a three-unit strip of `argb` across
    // its top.
    void paintBackground(Canvas& canvas, uint32_t argb);

private:
    void onMinimizedChanged();
    void followMinimized(bool animated);
    void applySettingsButtonVisibility();
    void onHeaderMouseDown(MouseEvent& event);
    Parameter<bool, false>* minimizedParameter() const;
    std::shared_ptr<TextButton> makeHeaderButton(const std::wstring& icon, const std::wstring& help);

    int32_t hostKind_ = 0;
    std::shared_ptr<EditorModel> editorModel_;
    EventSlot<float, float> onHeaderPressed_;
    EventSlot<> onRemoveRequested_;
    std::shared_ptr<ResizeHandle> resizeHandle_;
    std::shared_ptr<UIComponent> footer_;
    std::shared_ptr<UIComponent> helpLine_;
    std::shared_ptr<UIComponent> headerSlot_;
    std::shared_ptr<UIComponent> headerRow_;
    std::shared_ptr<TipletToggleButton> enableSwitch_;
    std::shared_ptr<ExpandContainer> bodyExpander_;
    std::shared_ptr<ExpandContainer> settingsExpander_;
    std::shared_ptr<UIComponent> settingsPanel_;
    std::shared_ptr<TextButton> minimizeButton_;
    std::shared_ptr<TextButton> settingsButton_;
    std::shared_ptr<TextButton> removeButton_;
    std::shared_ptr<FadeContainer> buttonGroup_;
    std::shared_ptr<VListContainer> mainColumn_;
    std::shared_ptr<WindowSizeHandler> windowSizeHandler_;
    std::shared_ptr<Controller> controller_;
};

// The backdrop of the header's button group: ten units from transparent into the main
// background colour, then that colour, so a long module name fades out under the buttons.
class GradientPanel : public UIComponent
{
public:
    GradientPanel();
    ~GradientPanel() override;
    void paint(Canvas& canvas) override;
    void commitProperties(const DirtyFlags& flags) override;
    const Paint& gradientPaint() const { return *paint_; }

private:
    std::unique_ptr<Paint> paint_;
};

} // namespace corvid
