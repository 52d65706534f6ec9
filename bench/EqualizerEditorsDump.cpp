// Fingerprints of the equalisers' editor pixels: both large windows and both compact panels
// at backing scales 1 and 2, first shown, after a few changes rendered as a window repaints
// them, and after a full render with every component redrawn. Two builds draw the same pixels
// when their labels match:
//   build/release/bench/corvid_bench --benchmark_filter=BM_EqualizerEditorsDump
#include "bench/DumpHash.h"
#include "bench/EqualizerSections.h"
#include "bench/ViewBenchRig.h"
#include "engine/core/Parameter.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/equalizer/EqualizerController.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/equalizer/editor/UIEqualizer.h"
#include "products/equalizer/editor/UIEqualizerLarge.h"
#include "products/graphiceq/GraphicEqController.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/graphiceq/ui/UIGraphicEq.h"
#include "products/graphiceq/ui/UIGraphicEqLarge.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvid;

// Renders each equaliser view off screen, folds its successive pixel states into one hash and
// publishes the hashes as the benchmark's label. Each view gets a rig of its own: the model is
// shaped first, then the view is built, added to the root and shown. fingerprint() then reads the
// surface and applies the changes in list order, passing each state to this function. The model
// edits accumulate within a rig, so the order of a change list is part of the result.
void hashSurface(bench::DumpHash& hash, const Surface& surface)
{
    const auto* pixels = reinterpret_cast<const unsigned char*>(surface.pixels());
    // Row by row, because the stride may exceed the four bytes per pixel that are drawn; bytes
    // between the end of a row and the next never reach the hash.
    for (int32_t y = 0; y < surface.height(); ++y)
        hash.bytes(pixels + ptrdiff_t(y) * surface.stride(), size_t(surface.width()) * 4);
}

// Shown, then each change rendered as a window repaints it, then a full render: one hash of
// every stage's pixels.
std::string fingerprint(bench::ViewRig& rig, const std::vector<std::function<void()>>& changes)
{
    // One running hash spans all stages, so a difference in an early one still alters the result
    // when later pixels agree. Five changes make seven surfaces: the shown one, one per change and
    // the full render.
    bench::DumpHash hash;
    // Nothing is rendered before this read, so the caller must have called show() on the rig.
    hashSurface(hash, *rig.surface);
    for (const auto& change : changes) {
        change();
        rig.frame();
        rig.renderDirty();
        hashSurface(hash, *rig.surface);
    }
    // Hashed apart from the partial repaints: pixels they left stale would differ from what this
    // render draws.
    rig.redrawEverything();
    rig.renderAll();
    hashSurface(hash, *rig.surface);
    char text[32];
    // Zero-padded to 16 hex digits, which with the terminator take 17 of the 32 bytes.
    std::snprintf(text, sizeof text, "%016" PRIx64, hash.h);
    return text;
}

void shapeGraphic(graphiceq::GraphicEqEditorModel& model)
{
    // Two unlike curves, so that mixing up A and B would show: band 0 gets 0 and -4, band 4 of A
    // about 6, band 10 of B about 3.96.
    for (size_t b = 0; b < 31; ++b) {
        model.bandsA[b].gain.setRawValue(6.0f * std::sin(0.4f * float(b)), ParameterSource::user);
        model.bandsB[b].gain.setRawValue(-4.0f * std::cos(0.3f * float(b)), ParameterSource::user);
    }
}

void shapeParametric(equalizer::EqualizerEditorModel& model, int sections) { bench::activateSections(model, sections); }

void BM_EqualizerEditorsDump(benchmark::State& state)
{
    const float scale = float(state.range(0));
    std::string label;
    for (auto _ : state) {
        // Each iteration rebuilds the whole label, so a repeat replaces the text and doesn't
        // append to it.
        label.clear();
        {
            // The braces end each rig's life before the next view is built.
            bench::ViewRig rig(graphiceq::createPluginInstance(HostContext{1, 1, 0}), scale,
                               graphiceq::UIGraphicEqLarge::width, graphiceq::UIGraphicEqLarge::height);
            auto controller = std::dynamic_pointer_cast<graphiceq::GraphicEqController>(rig.instance.controller);
            auto& m = *controller->graphicEqModel;
            // Rate and gains are set before the window exists, so the first hash already shows
            // them.
            m.setSampleRate(48000);
            shapeGraphic(m);
            auto window = std::make_shared<graphiceq::UIGraphicEqLarge>(
                controller, std::make_shared<WindowSizeHandler>(controller->getSettings(), L""));
            window->setMargins(0);
            rig.ui->root()->addChild(window);
            rig.show();
            // The second mix value stays in force for the band and gain steps. Band 7 of A jumps
            // from about 2.0 to 9, band 20 of B from about -3.8 to -11.
            label += "tollan " + fingerprint(rig, {[&] { m.mix.setRawValue(0.8f, ParameterSource::host); },
                                                   [&] { m.mix.setRawValue(0.55f, ParameterSource::host); },
                                                   [&] { m.bandsA[7].gain.setRawValue(9.0f, ParameterSource::host); },
                                                   [&] { m.bandsB[20].gain.setRawValue(-11.0f, ParameterSource::host); },
                                                   [&] { m.gain.setRawValue(-3.0f, ParameterSource::host); }});
        }
        {
            bench::ViewRig rig(graphiceq::createPluginInstance(HostContext{3, 1, 0}), scale, UITiplet::width, 200);
            auto m = std::dynamic_pointer_cast<graphiceq::GraphicEqEditorModel>(rig.instance.editorModel);
            m->setSampleRate(48000);
            shapeGraphic(*m);
            auto panel = std::make_shared<graphiceq::UIGraphicEq>(
                std::dynamic_pointer_cast<graphiceq::GraphicEqController>(rig.instance.controller), HostContext{3, 1, nullptr});
            rig.ui->root()->addChild(panel);
            rig.show();
            label += " tollan-compact "
                     + fingerprint(rig, {[&] { m->mix.setRawValue(0.8f, ParameterSource::host); },
                                         [&] { m->mix.setRawValue(0.9f, ParameterSource::host); },
                                         [&] { m->bandsB[12].gain.setRawValue(7.0f, ParameterSource::host); }});
        }
        // Three is the smallest count that leaves sections 1 and 2, edited below, active at the
        // start.
        for (const int sections : {3, 32}) {
            bench::ViewRig rig(equalizer::createPluginInstance(HostContext{1, 1, 0}), scale,
                               equalizer::UIEqualizerLarge::width, equalizer::UIEqualizerLarge::height);
            auto controller = std::dynamic_pointer_cast<equalizer::EqualizerController>(rig.instance.controller);
            auto& m = *controller->editorModel;
            m.setSampleRate(48000);
            shapeParametric(m, sections);
            auto window = std::make_shared<equalizer::UIEqualizerLarge>(
                controller, std::make_shared<WindowSizeHandler>(controller->getSettings(), L""));
            window->setMargins(0);
            rig.ui->root()->addChild(window);
            rig.show();
            // Section 1 goes from a gain of -3 to 8 and section 2 from a cutoff of about 38 to
            // 3000. Switching section 1 off comes last, since its gain step needs it active.
            label += " parlo" + std::to_string(sections) + " "
                     + fingerprint(rig, {[&] { m.mix.setRawValue(0.8f, ParameterSource::host); },
                                         [&] { m.offset.setRawValue(2.0f, ParameterSource::host); },
                                         [&] { m.sections[1].gain.setRawValue(8.0f, ParameterSource::host); },
                                         [&] { m.sections[2].cutoff.setRawValue(3000.0f, ParameterSource::host); },
                                         [&] { m.sections[1].active.setRawValue(false, ParameterSource::host); }});
        }
        {
            bench::ViewRig rig(equalizer::createPluginInstance(HostContext{3, 1, 0}), scale, 157, 300);
            auto m = std::dynamic_pointer_cast<equalizer::EqualizerEditorModel>(rig.instance.editorModel);
            m->setSampleRate(48000);
            shapeParametric(*m, 32);
            auto panel = std::make_shared<equalizer::UIEqualizer>(rig.instance.controller);
            panel->populate();
            rig.ui->root()->addChild(panel);
            rig.show();
            // Section 4 starts at a gain of 0 (4 % 9 - 4), so 6 is a visible move.
            label += " parlo-compact "
                     + fingerprint(rig, {[&] { m->gain.setRawValue(-2.0f, ParameterSource::host); },
                                         [&] { m->sections[4].gain.setRawValue(6.0f, ParameterSource::host); }});
        }
    }
    state.SetLabel(label);
}
// The arguments are the backing scales, one label each. The count is fixed at one because the
// label is the result, not the time; left free, the library would repeat the renders to gather
// timing.
BENCHMARK(BM_EqualizerEditorsDump)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
