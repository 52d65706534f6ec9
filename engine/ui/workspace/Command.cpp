/*
 * Runs a command's trigger: the container's current tool is deactivated first, then a one-shot
 * command works and triggers that tool again, while a checkable one becomes checked. Events go out
 * before the virtual handlers, so a listening container has already updated its current tool when
 * those run.
 */
#include "engine/ui/workspace/Command.h"

#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/workspace/CommandContainer.h"

namespace corvid {

Command::Command() = default;

Command::~Command() = default;

void Command::setEnabled(bool on)
{
    if (enabled_ == on)
        return;
    enabled_ = on;
    onEnabledChanged_.emit(on);
}

void Command::deactivate()
{
    checked_ = false;
    onDeactivated_.emit(*this);
    onCheckedChanged_.emit(false);
    handleDeactivate();
}

void Command::trigger()
{
    if (!enabled_)
        return;
    // Held until the trigger returns: a listener may drop its own reference to it.
    std::shared_ptr<Command> previous;
    if (!keepsCheckedCommand_) {
        if (auto container = container_.lock())
            previous = container->getCurrentCommand();
        if (previous && previous->checked_)
            previous->deactivate();
    }
    if (!checkable_) {
        onTriggered_.emit(*this);
        handleTrigger();
        if (previous)
            previous->trigger(); // ignored when it has been disabled meanwhile
        return;
    }
    // A current tool triggered again was deactivated above and is checked afresh; one that keeps
    // the checked command is still checked here and stops.
    if (checked_)
        return;
    checked_ = true;
    onTriggered_.emit(*this);
    onCheckedChanged_.emit(true);
    handleTrigger();
}

std::shared_ptr<UIComponent> Command::createOptionsPanel() { return std::make_shared<UIComponent>(); }

} // namespace corvid
