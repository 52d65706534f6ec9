#pragma once

#include "engine/gfx/Image.h"
#include "engine/ui/toolkit/FadeContainer.h"
#include "engine/ui/toolkit/GestureHandlers.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace corvid {
class Label;
}

namespace corvid::vandrel {

// A skinned bubble with one line of text that describes one control of the panel (its
// anchor): it sits above the anchor (arrow down) or below it (arrow up), follows it when
// it moves or resizes, and fades in 800 ms after the pointer entered the anchor, at once
// when any bubble began fading out less than 100 ms before. It never takes the pointer.
// Times come from the UI's frame clock. Main thread only.
class ToolTipContainer : public FadeContainer
{
public:
    static constexpr uint32_t showDelayMs = 800;
    static constexpr uint32_t followOnMs = 100;

    explicit ToolTipContainer(bool arrowUp);
    ~ToolTipContainer() override;

    void setAnchor(const std::shared_ptr<UIComponent>& anchor);
    std::shared_ptr<UIComponent> anchor() const { return anchor_.lock(); }
    // UI units between the anchor's edge and the bubble; negative values overlap the anchor.
    void setOffset(float offset) { setProperty(offset_, offset, false); }
    float offset() const { return offset_; }
    // Replaced only when it differs; the bubble re-centres on its new width.
    void setText(const std::wstring& text);
    const std::shared_ptr<Label>& label() const { return label_; }
    bool isArrowUp() const { return arrowUp_; }

    void reposition();
    void update() override;
    void paint(Canvas& canvas) override;

    // When any bubble of the process last began to fade out (on its UI's clock); none
    // before the first fade-out.
    static std::optional<uint32_t> lastHideTime();
    static void resetLastHideTime();

private:
    void onAnchorHoverChanged();

    float offset_ = 0;
    std::shared_ptr<Label> label_;
    std::weak_ptr<UIComponent> anchor_;
    HoverHandler hoverHandler_;
    uint32_t hoverStartTime_ = 0;
    std::shared_ptr<const Image> backgroundImage_;
    std::shared_ptr<const Image> arrowImage_;
    bool arrowUp_ = false;
    std::shared_ptr<int> anchorToken_ = std::make_shared<int>(0);
};

} // namespace corvid::vandrel
