/*
 * Builds the notice panel with its message and three buttons, connects each button to its action
 * and hands the panel to showNoticeWindow. The outcome arrives only through the click handlers,
 * after the call has returned. Each of them ends in the shared closeDialog step, which takes the
 * panel out of its parent.
 */
#include "engine/ui/widgets/VersionMismatchDialog.h"

#include "engine/core/Parameter.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/Buttons.h"
#include "engine/ui/widgets/Label.h"
#include "engine/ui/widgets/NoticeWindow.h"

namespace corvid {

namespace {

const wchar_t* const versionMismatchMessage =
    L"Your project was saved with a newer version of this plugin. Please update.\n\nAlternatively, you may click "
    L"'Reset' below to discard all settings and continue.";

std::shared_ptr<TextButton> mismatchButton(const wchar_t* icon, const wchar_t* text)
{
    auto button = std::make_shared<TextButton>();
    button->setIcon(icon);
    button->setText(text);
    return button;
}

} // namespace

std::shared_ptr<PopupHost> openVersionMismatchDialog(const std::shared_ptr<UI>& editorUI,
                                                     const std::shared_ptr<Parameter<bool, false>>& heldStateFlag,
                                                     std::function<void()> startUpdate)
{
    // Returning here creates no dialog, and startUpdate is dropped without being called.
    if (!editorUI || !editorUI->window())
        return nullptr;

    auto column = std::make_shared<VListContainer>();
    auto message = std::make_shared<Label>();
    message->setText(versionMismatchMessage);
    column->addChild(message);
    auto row = std::make_shared<HListContainer>();
    row->setHorizontalAlignment(UIComponent::Center);
    row->setSpacing(20);
    auto reset = mismatchButton(L"icons/new.vec", L"Reset plugin");
    auto update = mismatchButton(L"icons/download.vec", L"Update");
    auto stayLocked = mismatchButton(L"icons/padlock.vec", L"Stay locked");
    row->addChild(reset);
    row->addChild(update);
    row->addChild(stayLocked);
    column->addChild(row);
    auto panel = makeNoticePanel(column);

    // Taking the panel out of its window ends the popup (after the click that did it).
    const std::weak_ptr<UIComponent> weakPanel = panel;
    // Held weakly because the handlers belong to buttons inside the panel: a strong pointer would
    // form a cycle and keep the panel alive after closing. A second call finds no panel, or one
    // already removed.
    auto closeDialog = [weakPanel] {
        if (auto p = weakPanel.lock())
            p->removeFromParent();
    };
    // Clearing the flag, marked as a user change, is all that Reset does here; no setting is
    // touched directly. The handler shares ownership of the flag, so it stays valid while the
    // dialog is open.
    reset->clickHandler.onClick.connect(reset, [heldStateFlag, closeDialog] {
        if (heldStateFlag)
            heldStateFlag->setRawValue(0, ParameterSource::user);
        closeDialog();
    });
    update->clickHandler.onClick.connect(update, [startUpdate = std::move(startUpdate), closeDialog] {
        if (startUpdate)
            startUpdate();
        closeDialog();
    });
    stayLocked->clickHandler.onClick.connect(stayLocked, closeDialog);

    return showNoticeWindow(editorUI, panel, L"Incompatible plugin version");
}

} // namespace corvid
