#pragma once

// What a host and the undo history see of parameter edits: a log of begin, value and end
// as a format adapter receives them, and an undo history that brackets each gesture in one
// group and records every editor change inside it, as the editor's recording does.

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/registry/PluginInstance.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

inline std::shared_ptr<Parameter<float, false>> makeTestParameter(const std::wstring& name, float min, float max,
                                                                   float defaultValue)
{
    auto p = std::make_shared<Parameter<float, false>>();
    p->setup(name, defaultValue, std::make_shared<LinearMapper<float>>(min, max),
             std::make_shared<RawFormatter<float>>(false, 2, L""), true, L"", false, 1, 2, true);
    return p;
}

inline std::string normalisedText(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", double(v));
    return text;
}

// The host's view of one or more parameters: "begin X", "X=0.250", "end X", with the
// format adapters' mask (no host changes, no modulation display updates).
class GestureLog
{
public:
    void watch(ParameterBase& p, const std::string& name = "")
    {
        const std::string prefix = name.empty() ? "" : name + " ";
        const std::string label = name.empty() ? "" : name + "=";
        p.onGestureBegin.connect(token, [this, prefix](ParameterBase&) { entries.push_back(prefix + "begin"); });
        p.onGestureEnd.connect(token, [this, prefix](ParameterBase&) { entries.push_back(prefix + "end"); });
        p.onValueChanged.connect(
            token,
            [this, label](ParameterBase& q, ParameterRawData, ParameterRawData) {
                entries.push_back(label + normalisedText(q.getNormalised()));
            },
            ~(ParameterSource::host | ParameterSource::modulation));
    }

    std::vector<std::string> entries;

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

// An undo history fed by parameter gestures: one group from the first begin to the last
// end, one operation per editor change (old and new raw value).
class GestureUndo
{
public:
    GestureUndo() { undo.setContext(&instance); }

    void watch(ParameterBase& p)
    {
        p.onGestureBegin.connect(token, [this](ParameterBase&) {
            if (!undo.isUndoingOrRedoing() && open++ == 0)
                undo.beginGroup(L"");
        });
        p.onGestureEnd.connect(token, [this](ParameterBase&) {
            if (!undo.isUndoingOrRedoing() && open > 0 && --open == 0)
                undo.endGroup();
        });
        p.onValueChanged.connect(
            token,
            [this](ParameterBase& q, ParameterRawData before, ParameterRawData after) {
                if (undo.isUndoingOrRedoing())
                    return;
                undo.addOperation(makeLambdaOperation(L"Edit", [&q, before, after](PluginInstance&, bool redo) {
                    q.beginGesture();
                    q.setRaw(redo ? after : before, ParameterSource::undoRedo);
                    q.endGesture();
                }));
            },
            ParameterSource::user);
    }

    // Entries on the undo stack, counted by undoing them all and redoing them again.
    int entries()
    {
        int n = 0;
        while (undo.canUndo()) {
            undo.undo();
            ++n;
        }
        for (int i = 0; i < n; ++i)
            undo.redo();
        return n;
    }

    UndoHandler undo;
    PluginInstance instance;
    int open = 0;

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

} // namespace corvid::test
