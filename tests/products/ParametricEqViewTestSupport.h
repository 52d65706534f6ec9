/*
 * Builds a view inside a UI, connects it to the model of a controller rig and runs one frame, so a
 * test derived from the fixture starts with a laid-out graph. Tests change parameters through add
 * or section, or move the pointer through moveTo, and need a frame before they check what the UI
 * shows: it advances the shared clock and then validates. Positions in the graph area go through
 * graphPoint first, because moveTo takes window coordinates.
 */
#pragma once
// A parametric EQ graph view on a real instance (controller and undo history included), in a
// UI the test clocks by hand.
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/UndoHandler.h"
#include "products/ProductTestRig.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/editor/FilterHandleContainer.h"
#include "products/equalizer/editor/GainAxis.h"
#include "products/equalizer/editor/ParametricEqView.h"

#include <memory>

namespace corvid::equalizer::test {

struct Section
{
    int32_t type = FilterSectionConstants::peak;
    float cutoff = 1000.0f;
    float q = 0.5f;
    float gain = 0.0f;
    int32_t rollOff = FilterSectionConstants::slope12;
    int32_t stereo = FilterSectionConstants::stereo;
    bool enabled = true;
};

class ViewFixture : public ::testing::Test
{
protected:
    static constexpr float width = 950;
    static constexpr float height = 600;

    ViewFixture()
    {
        // The size is fixed before the first frame, so that frame already lays out the grid on
        // which the tests convert positions.
        view->setFixedSize(width, height);
        ui->root()->addChild(view);
        view->setModel(model);
        view->setSampleRate(48000);
        frame();
    }
    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
    FilterSectionEditorModel& section(int s) { return model->sections[static_cast<size_t>(s)]; }
    void add(int s, const Section& v)
    {
        using S = FilterSectionConstants;
        auto& p = section(s);
        p.type.setRawValue(static_cast<S::Type>(v.type), ParameterSource::user);
        p.cutoff.setRawValue(v.cutoff, ParameterSource::user);
        p.q.setRawValue(v.q, ParameterSource::user);
        p.gain.setRawValue(v.gain, ParameterSource::user);
        p.rollOff.setRawValue(static_cast<S::Order>(v.rollOff), ParameterSource::user);
        p.stereo.setRawValue(static_cast<S::StereoMode>(v.stereo), ParameterSource::user);
        p.enabled.setRawValue(v.enabled, ParameterSource::user);
        // The section turns active last, so whatever reacts to that change finds the other values
        // in place.
        p.active.setRawValue(true, ParameterSource::user);
    }
    // Window position of a point in the graph area.
    Point graphPoint(float x, float y) const
    {
        return {ParametricEqView::marginLeft + x, ParametricEqView::marginTop + y};
    }
    void moveTo(Point p)
    {
        ui->mouseMoveTo(p.x, p.y);
        frame();
    }

    // The order of these members matters: the UI takes the clock and the model comes out of the
    // rig, and members are initialised in the order of their declaration.
    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui = corvid::test::makeUI(clock, width, height);
    corvid::test::ControllerRig<EqualizerEditorModel, EqualizerController> rig{"wpeq", 1};
    std::shared_ptr<EqualizerEditorModel> model = rig.model;
    std::shared_ptr<ParametricEqView> view = std::make_shared<ParametricEqView>();
};

} // namespace corvid::equalizer::test
