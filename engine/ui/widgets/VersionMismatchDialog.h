#pragma once

#include <functional>
#include <memory>

namespace corvid {

class PopupHost;
class UI;
template <typename T, bool isEnum>
class Parameter;

// Tells the user that the instance holds state written by a newer version of the
// product and offers three ways on: reset the plugin (drop the held state and go on
// with the instance's own settings), update, or stay locked. The dialog opens in a
// titled window of its own over the editor and keeps the editor modal while it is open,
// but the call returns at once: the host's thread never waits inside it. Every button
// closes it, and so does the window's close button. Returns the popup, or nothing when
// the editor is shown in no window. `startUpdate` runs when the user picks Update (the
// update procedure lies outside the engine); may be empty. Main thread only.
std::shared_ptr<PopupHost> openVersionMismatchDialog(const std::shared_ptr<UI>& editorUI,
                                                     const std::shared_ptr<Parameter<bool, false>>& heldStateFlag,
                                                     std::function<void()> startUpdate = {});

} // namespace corvid
