#pragma once

#include "engine/platform/EventSlot.h"
#include "engine/platform/x11/DragPayload.h"
#include "engine/ui/toolkit/GestureHandlers.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class HListContainer;
class MetaModePayload;
class VectorDrawing;

// An overlay that accepts files dragged in from the desktop. Gone until a file drag
// begins over its window with a file it accepts (by extension); then it covers its area
// dimmed, with an icon and a text, lights up with moving dashes while the pointer is
// over it, and reports the drop that lands on it. It goes again when the drag ends.
// While the pointer is over an accepting target the platform offers the drag as a copy.
// Creators give it margins 0 and add it after the panel's other children.
class FileDropTarget : public UIComponent
{
public:
    FileDropTarget();

    // A ".vec" bundle resource ("icons/download.vec"), drawn in the text colour; an empty
    // name removes the icon.
    void setIcon(const std::wstring& resourceName);
    void setText(const std::wstring& text);
    // Lower case, without the dot; empty accepts every file.
    void setExtensions(const std::vector<std::wstring>& extensions);
    // Without it a drag of more than one file is not considered at all.
    void setAllowMultiple(bool on);

    // A folder only with acceptFolders (never set); else any file when there are no
    // extensions, or one whose lower-cased extension is in the list (a file without one
    // only for an empty entry). A path where nothing exists counts as a file.
    bool accepts(const std::string& path) const;

    const std::wstring& text() const;
    const std::vector<std::wstring>& extensions() const { return extensions_; }
    bool allowMultiple() const { return allowMultiple_; }
    const std::shared_ptr<VectorDrawing>& icon() const { return icon_; }
    bool isHovered() const { return hoverHandler_.hovered; }
    float dashPhase() const { return dashPhase_; }

    // The drop landed here: the payload of the running drag (copy what you keep).
    EventSlot<FileDragDropMetaModePayload&> onDrop;

    void paint(Canvas& canvas) override;
    // Moves the dashes while hovered.
    void update() override;
    void commitProperties(const DirtyFlags& flags) override;

private:
    class Text;

    void onAttachedToUI(const std::shared_ptr<UI>& ui);
    void onDetachedFromUI(const std::shared_ptr<UI>& ui);
    void onFileDragBegin(const std::shared_ptr<MetaModePayload>& mode);
    void onFileDragEnd();
    void updateHighlight();
    void onDragMove(MouseEvent& event);
    void onDragRelease(MouseEvent& event);

    bool acceptFolders_ = false;
    bool allowMultiple_ = false;
    std::vector<std::wstring> extensions_;
    HoverHandler hoverHandler_;
    std::shared_ptr<UIComponent> iconHolder_;
    std::shared_ptr<VectorDrawing> icon_;
    std::shared_ptr<Text> label_;
    std::shared_ptr<HListContainer> row_;
    float dashPhase_ = 0;
    uint32_t animationClock_ = 0;
};

// The drop target of sound banks: "bank" files, several at once. A drop opens the install
// dialog (engine/ui/presets/BankInstallDialog.h) for the readable ones.
class BankDropTarget : public FileDropTarget
{
public:
    BankDropTarget();
};

} // namespace corvid
