#pragma once

#include "engine/platform/EventSlot.h"

#include <memory>
#include <string>

namespace corvid {

class CommandContainer;
class UIComponent;

// One user action of an editing workspace, shown at once as a menu item, a tool-bar
// button and a key binding. A one-shot command does its work on every trigger; a
// checkable one is a tool: triggering it checks it, and it stays checked until another
// trigger in its container deactivates it. A one-shot command hands the checked tool back
// after its work unless it keeps the checked command. Main thread only.
class Command
{
public:
    Command();
    virtual ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Read each time a menu opens.
    void setLabel(const std::wstring& label) { label_ = label; }
    std::wstring getLabel() const { return label_; }
    // A ".vec" bundle resource; read once by a tool-bar button when it is built.
    void setIcon(const std::wstring& icon) { icon_ = icon; }
    std::wstring getIcon() const { return icon_; }
    // Read once by each tool-bar button (its help text).
    void setTooltip(const std::wstring& tooltip) { tooltip_ = tooltip; }
    std::wstring getTooltip() const { return tooltip_; }

    // Set before the command joins its container, which listens to checkable ones only.
    void setCheckable(bool on) { checkable_ = on; }
    bool isCheckable() const { return checkable_; }
    // Emits onEnabledChanged when the value changes.
    void setEnabled(bool on);
    bool isEnabled() const { return enabled_; }
    bool isChecked() const { return checked_; }
    void setKeepsCheckedCommand(bool on) { keepsCheckedCommand_ = on; }
    bool keepsCheckedCommand() const { return keepsCheckedCommand_; }

    EventSlot<bool>& onEnabledChanged() { return onEnabledChanged_; }
    EventSlot<bool>& onCheckedChanged() { return onCheckedChanged_; }
    EventSlot<Command&>& onTriggered() { return onTriggered_; }
    EventSlot<Command&>& onDeactivated() { return onDeactivated_; }

    // Called by the container that takes the command.
    void setContainer(const std::weak_ptr<CommandContainer>& container) { container_ = container; }
    std::shared_ptr<CommandContainer> container() const { return container_.lock(); }

    // Ignored while disabled.
    void trigger();

    // The options of the tool, shown by the container while the command is current.
    virtual std::shared_ptr<UIComponent> createOptionsPanel();
    // Run last in every effective trigger, and last when the command is deactivated.
    virtual void handleTrigger() {}
    virtual void handleDeactivate() {}

private:
    void deactivate();

    std::wstring label_;
    std::wstring icon_;
    std::wstring tooltip_;
    bool checkable_ = false;
    bool enabled_ = true;
    bool checked_ = false;
    EventSlot<bool> onEnabledChanged_;
    EventSlot<bool> onCheckedChanged_;
    EventSlot<Command&> onTriggered_;
    EventSlot<Command&> onDeactivated_;
    std::weak_ptr<CommandContainer> container_;
    bool keepsCheckedCommand_ = false;
};

} // namespace corvid
