#pragma once

#include <memory>
#include <string>

namespace corvid {

class PopupHost;
class UI;
class UIComponent;
class VListContainer;

// The body of a notice window: a panel in the palette's main background holding a
// column (margins 10, spacing 10) that the notice fills.
std::shared_ptr<UIComponent> makeNoticePanel(const std::shared_ptr<VListContainer>& column);

// Shows the panel in a titled window of its own over the editor, centred on the screen
// and in front. The editor stays modal while it is open; the call does not wait for it.
// Taking the panel out of its window closes it after the event being handled. Empty
// when the editor is shown in no window.
std::shared_ptr<PopupHost> showNoticeWindow(const std::shared_ptr<UI>& editorUI,
                                            const std::shared_ptr<UIComponent>& panel, const std::wstring& title);

} // namespace corvid
