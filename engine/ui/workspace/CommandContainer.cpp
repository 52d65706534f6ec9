/*
 * Keeps the key bindings, the current tool and the options area in step. Key events arrive through
 * attach, look up a binding and trigger its command; checkable commands report back through the
 * subscriptions made in addCommand, and those callbacks set or clear the current tool and swap the
 * panel. A tool chosen by mouse therefore takes the same path as one chosen by key. Binding a key
 * is not enough: the command must also be added to become current.
 */
#include "engine/ui/workspace/CommandContainer.h"

#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/toolkit/UIEvents.h"
#include "engine/ui/workspace/Command.h"

#include <algorithm>

namespace corvid {

CommandContainer::CommandContainer() = default;

// The subscriptions to the commands are tracked by the container and lapse with it.
CommandContainer::~CommandContainer() { detach(); }

void CommandContainer::addCommand(const std::shared_ptr<Command>& command)
{
    std::shared_ptr<CommandContainer> self = shared_from_this();
    if (!command)
        return;
    if (command->isCheckable()) {
        command->onTriggered().connect(self, [this](Command& c) { onCommandTriggered(c); });
        command->onDeactivated().connect(self, [this](Command& c) { onCommandDeactivated(c); });
    }
    command->setContainer(self);
    commands_.push_back(command);
}

void CommandContainer::bindKey(int keyCode, const std::shared_ptr<Command>& command, bool momentary)
{
    bindings_[keyCode] = KeyBinding{command, momentary};
}

std::shared_ptr<Command> CommandContainer::boundCommand(int keyCode, bool* momentary) const
{
    auto it = bindings_.find(keyCode);
    if (it == bindings_.end())
        return nullptr;
    // Left untouched when the key is unbound, but written even when the bound command is gone.
    if (momentary)
        *momentary = it->second.momentary;
    return it->second.command.lock();
}

void CommandContainer::attach(const std::shared_ptr<UI>& ui, const std::shared_ptr<UIComponent>& optionsArea)
{
    // Must run before the members are overwritten, since it needs the old UI and the old area to
    // disconnect and empty them.
    detach();
    ui_ = ui;
    optionsArea_ = optionsArea;
    if (ui) {
        ui->keySlots[KeyEvent::KeyDown].connect(keyToken_, [this](KeyEvent& e) { onKeyDown(e); });
        ui->keySlots[KeyEvent::KeyUp].connect(keyToken_, [this](KeyEvent& e) { onKeyUp(e); });
    }
    if (current_ && !optionsArea_.expired()) {
        auto keep = current_;
        if (auto panel = keep->createOptionsPanel())
            if (auto area = optionsArea_.lock())
                area->addChild(panel);
    }
}

void CommandContainer::detach()
{
    if (auto area = optionsArea_.lock())
        area->removeAllChildren();
    if (auto ui = ui_.lock()) {
        ui->keySlots[KeyEvent::KeyDown].disconnect(keyToken_);
        ui->keySlots[KeyEvent::KeyUp].disconnect(keyToken_);
    }
    // A fresh token: connections of an emit still running on the old one are never called.
    keyToken_ = std::make_shared<int>(0);
    ui_.reset();
}

void CommandContainer::onKeyDown(KeyEvent& event)
{
    auto self = weak_from_this().lock(); // a command may drop the workspace that owns this
    if (auto ui = ui_.lock(); ui && ui->captured())
        return;
    auto it = bindings_.find(event.keyCode());
    if (it == bindings_.end())
        return;
    std::shared_ptr<Command> command = it->second.command.lock();
    if (!command)
        return;
    const bool momentary = it->second.momentary;
    // A repeated key-down of a held key finds its tool already current: nothing is triggered and
    // previous_ keeps the tool to return to.
    if (command != current_) {
        std::shared_ptr<Command> old = current_;
        command->trigger();
        // Stored after the trigger, because onCommandTriggered clears previous_.
        if (momentary)
            previous_ = old;
    }
    event.stopPropagation();
}

void CommandContainer::onKeyUp(KeyEvent& event)
{
    auto self = weak_from_this().lock();
    if (!current_)
        return;
    auto it = bindings_.find(event.keyCode());
    if (it == bindings_.end() || !it->second.momentary)
        return;
    std::shared_ptr<Command> command = it->second.command.lock();
    // If another tool was chosen while the key was held, the release changes nothing.
    if (!command || command != current_)
        return;
    // The copy keeps the tool alive while its trigger clears previous_. With no earlier tool, the
    // momentary one stays current.
    if (std::shared_ptr<Command> previous = previous_)
        previous->trigger();
    event.stopPropagation();
}

void CommandContainer::showOptionsOf(Command& command)
{
    auto area = optionsArea_.lock();
    if (!area)
        return;
    area->removeAllChildren();
    if (auto panel = command.createOptionsPanel())
        area->addChild(panel);
}

void CommandContainer::onCommandTriggered(Command& command)
{
    // Choosing a tool cancels a pending return to an earlier one; onKeyDown sets it again for a
    // momentary key.
    previous_.reset();
    showOptionsOf(command);
    auto it = std::find_if(commands_.begin(), commands_.end(), [&](const auto& c) { return c.get() == &command; });
    if (it != commands_.end())
        current_ = *it;
}

void CommandContainer::onCommandDeactivated(Command& command)
{
    if (current_.get() == &command)
        current_.reset();
}

} // namespace corvid
