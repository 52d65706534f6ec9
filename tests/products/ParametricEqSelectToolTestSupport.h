#pragma once
// The edit tool checked in the tool container over a view on a real instance, with real
// pointer input through the window, the instance's own undo history and a record of what a
// host hears of every parameter.
#include "products/ParametricEqToolsTestSupport.h"

#include "engine/formats/HostEditBrackets.h"
#include "products/equalizer/EqualizerSections.h"
#include "products/equalizer/editor/AddFilterSection.h"
#include "products/equalizer/editor/ParametricEqSelectTool.h"

#include <map>
#include <set>
#include <string>

namespace corvid::equalizer::test {

using S = FilterSectionConstants;

// Begin, value and end per parameter as a format adapter hears them (the adapters' mask).
class HostRecord
{
public:
    struct Entry
    {
        int begins = 0;
        int ends = 0;
        int values = 0;
        int valuesOutside = 0; // values heard outside a begin … end bracket
        bool open = false;
    };

    explicit HostRecord(EditorModel& model)
    {
        model.parameterEvents.gestureBegin.connect(token, [this](ParameterBase& p) {
            auto& e = entries[&p];
            ++e.begins;
            e.open = true;
        });
        model.parameterEvents.gestureEnd.connect(token, [this](ParameterBase& p) {
            auto& e = entries[&p];
            ++e.ends;
            e.open = false;
        });
        model.parameterEvents.valueChanged.connect(
            token,
            [this](ParameterBase& p, ParameterRawData, ParameterRawData) {
                auto& e = entries[&p];
                ++e.values;
                if (!e.open)
                    ++e.valuesOutside;
            },
            ~(ParameterSource::host | ParameterSource::modulation));
    }
    // Every parameter heard: exactly one begin and one end, every value inside them.
    void expectOnePairEach() const
    {
        for (const auto& [p, e] : entries) {
            EXPECT_EQ(e.begins, 1) << p->name.str();
            EXPECT_EQ(e.ends, 1) << p->name.str();
            EXPECT_EQ(e.valuesOutside, 0) << p->name.str();
        }
    }
    const Entry* find(const ParameterBase& p) const
    {
        const auto it = entries.find(const_cast<ParameterBase*>(&p));
        return it == entries.end() ? nullptr : &it->second;
    }

    std::map<ParameterBase*, Entry> entries;

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

// The calls a host gets for each host parameter through the format adapters' edit brackets,
// in order: 'b' begin, 'p' a value, 'e' end.
class HostCalls
{
public:
    explicit HostCalls(EditorModel& model)
    {
        model.parameterEvents.gestureBegin.connect(token, [this](ParameterBase& p) {
            if (p.hostIndex != -1)
                brackets.gestureBegan(p.index);
        });
        model.parameterEvents.gestureEnd.connect(token, [this](ParameterBase& p) {
            if (p.hostIndex != -1)
                brackets.gestureEnded(p.index, [&] { calls[&p] += 'e'; });
        });
        model.parameterEvents.valueChanged.connect(
            token,
            [this](ParameterBase& p, ParameterRawData, ParameterRawData) {
                if (p.hostIndex == -1)
                    return;
                if (!p.gestureActive) {
                    calls[&p] += "bpe";
                    return;
                }
                brackets.beforeChange(p.index, [&] { calls[&p] += 'b'; });
                calls[&p] += 'p';
            },
            ~(ParameterSource::host | ParameterSource::modulation));
    }

    std::map<const ParameterBase*, std::string> calls;

private:
    HostEditBrackets brackets;
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

class SelectToolFixture : public ToolFixture
{
protected:
    SelectToolFixture()
    {
        tool->setModel(model);
        tool->setView(view);
        tool->setUndoHandler(rig.undo());
        container->addCommand(tool->getCommand());
        trigger(*tool);
    }

    // The set-up is the starting point, not a step to undo: a group's end records its edits,
    // then the history forgets them.
    void settle()
    {
        frame();
        history->beginGroup(L"");
        history->endGroup();
        history->clear();
    }
    float y0() const { return view->gainToY(0.0f); }
    float xOf(float hz) const { return view->frequencyToX(hz); }
    Point handlePoint(int s) const
    {
        const Point p = view->getHandle(s)->getPosition();
        return graphPoint(p.x, p.y);
    }
    void press(Point p)
    {
        moveTo(p);
        ui->mouseDown(0);
        frame();
    }
    void release()
    {
        ui->mouseUp(0);
        frame();
    }
    // Press at `from`, move by (dx, dy) in `steps` moves, release.
    void dragBy(Point from, float dx, float dy, int steps = 4)
    {
        press(from);
        for (int i = 1; i <= steps; ++i)
            moveTo({from.x + dx * static_cast<float>(i) / static_cast<float>(steps),
                    from.y + dy * static_cast<float>(i) / static_cast<float>(steps)});
        release();
    }
    template <typename F>
    void holding(int modifier, F&& f)
    {
        ui->modifierDown(modifier);
        f();
        ui->modifierUp(modifier);
    }
    int32_t activeCount() const { return static_cast<int32_t>(view->getActiveSections().size()); }
    // Every raw value of the model's parameters, in list order.
    std::vector<ParameterRawData> rawValues() const
    {
        std::vector<ParameterRawData> v;
        for (int i = 0; i < model->getAnyParameterCount(); ++i)
            if (auto p = model->getAnyParameter(i))
                v.push_back(p->getRaw());
        return v;
    }
    // Every host parameter of the model and its raw value.
    std::map<const ParameterBase*, ParameterRawData> hostValues() const
    {
        std::map<const ParameterBase*, ParameterRawData> v;
        for (int i = 0; i < model->getAnyParameterCount(); ++i)
            if (auto p = model->getAnyParameter(i); p && p->hostIndex != -1)
                v[p.get()] = p->getRaw();
        return v;
    }
    // The host was told of an edit of exactly the parameters that changed since `before`, each
    // one begin, its values and one end.
    void expectEditsOnlyOfChanged(const HostCalls& host,
                                  const std::map<const ParameterBase*, ParameterRawData>& before) const
    {
        std::set<const ParameterBase*> changed;
        for (const auto& [p, raw] : hostValues())
            if (before.at(p) != raw)
                changed.insert(p);
        EXPECT_FALSE(changed.empty());
        for (const auto& [p, kinds] : host.calls) {
            SCOPED_TRACE(::testing::Message() << p->index << ' ' << p->name.str());
            EXPECT_EQ(changed.count(p), 1u) << "an edit of an unchanged parameter: " << kinds;
            ASSERT_GE(kinds.size(), 3u) << kinds;
            EXPECT_EQ(kinds.find_first_not_of('p', 1), kinds.size() - 1) << kinds;
            EXPECT_EQ(kinds.front(), 'b') << kinds;
            EXPECT_EQ(kinds.back(), 'e') << kinds;
        }
        for (const ParameterBase* p : changed)
            EXPECT_EQ(host.calls.count(p), 1u) << p->index << ' ' << p->name.str();
    }
    bool anyGestureOpen()
    {
        for (auto& s : model->sections)
            for (int i = 0; i < s.getParameterCount(); ++i)
                if (s.getParameter(i)->gestureActive)
                    return true;
        return false;
    }

    std::shared_ptr<ParametricEqSelectTool> tool = std::make_shared<ParametricEqSelectTool>();
    std::shared_ptr<UndoHandler> history = rig.undo();
};

} // namespace corvid::equalizer::test
