#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/widgets/StaticBitmap.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvid {
class Controller;
class DragHandler;
class HListContainer;
class Label;
class MouseEvent;
class Region;
class SettingsFile;
class UndoHandler;
class VListContainer;
class WindowSizeHandler;
} // namespace corvid

namespace corvid::vandrel {

class CorvidButton;
class CorvidKnob;
class CorvidToggleButton;
class KnobParameterLabel;
class Meter;
class PresetPicker;
class ToolTipContainer;
class VandrelController;
class VandrelEditorModel;

// The flagship's address for help, shown by the credits view's "Online Support".
inline constexpr const wchar_t* onlineSupportAddress = L"https://corvid.example/support/vandrel";

// A glow picture stretched over its bounds at an opacity of its own, drawn with that opacity
// straight over what lies below. A layer would come to the same pixels (one picture, nothing
// overlapping within it) but clear and blend every repainted pixel of it once more.
class GlowBitmap : public StaticBitmap
{
public:
    // Repaints the pixels the new opacity changes, once the bitmap was painted where it stands,
    // but for the window's device pixels in `covered` (what is painted over the bitmap there
    // is opaque: nothing of it shows); before that `content` (the inked part, in the bitmap's
    // units) or, without it, the whole bitmap. Nothing when the opacity stays.
    void setOpacity(uint8_t alpha, const Rect* content = nullptr, const Region* covered = nullptr);
    uint8_t opacity() const { return opacity_; }
    void paint(Canvas& canvas) override;

private:
    // Which 8-bit values occur in each row and each column of the picture as drawn at full
    // opacity on the device pixels: a pixel changes with the opacity exactly when one of its
    // values times the opacity rounds otherwise, so the rows and columns in which any value
    // does bound the pixels to repaint. Kept for one placement within a pixel and one scale.
    struct Values
    {
        uint64_t bits[4] = {0, 0, 0, 0};
    };
    bool analyse();
    std::vector<Values> rowValues_;
    std::vector<Values> columnValues_;
    Matrix analysed_;
    IRect analysedPixels_;
    const Image* analysedImage_ = nullptr;
    float analysedWidth_ = 0;
    float analysedHeight_ = 0;
    // Where the last paint put the bitmap, or nothing when it could not tell; good while the
    // bitmap stays at that place and scale.
    std::optional<Matrix> painted_;
    Rect paintedWindow_;
    float paintedScale_ = 0;
    uint8_t opacity_ = 255;
};

// The flagship's panel: a skinned 720 × 540 face with the top bar (logo, preset picker, undo
// and redo, snapshots A and B with the copy between them, the tooltip switch), the logo and
// VU meter, the two Glisk knobs with their glows, read-outs, titles and link marks, the link
// and bypass switches, the Trim knob, the tooltips over all of it and the credits view behind
// the logo. Its controls are made by `populate`, when a window first shows the panel, so
// instances that are never shown do not pay for the skin. Main thread only.
class UIVandrelLarge : public UIComponent
{
public:
    static constexpr float width = 720;
    static constexpr float height = 540;

    explicit UIVandrelLarge(const std::shared_ptr<Controller>& controller);
    ~UIVandrelLarge() override;

    // Makes the controls and connects them; later calls do nothing.
    void populate();
    bool populated() const { return meter_ != nullptr; }

    // What the product editor asks of its panel: the size is fixed, nothing is requested.
    std::shared_ptr<WindowSizeHandler> windowSizeHandler() const { return nullptr; }
    EventSlot<float, float>& onResizeRequested() { return resizeRequested_; }
    EventSlot<>& onRefreshRequested() { return refreshRequested_; }

    // Runs the snapshot flashes.
    void update() override;

    // A time-limited tint of a snapshot button after a copy; all zero reads as ended.
    struct SnapshotFlash
    {
        float from = 0;
        float to = 0;
        float duration = 0;
        uint32_t startTime = 0;
    };

    // The flash's opacity at `phase` (0 … 1): three pulses.
    static float flashAlpha(float phase);
    // A glow's opacity for its Glisk value.
    static float glowAlpha(float value);
    // "Version 1.0.9 - x86_64" and the format by host kind.
    static std::wstring versionText(uint32_t version, int32_t hostKind);

    // The user's actions and the refreshes, as the controls and events run them.
    void toggleSnapshot();
    void copyConfiguration();
    void updateSnapshotButtons();
    void updateLinkIndicators();
    void updateEnabledState();
    void updateGlows();
    void updateKnobTitles();
    void updateUndoRedoButtons();
    void onUndoClicked();
    void onRedoClicked();
    void toggleTooltips();
    void reloadTooltipSetting();
    void updateTooltipButton();
    void showCredits();
    static void openUserGuide();
    static void openOnlineSupport();

    // For tests: the panel's parts (empty until populated).
    const std::shared_ptr<UIComponent>& creditsView() const { return creditsView_; }
    const std::shared_ptr<Label>& versionLabel() const { return versionLabel_; }
    const std::shared_ptr<UIComponent>& background() const { return background_; }
    const std::shared_ptr<UIComponent>& topBar() const { return topBar_; }
    const std::shared_ptr<UIComponent>& glowLayer() const { return glowLayer_; }
    const std::shared_ptr<UIComponent>& centreColumn() const { return centreColumn_; }
    const std::shared_ptr<StaticBitmap>& logo() const { return logo_; }
    const std::shared_ptr<GlowBitmap>& midGlow() const { return midGlow_; }
    const std::shared_ptr<GlowBitmap>& highGlow() const { return highGlow_; }
    // The glows' inked parts, in their own units (found when first asked: that decodes the picture).
    const Rect& midGlowInk() const;
    const Rect& highGlowInk() const;
    const std::shared_ptr<VListContainer>& midValueGroup() const { return midValueGroup_; }
    const std::shared_ptr<VListContainer>& highValueGroup() const { return highValueGroup_; }
    const std::shared_ptr<KnobParameterLabel>& midReadout() const { return midReadout_; }
    const std::shared_ptr<KnobParameterLabel>& highReadout() const { return highReadout_; }
    const std::shared_ptr<StaticBitmap>& midLinkMark() const { return midLinkMark_; }
    const std::shared_ptr<StaticBitmap>& highLinkMark() const { return highLinkMark_; }
    const std::shared_ptr<KnobParameterLabel>& trimValueLabel() const { return trimValueLabel_; }
    const std::shared_ptr<CorvidKnob>& midKnob() const { return midKnob_; }
    const std::shared_ptr<CorvidKnob>& highKnob() const { return highKnob_; }
    const std::shared_ptr<CorvidKnob>& trimKnob() const { return trimKnob_; }
    const std::shared_ptr<StaticBitmap>& midTitle() const { return midTitle_; }
    const std::shared_ptr<StaticBitmap>& highTitle() const { return highTitle_; }
    const std::shared_ptr<Meter>& meter() const { return meter_; }
    const std::shared_ptr<UIComponent>& aHolder() const { return aHolder_; }
    const std::shared_ptr<UIComponent>& bHolder() const { return bHolder_; }
    const std::shared_ptr<CorvidButton>& aFlashOverlay() const { return aFlashOverlay_; }
    const std::shared_ptr<CorvidButton>& bFlashOverlay() const { return bFlashOverlay_; }
    const std::shared_ptr<CorvidButton>& aButton() const { return aButton_; }
    const std::shared_ptr<CorvidButton>& bButton() const { return bButton_; }
    const std::shared_ptr<CorvidButton>& undoButton() const { return undoButton_; }
    const std::shared_ptr<CorvidButton>& redoButton() const { return redoButton_; }
    const std::shared_ptr<CorvidButton>& copyButton() const { return copyButton_; }
    const std::shared_ptr<CorvidButton>& tooltipButton() const { return tooltipButton_; }
    const std::shared_ptr<CorvidButton>& logoButton() const { return logoButton_; }
    const std::shared_ptr<CorvidToggleButton>& bypassSwitch() const { return bypassSwitch_; }
    const std::shared_ptr<CorvidToggleButton>& linkSwitch() const { return linkSwitch_; }
    const std::shared_ptr<UIComponent>& tooltipLayer() const { return tooltipLayer_; }
    const std::shared_ptr<ToolTipContainer>& copyTooltip() const { return copyTooltip_; }
    const std::shared_ptr<PresetPicker>& presetPicker() const { return presetPicker_; }
    const std::shared_ptr<CorvidButton>& userGuideButton() const { return userGuideButton_; }
    const std::shared_ptr<CorvidButton>& onlineSupportButton() const { return onlineSupportButton_; }
    bool showsTooltips() const { return showTooltips_; }
    // "Vandrel.conf"; empty until populated.
    SettingsFile* settingsFile() const { return settings_.get(); }
    const SnapshotFlash& aFlash() const { return aFlash_; }
    const SnapshotFlash& bFlash() const { return bFlash_; }

private:
    void buildTopBar();
    void buildTooltips();
    void buildCreditsView();
    void configureGliskKnob(const std::shared_ptr<CorvidKnob>& knob, bool mid);
    void onKnobDragStarted(DragHandler& handler, MouseEvent& event);
    void onKnobDragged(DragHandler& handler, MouseEvent& event);
    void onKnobDragEnded(DragHandler& handler, MouseEvent& event);
    void onMidKnobReset();
    void onHighKnobReset();
    void animateFlash(UIComponent& holder, UIComponent& overlay, const SnapshotFlash& flash);
    std::shared_ptr<UndoHandler> undoHandler() const;
    uint32_t now() const;

    std::shared_ptr<UIComponent> creditsView_;
    std::shared_ptr<UIComponent> centreColumn_;
    std::shared_ptr<GlowBitmap> midGlow_;
    std::shared_ptr<GlowBitmap> highGlow_;
    // Where each glow has ink: a new alpha changes no pixel outside it.
    mutable std::optional<Rect> midGlowInk_;
    mutable std::optional<Rect> highGlowInk_;
    std::shared_ptr<VListContainer> midValueGroup_;
    std::shared_ptr<VListContainer> highValueGroup_;
    std::shared_ptr<StaticBitmap> midLinkMark_;
    std::shared_ptr<StaticBitmap> highLinkMark_;
    std::shared_ptr<KnobParameterLabel> trimValueLabel_;
    std::shared_ptr<CorvidKnob> midKnob_;
    std::shared_ptr<CorvidKnob> highKnob_;
    std::shared_ptr<CorvidKnob> trimKnob_;
    std::shared_ptr<StaticBitmap> midTitle_;
    std::shared_ptr<StaticBitmap> highTitle_;
    std::shared_ptr<Meter> meter_;
    std::shared_ptr<VandrelController> controller_;
    std::shared_ptr<VandrelEditorModel> model_;
    std::shared_ptr<UIComponent> aHolder_;
    std::shared_ptr<UIComponent> bHolder_;
    std::shared_ptr<CorvidButton> aFlashOverlay_;
    std::shared_ptr<CorvidButton> bFlashOverlay_;
    std::shared_ptr<CorvidButton> aButton_;
    std::shared_ptr<CorvidButton> bButton_;
    std::shared_ptr<CorvidButton> undoButton_;
    std::shared_ptr<CorvidButton> redoButton_;
    std::shared_ptr<CorvidButton> copyButton_;
    std::shared_ptr<CorvidButton> tooltipButton_;
    std::shared_ptr<CorvidToggleButton> bypassSwitch_;
    std::shared_ptr<CorvidToggleButton> linkSwitch_;
    std::shared_ptr<UIComponent> tooltipLayer_;
    std::shared_ptr<ToolTipContainer> copyTooltip_;
    // The Glisk parameter whose knob leads a linked drag; it keeps the model alive meanwhile.
    std::shared_ptr<ParameterBase> linkLeader_;
    bool showTooltips_ = true;
    SnapshotFlash aFlash_;
    SnapshotFlash bFlash_;
    std::unique_ptr<SettingsFile> settings_;

    // Held for tests and the tooltips; the tree owns them.
    std::shared_ptr<UIComponent> background_;
    std::shared_ptr<UIComponent> topBar_;
    std::shared_ptr<UIComponent> glowLayer_;
    std::shared_ptr<StaticBitmap> logo_;
    std::shared_ptr<KnobParameterLabel> midReadout_;
    std::shared_ptr<KnobParameterLabel> highReadout_;
    std::shared_ptr<CorvidButton> logoButton_;
    std::shared_ptr<PresetPicker> presetPicker_;
    std::shared_ptr<Label> versionLabel_;
    std::shared_ptr<CorvidButton> userGuideButton_;
    std::shared_ptr<CorvidButton> onlineSupportButton_;
    EventSlot<float, float> resizeRequested_;
    EventSlot<> refreshRequested_;
};

} // namespace corvid::vandrel
