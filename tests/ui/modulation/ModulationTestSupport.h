#pragma once

// An instance with its controller (for the maxed-out and amount guards), an undo history
// fed the way the editor's recording feeds it (every undoable editor change, one group per
// gesture), and a window holding one modulatable control.

#include "control/ControlTestProduct.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/ui/modulation/ModulationEvents.h"
#include "engine/ui/modulation/ModulationKnob.h"
#include "engine/ui/modulation/ModulationKnobsPopup.h"
#include "engine/ui/modulation/ModulationSelectorArea.h"

#include <memory>
#include <vector>

namespace corvid::test {

// Records every undoable editor change of a model as one operation named for its parameter,
// and brackets each parameter gesture in one group, as the editor's recording does.
class ModelUndoRecorder
{
public:
    ModelUndoRecorder(EditorModel& model, UndoHandler& undo) : undo(undo)
    {
        model.parameterEvents.gestureBegin.connect(token, [this](ParameterBase&) {
            if (!this->undo.isUndoingOrRedoing() && open++ == 0)
                this->undo.beginGroup(L"");
        });
        model.parameterEvents.gestureEnd.connect(token, [this](ParameterBase&) {
            if (!this->undo.isUndoingOrRedoing() && open > 0 && --open == 0)
                this->undo.endGroup();
        });
        model.parameterEvents.valueChanged.connect(
            token,
            [this](ParameterBase& p, ParameterRawData before, ParameterRawData after) {
                if (this->undo.isUndoingOrRedoing() || !p.undoable)
                    return;
                this->undo.addOperation(
                    makeLambdaOperation(std::wstring(p.name), [&p, before, after](PluginInstance&, bool redo) {
                        p.setRaw(redo ? after : before, ParameterSource::undoRedo);
                    }));
            },
            ParameterSource::user);
    }

    UndoHandler& undo;
    int open = 0;

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

// Entries on the undo stack, counted by undoing them all and redoing them again.
inline int undoEntries(UndoHandler& undo)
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

// The gain instance, two own modulation sources (at most `maxTargets` targets each), a
// 300 x 200 window and a 40 x 40 control at (100, 50) with a selector area bound to "Gain".
class ModulationFixture : public UIFixture<>
{
protected:
    static constexpr ModulationSourceId lfo{ModulationOwner::self, 0};
    static constexpr ModulationSourceId envelope{ModulationOwner::self, 1};

    explicit ModulationFixture(int32_t maxTargets = 14) : UIFixture<>(300, 200)
    {
        for (int i = 0; i < 2; ++i) {
            auto source = std::make_shared<ModulationSourceInfo>();
            source->index = i;
            source->maxTargets = maxTargets;
            source->setName(i == 0 ? L"LFO" : L"Envelope");
            t.model->sources.push_back(source);
        }
        t.model->setModulationSourceName(lfo, L"LFO");
        t.model->setModulationSourceName(envelope, L"Envelope");
        control = place(ui->root(), 100, 50, 40, 40);
        area = std::make_shared<ModulationSelectorArea>();
        area->setMargins(0);
        control->addChild(area);
        area->handler.setParameter(gainParameter());
        frame();
    }

    std::shared_ptr<ParameterBase> gainParameter() { return t.model->share<ParameterBase>(&t.model->gain); }
    ModulationTargetId gainTarget() const { return {ModulationOwner::self, static_cast<uint16_t>(t.model->gain.index)}; }
    GlobalsEditorModel& globals() { return t.model->globalsModel; }
    int active() { return globals().activeModulations.value; }

    // The editor's part: picking up a source selects it and starts the window's meta mode.
    void pickUp(ModulationSourceId source)
    {
        globals().selectedSource.setRawValue(source, ParameterSource::user);
        ui->beginMetaMode(std::make_shared<ModulationMetaModePayload>());
        frame();
    }
    void putDown()
    {
        ui->endMetaMode();
        globals().selectedSource.setRawValue({}, ParameterSource::user);
        frame();
    }

    Point centreOf(const UIComponent& c) const
    {
        const Rect r = c.boundsInWindow();
        return {(r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f};
    }
    // The knobs of the control's popup, in order.
    std::vector<std::shared_ptr<ModulationKnob>> knobs() const
    {
        std::vector<std::shared_ptr<ModulationKnob>> found;
        if (auto popup = area->handler.getPopup())
            for (const auto& c : popup->getTargetGroup()->children())
                if (auto k = std::dynamic_pointer_cast<ModulationKnob>(c))
                    found.push_back(k);
        return found;
    }
    void hoverControl()
    {
        ui->mouseMoveTo(120, 70);
        frame();
    }
    // Press at the knob's centre, move by (dx, dy), release.
    void dragKnob(const ModulationKnob& knob, float dx, float dy)
    {
        const Point p = centreOf(knob);
        ui->mouseMoveTo(p.x, p.y);
        ui->mouseDown(0);
        ui->mouseMove(p.x + dx, p.y + dy, dx, dy);
        ui->mouseUp(0);
        frame();
    }

    TestInstance t{true};
    ModelUndoRecorder recorder{*t.model, *t.undo};
    std::shared_ptr<Probe> control;
    std::shared_ptr<ModulationSelectorArea> area;
};

} // namespace corvid::test
