/*
 * Shows the instance's UI in a window embedded in the host's and tells the host when its pixel
 * size changes. getRect can answer before anything is open; open then wires the UI's size changes
 * to reportSize and the window's ticks to the synchronizer. The connections token holds that
 * wiring, so it is dropped before the window closes and no late signal calls back.
 */
#include "engine/formats/vst2/Vst2Editor.h"

#include "engine/formats/vst2/Vst2.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/toolkit/UI.h"

#include <algorithm>

namespace corvid {

Vst2Editor::Vst2Editor(Vst2& owner) : instance(owner)
{
    editor = instance.getInstance().editor;
    // Without an editor an empty UI takes its place, so the methods below use ui without a null
    // check.
    ui = editor ? editor->ui : std::make_shared<UI>();
    ui->validate();
    window = std::make_unique<UIWindowX11>();
}

Vst2Editor::~Vst2Editor()
{
    runGuarded([&] {
        connections.reset();
        window->close();
        hostView = nullptr;
        window.reset();
    });
}

void Vst2Editor::followDisplayScale()
{
    window->setBackingScaleEnabled(!editor || editor->supportsDpiScaling());
    ui->setBackingScale(window->getBackingScale());
}

int32_t Vst2Editor::getRect(vst2::ERect** rect)
{
    // Asked before the editor opens: the size it will draw there, at the display's scale.
    followDisplayScale();
    ui->validate();
    // X11 hosts size their windows in pixels: the editor's are the ones it draws.
    const ISize pixels = ui->pixelSizeRounded();
    // Clamped before the cast to 16 bits: a height of 40000 becomes 32767, where the cast alone
    // would give -25536. The record is a member because the host gets a pointer that must outlive
    // this call.
    rectangle = {0, 0, static_cast<int16_t>(std::clamp(pixels.height, 0, 32767)),
                 static_cast<int16_t>(std::clamp(pixels.width, 0, 32767))};
    if (rect)
        *rect = &rectangle;
    return 1;
}

int32_t Vst2Editor::open(void* parent)
{
    if (!parent) {
        logWarning(L"The host asked to open the editor without a window");
        return 0;
    }
    // A second open without a close in between starts afresh.
    close();
    hostView = parent;
    followDisplayScale();
    window->open(WindowKind::Embedded, 0, reinterpret_cast<NativeView>(parent), ui);
    if (!window->isOpen()) {
        logWarning(L"The editor could not be shown in the host's window");
        hostView = nullptr;
        return 0;
    }
    const ISize pixels = ui->pixelSizeRounded();
    lastWidth = pixels.width;
    lastHeight = pixels.height;
    // Only the token's lifetime counts, not its value. It is made after the window opens, so size
    // changes during opening go unreported, while one from the validate below reaches the host.
    connections = std::make_shared<int>(0);
    ui->onPixelSizeChanged.connect(connections, [this] { reportSize(); });
    window->onTick.connect(connections, [this](UIWindow&) { instance.getSynchronizer().pullDspOutputs(); });
    ui->validate();
    return 1;
}

void Vst2Editor::close()
{
    connections.reset();
    window->close();
    hostView = nullptr;
}

void Vst2Editor::idle()
{
    // Only our own loop needs pumping; a host's run loop drives itself.
    if (auto loop = std::dynamic_pointer_cast<PollMainLoop>(MainLoop::current()))
        loop->runOnce(std::chrono::milliseconds(0));
}

void Vst2Editor::reportSize()
{
    const ISize pixels = ui->pixelSizeRounded();
    const int32_t width = pixels.width;
    const int32_t height = pixels.height;
    // While the host handles this call, getLastWidth and getLastHeight still give the old size.
    instance.sizeWindow(width, height);
    lastWidth = width;
    lastHeight = height;
}

} // namespace corvid
