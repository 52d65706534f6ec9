#pragma once

// An instance with its controller (for the maxed-out and amount guards), the parameters'
// undo recorder watching the modulation slots and "Gain" (one group per gesture, the model's
// own groups through its undo handler), and a window holding one modulatable control.

#include "control/ControlTestProduct.h"
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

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
        GlobalsEditorModel& g = t.model->globalsModel;
        recorder.watch(t.model->gain);
        recorder.watch(g.activeModulations);
        for (auto& slot : g.slots) {
            recorder.watch(slot.source);
            recorder.watch(slot.target);
            recorder.watch(slot.amount);
        }
        // The model's atomic blocks and the popups' groups go to the same history.
        t.model->undoHandler = std::shared_ptr<UndoGroupHandler>(keepRecorder, &recorder.undo);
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

    // What the editor does: picking up a source selects it and starts the window's meta mode.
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

    TestInstance t;
    GestureUndo recorder;
    std::shared_ptr<int> keepRecorder = std::make_shared<int>(0);
    std::shared_ptr<Probe> control;
    std::shared_ptr<ModulationSelectorArea> area;
};

} // namespace corvid::test
