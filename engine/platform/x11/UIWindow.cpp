/*
 * Gives every window operation a neutral answer: queries return false, empty, zero or a wide-open
 * limit, and commands do nothing, so a derived window overrides just what it can do. The one live
 * piece is the constructor's connection, which turns a close request into a call of the virtual
 * close() while closeOnRequest is true.
 */
#include "engine/platform/x11/UIWindow.h"

namespace corvid {

// The empty deleter means self_ never frees the window. It serves as a lifetime token for weak
// copies and event connections; ownership stays with whoever made the window.
UIWindow::UIWindow()
    : self_(this, [](UIWindow*) {})
{
    // Tracked by the window itself, so the connection ends with it.
    onCloseRequested.connect(self_, [this](UIWindow&) {
        if (closeOnRequest)
            close();
    });
}

UIWindow::~UIWindow() = default;

bool UIWindow::setTitle(const std::wstring&) { return false; }
std::wstring UIWindow::openFileDialog(const std::wstring&, const std::wstring&, const std::wstring&) { return {}; }
std::wstring UIWindow::saveFileDialog(const std::wstring&, const std::wstring&, const std::wstring&,
                                      const std::wstring&)
{
    return {};
}
bool UIWindow::bringToFront() { return false; }
bool UIWindow::center() { return false; }
bool UIWindow::keepOnScreen(OptionalPoint) { return false; }
bool UIWindow::warpPointer(float&, float&) { return false; }
bool UIWindow::showCursor() { return false; }
bool UIWindow::hideCursor() { return false; }
void UIWindow::open(WindowKind, unsigned, NativeView, std::shared_ptr<platform::UI>) {}
void UIWindow::close() {}
void UIWindow::runModal() {}
Point UIWindow::getPosition() { return {}; }
Point UIWindow::uiToScreen(float, float) { return {}; }
void UIWindow::setPosition(float, float) {}
SizeF UIWindow::getScreenSize()
{
    // A caller that limits a size to the screen is left unlimited by these values.
    return {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
}
SizeF UIWindow::getPreferredSize() { return {-1.0f, -1.0f}; }
NativeView UIWindow::getNativeView() { return 0; }
std::shared_ptr<platform::UI> UIWindow::getUI() { return {}; }
float UIWindow::getBackingScale() { return 1.0f; }
void UIWindow::setBackingScaleEnabled(bool) {}
void UIWindow::setChildOfParentWindow(bool) {}
void UIWindow::setPointerLocked(bool) {}
bool UIWindow::supportsPointerLock() { return false; }

} // namespace corvid
