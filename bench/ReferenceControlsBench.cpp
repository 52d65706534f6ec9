// The reference controls' main-thread work, against absolute targets (there is no peer):
// a recorder tick with 7 frames waiting (28 transforms, target 2 ms), listing 1,000 profiles
// in 20 folders over both trees as the source list's opening does (target 20 ms), and a
// highlight that reads one profile into the block (target 1 ms). Thread CPU time, medians
// with 10th and 90th percentiles.
#include "BenchStats.h"

#include "engine/core/model/ReferenceEditorModel.h"
#include "engine/reference/editor/ProfileLibrary.h"
#include "engine/reference/editor/ReferenceSpectrumHandler.h"
#include "engine/ui/modules/TipletDropDown.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvid;

// Times editor work on fixed, repeatable data: taking audio from a recording stream, listing
// profile files into a drop-down and reading one profile on a highlight. Each benchmark prepares
// its data first, gathers one millisecond figure per iteration and hands the list to reportSpread.
// The library's own loop time also counts untimed steps such as refilling the stream. The handler
// benchmarks attach a new model made here, with its block and mode already set; the file
// benchmarks work in a Scratch folder that lasts as long as the function.
std::shared_ptr<ReferenceEditorModel> benchModel()
{
    auto model = std::make_shared<ReferenceEditorModel>();
    model->referenceBlock = std::make_shared<DataBlock<float, 16388>>();
    model->mode.setRawValue(ReferenceConstants::sidechain, ParameterSource::host);
    return model;
}

// A temporary folder, removed with its contents.
struct Scratch
{
    Scratch()
    {
        // mkdtemp overwrites the six X's in place, so the pattern must be a mutable string of its
        // own; path takes the finished name only after success.
        std::string pattern = (boost::filesystem::temp_directory_path() / "corvid-bench-profiles-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path = pattern;
    }
    ~Scratch() { boost::filesystem::remove_all(path); }
    std::string path;
};

void BM_RecorderTickSevenFrames(benchmark::State& state)
{
    ReferenceSpectrumHandler handler;
    auto stream = std::make_shared<ReferenceSpectrumHandler::SidechainStream>();
    handler.attach(nullptr, benchModel(), stream, nullptr);
    handler.toggleRecording();
    // Seven frames of 8192 pairs and one more, 57345 in all; the loop reads a single pair back
    // after each tick, outside the timed span.
    std::vector<StereoFrame> pairs(7 * 8192 + 1);
    uint32_t seed = 1;
    for (StereoFrame& p : pairs) {
        // The product wraps modulo 2^32. The top 24 bits fit a float exactly, which puts the left
        // side in -0.5 up to but not including 0.5.
        seed = seed * 1664525u + 1013904223u;
        p = {float(seed >> 8) / float(1u << 24) - 0.5f, 0.25f * std::sin(float(seed % 1000))};
    }
    std::vector<double> ms;
    for (auto _ : state) {
        stream->write(pairs.data(), int(pairs.size()));
        const double t0 = bench::threadNanoseconds();
        handler.updateRecording();
        ms.push_back((bench::threadNanoseconds() - t0) * 1e-6);
        StereoFrame rest;
        stream->read(&rest, 1);
    }
    bench::reportSpread(state, "tick_ms", ms);
    handler.detach();
}
BENCHMARK(BM_RecorderTickSevenFrames)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_SourceListOverThousandProfiles(benchmark::State& state)
{
    Scratch scratch;
    const std::string trees[2] = {scratch.path + "/factory", scratch.path + "/user"};
    for (int folder = 0; folder < 20; ++folder) {
        // Even folders go to the factory tree and odd ones to the user tree: ten folders, so 500
        // profiles, in each.
        const std::string dir = trees[folder % 2] + "/Folder " + std::to_string(folder);
        boost::filesystem::create_directories(dir);
        for (int i = 0; i < 50; ++i)
            writeSpectrumProfile(ReferenceSpectrum{}, dir + "/Profile " + std::to_string(i) + ".eqprofile");
    }
    TipletDropDown dropDown;
    std::vector<double> ms;
    for (auto _ : state) {
        const double t0 = bench::threadNanoseconds();
        // New for each iteration, because both listings share it and the check below expects 20 *
        // 50 = 1000 paths from this pass alone.
        std::vector<std::string> paths;
        PopupMenuItem factory, user;
        factory.setChildren(listProfiles(trees[0], paths));
        user.setChildren(listProfiles(trees[1], paths));
        dropDown.setItems({factory, user});
        ms.push_back((bench::threadNanoseconds() - t0) * 1e-6);
        if (paths.size() != 1000)
            state.SkipWithError("listing lost profiles");
    }
    bench::reportSpread(state, "open_ms", ms);
}
BENCHMARK(BM_SourceListOverThousandProfiles)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_HighlightReadsOneProfile(benchmark::State& state)
{
    // Declared before the handler and so destroyed after it: the folder outlives its reader.
    Scratch scratch;
    const std::string path = scratch.path + "/Pink.eqprofile";
    ReferenceSpectrum record{};
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = float(i % 4097) * 1e-4f;
    writeSpectrumProfile(record, path);
    ReferenceSpectrumHandler handler;
    handler.attach(nullptr, benchModel(), nullptr, nullptr);
    handler.profilePaths = {path};
    PopupMenuItem entry;
    entry.setLabel(L"Pink");
    entry.setId(1);
    std::vector<double> ms;
    for (auto _ : state) {
        const double t0 = bench::threadNanoseconds();
        handler.onSourceHighlighted(entry);
        ms.push_back((bench::threadNanoseconds() - t0) * 1e-6);
    }
    bench::reportSpread(state, "highlight_ms", ms);
    handler.detach();
}
BENCHMARK(BM_HighlightReadsOneProfile)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
