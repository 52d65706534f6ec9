#pragma once

#include <map>
#include <memory>
#include <vector>

namespace corvid {

class Command;
class KeyEvent;
class UI;
class UIComponent;

// The commands of one editing workspace: turns the window's unhandled key presses into
// command triggers through a table of key bindings, keeps track of the current tool (the
// checkable command triggered last and not deactivated since) and shows that tool's
// options panel in an options area. A momentary binding makes its tool current while the
// key is held and gives the tool that was current before back on release. Always owned
// through a shared pointer; main thread only.
class CommandContainer : public std::enable_shared_from_this<CommandContainer>
{
public:
    CommandContainer();
    ~CommandContainer();
    CommandContainer(const CommandContainer&) = delete;
    CommandContainer& operator=(const CommandContainer&) = delete;

    // Throws std::bad_weak_ptr (adding nothing) when no shared pointer owns the container.
    void addCommand(const std::shared_ptr<Command>& command);
    // Creates or replaces the binding of the key code; the command is held weakly.
    void bindKey(int keyCode, const std::shared_ptr<Command>& command, bool momentary);
    // Receives the UI's unhandled key events from now on and shows the current tool's
    // options panel in the options area.
    void attach(const std::shared_ptr<UI>& ui, const std::shared_ptr<UIComponent>& optionsArea);
    // Empties the options area and stops key handling.
    void detach();

    std::shared_ptr<Command> getCurrentCommand() const { return current_; }
    const std::vector<std::shared_ptr<Command>>& commands() const { return commands_; }
    // The bound command (empty when unbound or gone) and whether the binding is momentary.
    std::shared_ptr<Command> boundCommand(int keyCode, bool* momentary = nullptr) const;
    bool hasBinding(int keyCode) const { return bindings_.count(keyCode) != 0; }
    std::size_t bindingCount() const { return bindings_.size(); }

private:
    struct KeyBinding
    {
        std::weak_ptr<Command> command;
        bool momentary = false;
    };

    void onKeyDown(KeyEvent& event);
    void onKeyUp(KeyEvent& event);
    void onCommandTriggered(Command& command);
    void onCommandDeactivated(Command& command);
    void showOptionsOf(Command& command);

    std::vector<std::shared_ptr<Command>> commands_;
    std::shared_ptr<Command> current_;
    std::shared_ptr<Command> previous_;
    std::weak_ptr<UI> ui_;
    std::weak_ptr<UIComponent> optionsArea_;
    std::map<int, KeyBinding> bindings_;
    // Tracks the subscriptions to the UI's key events; a new one per attach.
    std::shared_ptr<int> keyToken_ = std::make_shared<int>(0);
};

} // namespace corvid
