/*
 * Wraps a notice's column in a panel and shows that panel in a titled popup window. Callers fill
 * the column, pass it through makeNoticePanel, and keep the panel if they want to close the window
 * by removing it.
 */
#include "engine/ui/widgets/NoticeWindow.h"

#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"

namespace corvid {

std::shared_ptr<UIComponent> makeNoticePanel(const std::shared_ptr<VListContainer>& column)
{
    auto panel = std::make_shared<UIComponent>();
    panel->setBackgroundColor(themePalette().main_background);
    column->setMargins(10, 10, 10, 10);
    column->setSpacing(10);
    panel->addChild(column);
    return panel;
}

std::shared_ptr<PopupHost> showNoticeWindow(const std::shared_ptr<UI>& editorUI,
                                            const std::shared_ptr<UIComponent>& panel, const std::wstring& title)
{
    if (!editorUI || !editorUI->window())
        return nullptr;
    auto popup = showPopupWindow(editorUI, panel, PopupHost::TitledWindow, 0, 0, 0, 0);
    if (!popup)
        return nullptr;
    // A popup without a window is still returned, so callers must check window() themselves.
    if (auto window = popup->window()) {
        window->setTitle(title);
        window->center();
        window->bringToFront();
    }
    return popup;
}

} // namespace corvid
