#include "bench/PerItemTime.h"
#include "engine/core/model/StateStream.h"
#include "tests/core/TableTestProduct.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

using namespace corvid;

namespace {

// A model of the largest table, the saturation product's 424 positions, at its own version.
std::shared_ptr<test::TableTestProduct> saturationModel()
{
    for (const test::TableTestLayout& layout : test::tableTestLayouts())
        if (std::string(layout.id) == "wtvx")
            return test::makeTableTestProduct(layout);
    return nullptr;
}

std::string writeBody(EditorModel& model)
{
    std::ostringstream out;
    StateStream s(StateStream::currentFormatVersion, model.getVersion(), out, SaveScope::hostState);
    model.writeState(s);
    return out.str();
}

// A host state body with every own parameter and the modulation slots' amounts set from
// `seed`, so that two seeds give bodies that differ in many entries.
std::string editedBody(float seed)
{
    auto model = saturationModel();
    for (size_t i = 0; i < model->parameters.size(); ++i)
        model->parameters[i].setNormalised(seed + 0.01f * static_cast<float>(i), ParameterSource::user);
    for (auto& slot : model->globalsModel.slots)
        slot.amount.setNormalised(seed, ParameterSource::user);
    return writeBody(*model);
}

// Writing the host state body, as a save does: the stream made, every stored entry written.
void BM_SavedStateWrite424(benchmark::State& state)
{
    auto model = saturationModel();
    for (size_t i = 0; i < model->parameters.size(); ++i)
        model->parameters[i].setNormalised(0.3f, ParameterSource::user);
    bench::PerItemTime time;
    size_t bytes = 0;
    time.start();
    for (auto _ : state) {
        const std::string body = writeBody(*model);
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    time.stop();
    state.counters["entries"] = static_cast<double>(model->getAnyParameterCount());
    state.counters["bytes"] = static_cast<double>(bytes);
    time.report(state, "us_per_write", 1.0, 1e-3);
}
BENCHMARK(BM_SavedStateWrite424);

// Reading a host state body, as a load does: checked against the bytes, then applied. Two
// bodies take turns, so that every read changes many values and fires their events.
void BM_SavedStateRead424(benchmark::State& state)
{
    auto model = saturationModel();
    const std::string bodies[] = {editedBody(0.2f), editedBody(0.6f)};
    bench::PerItemTime time;
    int turn = 0;
    time.start();
    for (auto _ : state) {
        std::istringstream in(bodies[turn]);
        turn ^= 1;
        StateStream s(StateStream::currentFormatVersion, model->getVersion(), in, SaveScope::hostState);
        s.bodyEndsInput = true;
        model->readState(s, 0);
        if (in.fail()) {
            state.SkipWithError("body refused");
            break;
        }
    }
    time.stop();
    state.counters["bytes"] = static_cast<double>(bodies[0].size());
    time.report(state, "us_per_read", 1.0, 1e-3);
}
BENCHMARK(BM_SavedStateRead424);

} // namespace
