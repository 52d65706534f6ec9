#pragma once

#include "engine/gfx/Geometry.h"
#include "engine/platform/EventSlot.h"
#include "engine/platform/x11/UIWindow.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class SettingsFile;
class UI;

// Keeps the size and UI scale of one resizable editor window: checks requests against
// the screen and the minimum size of the window's content, applies them to the UI and
// its root component, and remembers them in the product's settings file so that an
// editor opens again the way the user left it. The host hears of the new size through
// the window's pixel-size change (the adapters' resize requests).
//
// Sizes are UI units (the root component's logical size); a window size in points is
// that times the UI scale. Shared by the editor, the status bar, the scale selector and
// the resize corner; holds the UI and the window weakly. Main thread only.
class WindowSizeHandler
{
public:
    enum ResizeMode : int32_t {
        ScaleOnly = 0,  // the content keeps its size; a window resize changes the scale
        FreeWidth = 1,  // the width follows the window, the scale follows its height
        FreeHeight = 2, // the height follows the window, the scale follows its width
        FreeSize = 3,   // both follow the window; the scale stays
    };

    static constexpr float scaleStep = 0.05f;
    static constexpr float minimumScale = 0.75f;
    static constexpr float maximumScale = 5.0f;
    static constexpr float usableScreenFraction = 0.9f;
    // The size limit when there is no screen to measure.
    static constexpr float unlimitedSize = 1e10f;

    // settings may be empty: nothing is then restored or saved.
    WindowSizeHandler(std::shared_ptr<SettingsFile> settings, std::wstring keyPrefix);
    ~WindowSizeHandler();
    WindowSizeHandler(const WindowSizeHandler&) = delete;
    WindowSizeHandler& operator=(const WindowSizeHandler&) = delete;

    // Binds the handler to a UI (and from then on to whatever window shows it).
    void attach(const std::shared_ptr<UI>& ui);
    // Unbinds it; saves the size first when a live window was bound.
    void detach();

    void setResizeMode(int32_t mode) { resizeMode_ = mode; }
    int32_t resizeMode() const { return resizeMode_; }
    // The scale restoreSize applies when none is stored; 0 or less: the UI's current one.
    void setDefaultScale(float scale) { defaultScale_ = scale; }
    float defaultScale() const { return defaultScale_; }

    // Reads size and scale from the settings and applies them. Stored values that are
    // not finite or not above 0 count as missing.
    void restoreSize();
    // Writes the current size and scale to the settings.
    void saveSize();
    // Applies a size (UI units) and scale after checking them; requests that are not
    // finite are ignored.
    void applySize(float width, float height, float scale);
    // The user resizes the window to a size in UI units at the current scale.
    void resizeTo(float width, float height);
    // What resizeTo(width, height) would apply, changing nothing: the root's size in UI
    // units and the scale. False without a UI or for a request that is not finite.
    bool previewResize(float& width, float& height, float& scale) const;
    // The user picks a scale; with keepWindowSize the window keeps its size in points
    // where the resize mode lets the content follow it.
    void setScale(float scale, bool keepWindowSize);

    // The attached UI's scale, 1 without one.
    float scale() const;
    // The root component's size, (0, 0) without a UI.
    SizeF size() const;
    float minScale() const { return minimumScale; }
    // The largest scale at which the content's minimum size fits the usable screen.
    float maxScale() const;
    // 90 % of the largest screen (points), unlimited without a window.
    SizeF maxWindowSize() const;

    // The settings key for a name: the prefix, "_" and the name, or the bare name.
    std::wstring makeKey(const std::wstring& name) const;

    const std::shared_ptr<SettingsFile>& settings() const { return settings_; }
    std::shared_ptr<UI> ui() const { return ui_.lock(); }
    std::shared_ptr<UIWindow> window() const { return window_.lock(); }

    // The root component was resized; the UI scale changed. Both with the handler.
    EventSlot<WindowSizeHandler&> onSizeChanged;
    EventSlot<WindowSizeHandler&> onScaleChanged;

    // A scale on the step grid (halves away from zero) within the fixed limits.
    static float roundScale(float scale);

private:
    void constrain(float& width, float& height, float& scale, bool fromWindow) const;
    void setWindow(const std::shared_ptr<UIWindow>& window);

    std::weak_ptr<UI> ui_;
    std::weak_ptr<UIWindow> window_;
    std::shared_ptr<SettingsFile> settings_;
    int32_t resizeMode_ = ScaleOnly;
    float defaultScale_ = -1.0f;
    std::wstring keyPrefix_;
    // Tracks the connections to the attached UI and its root.
    std::shared_ptr<int> connections_;
};

} // namespace corvid
