#pragma once

// Small fixtures for the toolkit tests: a clock the test moves by hand, a UI sized and
// settled on it, a component that records what happens to it, and log capture.

#include "engine/platform/Logger.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/UIComponent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvid::test {

struct ManualClock
{
    uint32_t now = 50000;
    UI::Clock function()
    {
        return [this] { return now; };
    }
};

// A UI on the clock with a root of the given size, validated until it has ticked on it.
inline std::shared_ptr<UI> makeUI(ManualClock& clock, float width = 200, float height = 100)
{
    auto ui = std::make_shared<UI>();
    ui->setClock(clock.function());
    ui->root()->setFixedSize(width, height);
    int ticks = 0;
    auto token = std::make_shared<int>(0);
    ui->onTick.connect(token, [&ticks] { ++ticks; });
    while (ticks == 0) {
        clock.now += 1000;
        ui->validate();
    }
    ui->onTick.disconnect(token);
    return ui;
}

// Records what the toolkit does to it; hooks replace the behaviour where set.
class Probe : public UIComponent
{
public:
    int commits = 0;
    int layouts = 0;
    int updates = 0;
    int paints = 0;
    std::vector<DirtyFlags> committed;
    std::function<void(Probe&, const DirtyFlags&)> onCommit;
    std::function<void(Probe&)> onUpdateHook;
    std::function<void(Probe&, Canvas&)> onPaintHook;

    void commitProperties(const DirtyFlags& flags) override
    {
        UIComponent::commitProperties(flags);
        ++commits;
        committed.push_back(flags);
        if (onCommit)
            onCommit(*this, flags);
    }
    void layout() override
    {
        ++layouts;
        UIComponent::layout();
    }
    void update() override
    {
        ++updates;
        UIComponent::update();
        if (onUpdateHook)
            onUpdateHook(*this);
    }
    void paint(Canvas& canvas) override
    {
        ++paints;
        UIComponent::paint(canvas);
        if (onPaintHook)
            onPaintHook(*this, canvas);
    }
};

// A sized child at a position, added to a parent.
template <typename T = Probe>
std::shared_ptr<T> place(const std::shared_ptr<UIComponent>& parent, float x, float y, float w, float h)
{
    auto c = std::make_shared<T>();
    c->setFixedSize(w, h);
    c->setMarginsLeftTop(x, y);
    parent->addChild(c);
    return c;
}

// Warnings logged while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().connect(token, [this](int level, const wchar_t* text) {
            std::lock_guard<std::mutex> guard(mutex);
            if (level == logLevelWarning)
                warnings.emplace_back(text);
        });
    }
    ~LogCapture()
    {
        std::lock_guard<std::recursive_mutex> lock(logEventMutex());
        logEvent().disconnect(token);
    }
    std::vector<std::wstring> taken()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return warnings;
    }

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::mutex mutex;
    std::vector<std::wstring> warnings;
};

} // namespace corvid::test
