/*
 * Turns size and scale requests into values that the screen and the content allow, then writes
 * them to the root component and the UI. Sizes are set through applySize, which runs constrain;
 * resizeTo and previewResize run constrain once before that to derive a scale from a window size.
 * Nothing is cached: current size and scale are read from the weakly held UI and fall back to (0,
 * 0) and 1 without one. So attach has to come before restoreSize, which otherwise has nothing to
 * apply to.
 */
#include "engine/ui/widgets/WindowSizeHandler.h"

#include "engine/platform/Logger.h"
#include "engine/platform/SettingsFile.h"
#include "engine/platform/TextConversions.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace corvid {

namespace {

// Also judges the measured screen in maxWindowSize, where a zero, negative or non-finite length
// means no limit on that axis.
bool usableStoredLength(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

} // namespace

WindowSizeHandler::WindowSizeHandler(std::shared_ptr<SettingsFile> settings, std::wstring keyPrefix)
    : settings_(std::move(settings)), keyPrefix_(std::move(keyPrefix)), connections_(std::make_shared<int>(0))
{
}

// Does not go through detach, so the size is not saved here; an owner that wants it stored
// detaches or saves first.
WindowSizeHandler::~WindowSizeHandler() = default;

float WindowSizeHandler::roundScale(float scale)
{
    // Counts steps of 0.05: 1.12 gives 22.4, rounds to 22 and becomes 1.1. The floor of one step
    // keeps the result above zero, since callers divide by it. minimumScale and the upper limit
    // are applied by the callers.
    return std::max(0.05f, std::round(scale * 20.0f) * scaleStep);
}

void WindowSizeHandler::attach(const std::shared_ptr<UI>& ui)
{
    // Drops the old connections first, so attaching again, even to the same UI, does not report
    // each change twice.
    detach();
    if (!ui)
        return;
    ui->onUIScaleChanged.connect(connections_, [this](UI&) { onScaleChanged.emit(*this, -1); });
    ui->root()->onResized().connect(connections_, [this](UIComponent&) { onSizeChanged.emit(*this, -1); });
    ui->onWindowChanged.connect(connections_, [this](UI& changed, std::shared_ptr<UIWindow>) {
        setWindow(changed.window());
    });
    // Set before setWindow, which reads and applies the size through ui_.
    ui_ = ui;
    setWindow(ui->window());
}

void WindowSizeHandler::detach()
{
    // Has to run while ui_ is still set, because saveSize reads the size and scale from it.
    setWindow(nullptr);
    if (auto ui = ui_.lock()) {
        ui->onUIScaleChanged.disconnect(connections_);
        ui->root()->onResized().disconnect(connections_);
        ui->onWindowChanged.disconnect(connections_);
    }
    ui_.reset();
}

void WindowSizeHandler::setWindow(const std::shared_ptr<UIWindow>& window)
{
    // Saves only when a live window gives way to none, and before window_ is overwritten. A direct
    // change from one window to another saves nothing.
    if (!window && window_.lock())
        saveSize();
    window_ = window;
    // The new window's screens may hold less (or more) than the last ones.
    const SizeF current = size();
    applySize(current.width, current.height, scale());
}

float WindowSizeHandler::scale() const
{
    auto ui = ui_.lock();
    return ui ? ui->uiScale() : 1.0f;
}

SizeF WindowSizeHandler::size() const
{
    auto ui = ui_.lock();
    return ui ? ui->root()->size() : SizeF{0, 0};
}

SizeF WindowSizeHandler::maxWindowSize() const
{
    auto ui = ui_.lock();
    std::shared_ptr<UIWindow> window = ui ? ui->window() : nullptr;
    if (!window)
        return {unlimitedSize, unlimitedSize};
    const SizeF screen = window->getScreenSize();
    // A window that cannot measure its screens answers nothing usable: no limit then.
    const float w = usableStoredLength(screen.width) ? std::min(screen.width, unlimitedSize) : unlimitedSize;
    const float h = usableStoredLength(screen.height) ? std::min(screen.height, unlimitedSize) : unlimitedSize;
    return {w * usableScreenFraction, h * usableScreenFraction};
}

// With ScaleOnly, a 1920 x 1080 screen allows 1728 x 972 points; content of 800 x 600, above its
// minimum, gives ratios of 2.16 and 1.62. The smaller one floors to 32 steps, a scale of 1.6.
float WindowSizeHandler::maxScale() const
{
    auto ui = ui_.lock();
    if (!ui)
        return maximumScale;
    const SizeF limit = maxWindowSize();
    SizeF minimum = ui->root()->minSize();
    // Along an axis that does not follow the window the content keeps its size, so that
    // size, not the minimum, must fit.
    const SizeF current = ui->root()->size();
    if (resizeMode_ != FreeWidth && resizeMode_ != FreeSize)
        minimum.width = std::max(minimum.width, current.width);
    if (resizeMode_ != FreeHeight && resizeMode_ != FreeSize)
        minimum.height = std::max(minimum.height, current.height);
    const float rx = minimum.width > 0 ? limit.width / minimum.width : maximumScale;
    const float ry = minimum.height > 0 ? limit.height / minimum.height : maximumScale;
    // Floored, so the largest offered scale always lets the minimum size fit.
    const float r = std::min(ry, rx);
    return std::min(maximumScale, std::max(0.05f, std::floor(r * 20.0f) * scaleStep));
}

std::wstring WindowSizeHandler::makeKey(const std::wstring& name) const
{
    return keyPrefix_.empty() ? name : keyPrefix_ + L"_" + name;
}

// Takes width and height in UI units at scale s and returns the root size to set, with the s that
// goes with it. With fromWindow the scale is derived from the request; otherwise the s passed in
// is only rounded and limited.
void WindowSizeHandler::constrain(float& width, float& height, float& s, bool fromWindow) const
{
    auto ui = ui_.lock();
    if (!ui)
        return;
    const SizeF current = ui->root()->size();
    const float cw = current.width, ch = current.height;
    const float c = ui->uiScale();
    const SizeF limit = maxWindowSize();
    // Kept in points and capped to the usable screen, so the window size asked for survives a
    // change of s below.
    const float ww = std::min(limit.width, s * width);
    const float wh = std::min(limit.height, s * height);
    if (fromWindow) {
        // Each is the window size over the root's current size; a root without extent on
        // the axis that decides keeps the scale instead of dividing by zero.
        switch (resizeMode_) {
        case FreeWidth:
            if (c * ch > 0)
                s = (wh * c) / (c * ch);
            break;
        case FreeHeight:
            if (cw * c > 0)
                s = (ww * c) / (cw * c);
            break;
        case FreeSize:
            s = c;
            break;
        default:
            // The smaller ratio wins, so the content fits both ways: 800 x 600 at scale 1 pulled
            // to 1000 x 660 gives 1.25 and 1.1, hence a scale of 1.1.
            if (c * ch > 0 && c * cw > 0)
                s = std::min(wh / (c * ch), ww / (c * cw)) * c;
            break;
        }
    }
    // maxScale has the last word: on a small screen it can push the scale below minimumScale.
    s = std::min(maxScale(), std::max(roundScale(s), minimumScale));
    const SizeF minimum = ui->root()->minSize();
    const bool widthFollows = resizeMode_ == FreeWidth || resizeMode_ == FreeSize;
    const bool heightFollows = resizeMode_ == FreeHeight || resizeMode_ == FreeSize;
    // Dividing by the final scale absorbs its rounding: 1000 units asked at 1.12 are 1120 points,
    // about 1018 units at 1.1. The minimum is applied after the screen cap and so outranks it. An
    // axis that does not follow the window keeps its current size, whatever was asked.
    width = widthFollows ? std::max(ww / s, minimum.width) : cw;
    height = heightFollows ? std::max(wh / s, minimum.height) : ch;
}

void WindowSizeHandler::applySize(float width, float height, float s)
{
    auto ui = ui_.lock();
    if (!ui || !std::isfinite(width) || !std::isfinite(height) || !std::isfinite(s))
        return;
    constrain(width, height, s, false);
    if (resizeMode_ == FreeWidth || resizeMode_ == FreeSize)
        ui->root()->setFixedWidth(width);
    if (resizeMode_ == FreeHeight || resizeMode_ == FreeSize)
        ui->root()->setFixedHeight(height);
    ui->setUIScale(s);
}

void WindowSizeHandler::resizeTo(float width, float height)
{
    auto ui = ui_.lock();
    if (!ui || !std::isfinite(width) || !std::isfinite(height))
        return;
    // The request is in units of the current scale, so constrain needs that scale to find the
    // window size in points.
    float s = ui->uiScale();
    constrain(width, height, s, true);
    applySize(width, height, s);
}

bool WindowSizeHandler::previewResize(float& width, float& height, float& s) const
{
    auto ui = ui_.lock();
    if (!ui || !std::isfinite(width) || !std::isfinite(height))
        return false;
    s = ui->uiScale();
    constrain(width, height, s, true);
    // The check applySize makes before it applies them.
    constrain(width, height, s, false);
    return true;
}

void WindowSizeHandler::setScale(float x, bool keepWindowSize)
{
    auto ui = ui_.lock();
    if (!ui || !std::isfinite(x))
        return;
    const SizeF current = ui->root()->size();
    // Rounded and limited before the division below, so the sizes match the scale that is applied:
    // 800 units at 1 become 640 at 1.25, both 800 points.
    const float s = std::min(maxScale(), std::max(minimumScale, roundScale(x)));
    if (keepWindowSize) {
        const float c = ui->uiScale();
        applySize(c * current.width / s, c * current.height / s, s);
    } else {
        applySize(current.width, current.height, s);
    }
}

void WindowSizeHandler::restoreSize()
{
    if (!settings_)
        return;
    const SizeF current = size();
    const float c = scale();
    const float fallbackScale = defaultScale_ > 0 ? defaultScale_ : c;
    // The current values serve as defaults, so without stored entries the editor keeps its size.
    float w = settings_->get(makeKey(L"width"), current.width);
    float h = settings_->get(makeKey(L"height"), current.height);
    float s = settings_->get(makeKey(L"scale"), fallbackScale);
    // A hand-edited or damaged file must not collapse or blow up the editor.
    if (!usableStoredLength(w))
        w = current.width;
    if (!usableStoredLength(h))
        h = current.height;
    if (!usableStoredLength(s))
        s = fallbackScale;
    applySize(w, h, s);
}

void WindowSizeHandler::saveSize()
{
    auto ui = ui_.lock();
    if (!ui || !settings_)
        return;
    const SizeF current = ui->root()->size();
    const float s = ui->uiScale();
    // Runs from input handlers and window teardown: a settings file that cannot be
    // written costs the stored size, never the editor.
    try {
        settings_->put(makeKey(L"width"), current.width);
        settings_->put(makeKey(L"height"), current.height);
        settings_->put(makeKey(L"scale"), s);
    } catch (const std::exception& e) {
        logWarning(L"The window size could not be stored: " + fromUtf8(e.what()));
    }
}

} // namespace corvid
