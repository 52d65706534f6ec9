#pragma once
// The match tool on a registered graphic EQ instance whose editor keeps the undo history and
// groups the input of the window the view and the options panel live in.
#include "products/GraphicEqViewTestSupport.h"
#include "products/ProductTestRig.h"

#include "engine/platform/Resources.h"
#include "engine/reference/CalcReferenceTask.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/toolkit/GraphicsResources.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/ui/GraphicEqMatchTool.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace corvid::graphiceq::test {

class MatchToolFixture
{
public:
    static constexpr float kWidth = 1100;
    static constexpr float kBarHeight = 32;
    static constexpr int kBins = GraphicEqMatchTool::kBins;

    MatchToolFixture()
        : rig("wtge", 1), ui(corvid::test::makeUI(clock, kWidth, kBarHeight + 480)), model(rig.model),
          history(rig.undo())
    {
        rig.instance.editor->addWindow(ui);
        bar = corvid::test::place<UIComponent>(ui->root(), 0, 0, kWidth, kBarHeight);
        bar->setBackgroundColor(0xFF1E1D1C);
        view->setFixedSize(kWidth, 480);
        view->setMarginTop(kBarHeight);
        ui->root()->addChild(view);
        view->setModel(model);
        view->setSampleRate(48000);
        tool->setModel(model);
        tool->setView(view);
        tool->setUndoHandler(history);
        frame();
    }
    virtual ~MatchToolFixture()
    {
        if (tool && tool->isActive())
            tool->deactivate();
    }

    void frame(uint32_t ms = 20)
    {
        clock.now += ms;
        ui->validate();
    }
    // Checked in the tool bar: activated, then its panel shown.
    void showTool()
    {
        tool->activate();
        bar->removeAllChildren();
        panel = tool->createOptionsPanel();
        bar->addChild(panel);
        frame();
    }
    Parameter<float, false>& band(int row, int i) { return GraphicEqTool::bandGain(*model, row, i); }
    std::array<float, 62> bands()
    {
        std::array<float, 62> v{};
        for (int i = 0; i < 31; ++i) {
            v[size_t(i)] = band(0, i).value;
            v[size_t(31 + i)] = band(1, i).value;
        }
        return v;
    }
    float* profile(int signal) { return model->profile.profileBlock->data.data() + size_t(signal) * kBins; }
    float* target(int signal) { return model->referenceBlock->data.data() + size_t(signal) * kBins; }
    // Both blocks from functions of (signal, bin), an input profile marked available, and the
    // stored target chosen last, which matches.
    void setSpectra(const std::function<float(int, int)>& input, const std::function<float(int, int)>& reference,
                    bool stereo = true, int32_t eqMode = 0)
    {
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < kBins; ++k) {
                profile(s)[k] = input(s, k);
                target(s)[k] = reference(s, k);
            }
        model->reference.mode.setRawValue(ReferenceConstants::off, ParameterSource::host);
        model->reference.stereo.setRawValue(stereo ? 1 : 0, ParameterSource::host);
        model->eqMode.setRawValue(eqMode, ParameterSource::host);
        model->profile.available.setRawValue(1, ParameterSource::host);
        model->reference.mode.setRawValue(ReferenceConstants::stored, ParameterSource::host);
    }
    // Pairs into the spectrum stream as the processor writes them while measuring.
    void writeNoise(int frames, unsigned seed, float amplitude = 0.5f)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> d(-amplitude, amplitude);
        std::vector<StereoFrame> pairs(static_cast<size_t>(frames));
        for (StereoFrame& p : pairs)
            p = {d(random), d(random)};
        ASSERT_EQ(model->spectrumStream->write(pairs.data(), frames), frames);
    }
    Point centreOf(const UIComponent& c) const
    {
        return c.localToWindow({c.size().width / 2, c.size().height / 2});
    }
    void click(const UIComponent& c)
    {
        const Point p = centreOf(c);
        ui->mouseMoveTo(p.x, p.y);
        frame();
        ui->mouseDown(0);
        frame();
        ui->mouseUp(0);
        frame();
    }

    // Other tests of the executable may have cached icons without the bundle; the ones after
    // go on with the resources of the restored environment. The cached typefaces read the
    // resources' bytes in place: they go first, or a fixture made while another lives would
    // measure text with freed font bytes.
    struct ResourceRoot
    {
        ResourceRoot()
        {
            releaseGraphicsCaches();
            clearResourceCache();
        }
        ~ResourceRoot() { initResourceRoot(); }
    } resourceRoot;
    corvid::test::BundleResources resources;
    corvid::test::ControllerRig<GraphicEqEditorModel, GraphicEqController> rig;
    corvid::test::ManualClock clock;
    std::shared_ptr<UI> ui;
    std::shared_ptr<GraphicEqEditorModel> model;
    std::shared_ptr<UndoHandler> history;
    std::shared_ptr<UIComponent> bar;
    std::shared_ptr<UIComponent> panel;
    std::shared_ptr<GraphicEqView> view = std::make_shared<GraphicEqView>();
    std::shared_ptr<GraphicEqMatchTool> tool = std::make_shared<GraphicEqMatchTool>();
};

} // namespace corvid::graphiceq::test
