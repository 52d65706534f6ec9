#pragma once

#include "engine/platform/x11/UIWindow.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

// The editor shown until a product has a component tree of its own: a fixed-size panel
// filled with the product's colour and carrying its name. It has no components, so
// input does nothing. Main thread only.
class EditorPanel : public platform::UI
{
public:
    // Size of the panel in points.
    static constexpr float width = 400.0f;
    static constexpr float height = 200.0f;

    // colour: 0xAARRGGBB; a fully transparent colour is drawn opaque.
    EditorPanel(std::wstring name, uint32_t colour);

    void validate() override;
    void render(Canvas& canvas, const Region& region) override;
    void invalidateRect(const Rect& uiRect) override;
    void invalidatePixelRect(const IRect& pixelRect) override;
    const SizeF& pixelSize() override;
    const ISize& pixelSizeRounded() override;
    float uiScale() const override { return 1.0f; }
    float backingScale() const override { return scale; }
    void setBackingScale(float newScale) override;
    std::shared_ptr<platform::UIComponent> rootComponent() const override { return nullptr; }

    // A new window shows nothing yet: everything is to be painted.
    void setWindow(const std::shared_ptr<UIWindow>& w) override;
    std::shared_ptr<UIWindow> window() const override { return window_.lock(); }

    const std::wstring& name() const { return productName; }
    uint32_t colour() const { return fillColour; }

private:
    std::wstring productName;
    uint32_t fillColour;
    float scale = 1.0f;
    IRect dirty;
    SizeF exact;
    ISize rounded;
    std::weak_ptr<UIWindow> window_;
};

} // namespace corvid
