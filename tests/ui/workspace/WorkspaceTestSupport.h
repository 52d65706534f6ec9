/*
 * Gives tests a Command whose signals and virtual hooks append to one shared log, so that the
 * order of events, even across several commands, can be compared as the single line joinLog makes.
 * A second helper compares packed colours with a tolerance.
 */
#pragma once

// Commands that log what happens to them, for the workspace tests.

#include "engine/ui/toolkit/UIComponent.h"
#include "engine/ui/workspace/Command.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

using EventLog = std::vector<std::string>;

// Logs its events and hooks as "<name>:<what>" into a shared log, and counts its panels.
class LoggingCommand : public Command
{
public:
    LoggingCommand(std::string name, std::shared_ptr<EventLog> log, bool checkable)
        : name(std::move(name)), log(std::move(log))
    {
        setCheckable(checkable);
        // Bare names in these lambdas would mean the constructor's parameters, which are already
        // moved from, hence `this->`.
        onTriggered().connect(token, [this](Command&) { this->log->push_back(this->name + ":triggered"); });
        onDeactivated().connect(token, [this](Command&) { this->log->push_back(this->name + ":deactivated"); });
        onCheckedChanged().connect(token, [this](bool on) {
            this->log->push_back(this->name + (on ? ":checked" : ":unchecked"));
        });
        onEnabledChanged().connect(token, [this](bool on) {
            this->log->push_back(this->name + (on ? ":enabled" : ":disabled"));
        });
    }

    std::shared_ptr<UIComponent> createOptionsPanel() override
    {
        auto panel = std::make_shared<UIComponent>();
        // Tags count from 1, so a test can tell the second panel from the first.
        panel->tag = ++panelsMade;
        lastPanel = panel;
        return panel;
    }
    void handleTrigger() override { log->push_back(name + ":handleTrigger"); }
    void handleDeactivate() override { log->push_back(name + ":handleDeactivate"); }

    std::string name;
    std::shared_ptr<EventLog> log;
    int panelsMade = 0;
    // Weak, so the log command doesn't keep a panel alive that its owner has dropped.
    std::weak_ptr<UIComponent> lastPanel;

private:
    // Declared last and so destroyed first, before the name and log that the connected lambdas
    // use.
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

// Two entries give "a:triggered a:checked"; an empty log gives an empty string.
inline std::string joinLog(const EventLog& log)
{
    std::string out;
    for (const auto& entry : log)
        out += (out.empty() ? "" : " ") + entry;
    return out;
}

} // namespace corvid::test

namespace corvid::test {

// The largest difference of one 8-bit channel.
inline int colourDistanceOf(uint32_t a, uint32_t b)
{
    // Covers all four bytes, the top one too: 0xFF204080 against 0xFF1E4085 differs by 2 and 5, so
    // the result is 5.
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        worst = std::max(worst, d < 0 ? -d : d);
    }
    return worst;
}

} // namespace corvid::test
