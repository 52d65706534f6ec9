#pragma once

#include "engine/ui/toolkit/UIComponent.h"

#include <memory>

namespace corvid {
class BankDropTarget;
class Controller;
class EditorModel;
class FileDropTarget;
class FileDragDropMetaModePayload;
class ModulationMetaModeOverlay;
class ParameterBase;
class StatusBar;
class WindowSizeHandler;
} // namespace corvid

namespace corvid::modular {

// What both modular hosts' large views lay over their content, bottom to top: the status
// bar row, the popup layer (the view's popups open there, above the content and below the
// status bar), the modulation-drag overlay and the preset and bank drop targets.
struct LargeViewFrame
{
    static constexpr float statusRowHeight = 26;

    std::shared_ptr<StatusBar> statusBar;
    std::shared_ptr<UIComponent> popupLayer;
    std::shared_ptr<ModulationMetaModeOverlay> overlay;
    std::shared_ptr<FileDropTarget> presetDrop;
    std::shared_ptr<BankDropTarget> bankDrop;
};

// Adds the frame to `view`: the status bar shows `latency` and the window's scale choices;
// the preset drop target takes the model's preset extension. The view connects the preset
// drop to its own handler.
LargeViewFrame addLargeViewFrame(UIComponent& view, const std::shared_ptr<EditorModel>& model,
                                 const std::shared_ptr<ParameterBase>& latency,
                                 const std::shared_ptr<WindowSizeHandler>& sizeHandler);

// A file dropped on a large view's preset target: loaded through the controller's checked
// reader only when it is a regular file the target takes; anything else leaves the instance
// as it was and is logged with the file's name.
void loadDroppedPreset(Controller& controller, const FileDropTarget& target, const FileDragDropMetaModePayload& payload);

} // namespace corvid::modular
