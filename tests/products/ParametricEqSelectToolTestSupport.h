#pragma once
// The edit tool checked in the tool container over a view on a real instance, with real
// pointer input through the window, the instance's own undo history and a record of what a
// host hears of every parameter.
#include "products/ParametricEqToolsTestSupport.h"

#include "products/equalizer/EqualizerSections.h"
#include "products/equalizer/editor/AddFilterSection.h"
#include "products/equalizer/editor/ParametricEqSelectTool.h"

#include <map>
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
