// The sample importer's main-thread work over a 10-minute 44.1 kHz stereo file, against
// absolute targets (there is no peer): a full repaint of the zoomed-out waveform at 900 wide
// (target 20 ms at scale 1, 30 ms at scale 2), and selection drags at 60 events per second,
// each step a pointer move, a frame and the main loop's ready work (target: every step under
// 20 ms; the panel keeps at most one computation in flight). The main thread's CPU time,
// medians with 10th and 90th percentiles.
#include "BenchStats.h"
#include "ViewBenchRig.h"

#include "engine/platform/MainLoop.h"
#include "engine/reference/editor/ReferenceSampleImporter.h"
#include "engine/ui/plot/Graph.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvid;

void put16(std::string& out, uint32_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Ten minutes of 16-bit stereo at 44.1 kHz: a tone under a slow swell, and noise.
const std::string& tenMinuteFile()
{
    static const std::string path = [] {
        const std::string p = (boost::filesystem::temp_directory_path() / "corvid-bench-importer.wav").string();
        constexpr uint32_t rate = 44100, frames = rate * 600;
        std::string data;
        data.reserve(size_t(frames) * 4);
        uint32_t seed = 7;
        for (uint32_t i = 0; i < frames; ++i) {
            const double swell = 0.5 + 0.5 * std::sin(double(i) * 2e-5);
            seed = seed * 1664525u + 1013904223u;
            const double l = swell * 0.6 * std::sin(double(i) * 0.0626);
            const double r = (double(seed >> 8) / double(1u << 24) - 0.5) * swell;
            put16(data, uint32_t(uint16_t(int16_t(l * 32000))));
            put16(data, uint32_t(uint16_t(int16_t(r * 32000))));
        }
        std::string file = "RIFF";
        put32(file, uint32_t(4 + 24 + 8 + data.size()));
        file += "WAVEfmt ";
        put32(file, 16);
        put16(file, 1);
        put16(file, 2);
        put32(file, rate);
        put32(file, rate * 4);
        put16(file, 4);
        put16(file, 16);
        file += "data";
        put32(file, uint32_t(data.size()));
        std::ofstream(p, std::ios::binary) << file << data;
        return p;
    }();
    return path;
}

PollMainLoop& loop() { return dynamic_cast<PollMainLoop&>(*MainLoop::current()); }

struct ImporterRig : bench::ViewRig
{
    explicit ImporterRig(float scale) : ViewRig({}, scale, 920, 480)
    {
        ui->root()->addChild(importer);
        frame();
        importer->loadFile(tenMinuteFile());
        loop().runUntil([this] { return !importer->isLoading() && !importer->isComputing(); }, std::chrono::seconds(60));
        for (int i = 0; i < 20; ++i)
            frame(50);
        show();
    }
    ~ImporterRig()
    {
        importer->removeFromParent();
        importer.reset();
        loop().runUntil([] { return false; }, std::chrono::milliseconds(300));
    }
    std::shared_ptr<ReferenceSampleImporter> importer = std::make_shared<ReferenceSampleImporter>();
};

void BM_ImporterWaveformRepaint(benchmark::State& state)
{
    ImporterRig rig(float(state.range(0)));
    const auto& graph = rig.importer->graph();
    std::vector<double> ms;
    for (auto _ : state) {
        graph->redraw();
        const double t0 = bench::threadNanoseconds();
        rig.ui->validate();
        rig.renderOnly(*graph);
        benchmark::DoNotOptimize(rig.surface->pixels());
        ms.push_back((bench::threadNanoseconds() - t0) * 1e-6);
    }
    bench::reportSpread(state, "repaint_ms", ms);
}
BENCHMARK(BM_ImporterWaveformRepaint)->Arg(1)->Arg(2)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_ImporterSelectionDrag(benchmark::State& state)
{
    ImporterRig rig(1.0f);
    const Rect g = rig.importer->graph()->boundsInWindow();
    std::vector<double> ms;
    for (auto _ : state) {
        rig.ui->mouseMoveTo(g.left + 10, g.centerY());
        rig.ui->mouseDown(0);
        for (int step = 0; step < 60; ++step) {
            const auto start = bench::ViewClock::now();
            const double t0 = bench::threadNanoseconds();
            rig.ui->mouseMoveTo(g.left + 10 + float(step) * (g.width() - 20) / 60, g.centerY());
            rig.frame(16);
            rig.renderDirty();
            loop().runOnce(std::chrono::milliseconds(0));
            ms.push_back((bench::threadNanoseconds() - t0) * 1e-6);
            // The rest of a 60 Hz event interval, with the loop serving finished work.
            const auto until = start + std::chrono::microseconds(16667);
            while (bench::ViewClock::now() < until)
                loop().runOnce(std::chrono::milliseconds(1));
        }
        rig.ui->mouseUp(0);
        loop().runUntil([&] { return !rig.importer->isComputing(); }, std::chrono::seconds(10));
    }
    bench::reportSpread(state, "step_ms", ms);
    state.counters["step_ms_max"] = ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(BM_ImporterSelectionDrag)->Iterations(3)->Unit(benchmark::kMillisecond);

// While the 10-minute file loads: opening it again (the running load cancelled, not waited
// for) and then closing the panel (its queue let go without waiting). Target 5 ms each.
void BM_ImporterSwitchAndCloseWhileLoading(benchmark::State& state)
{
    tenMinuteFile();
    std::vector<double> switchMs, closeMs;
    for (auto _ : state) {
        auto importer = std::make_shared<ReferenceSampleImporter>();
        importer->loadFile(tenMinuteFile());
        // Into the load's read.
        loop().runUntil([] { return false; }, std::chrono::milliseconds(100));
        auto t0 = bench::ViewClock::now();
        importer->loadFile(tenMinuteFile());
        switchMs.push_back(bench::secondsSince(t0) * 1e3);
        loop().runUntil([] { return false; }, std::chrono::milliseconds(100));
        t0 = bench::ViewClock::now();
        importer.reset();
        closeMs.push_back(bench::secondsSince(t0) * 1e3);
        loop().runUntil([] { return ReferenceSampleImporter::liveQueueCount() == 0; }, std::chrono::seconds(10));
    }
    bench::reportSpread(state, "switch_ms", switchMs);
    bench::reportSpread(state, "close_ms", closeMs);
}
BENCHMARK(BM_ImporterSwitchAndCloseWhileLoading)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
