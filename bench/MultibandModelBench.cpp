// The multiband host's editor model: building one (its 544 parameters, tables and children,
// then initialise, as the instance factory will) and writing and reading a fresh host-state
// body. No packaged plug-in has such a model, so there is no peer: the targets are absolute
// (build ≤ 1.5 ms, write and read ≤ 0.2 ms each). Pin the run to one core (taskset -c N).
#include "engine/core/model/StateStream.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/gondra/GondraProduct.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace corvid;

std::shared_ptr<gondra::GondraEditorModel> buildMultibandModel()
{
    HostContext context;
    context.hostKind = 1;
    context.processorCount = 1;
    auto model = std::make_shared<gondra::GondraEditorModel>(gondra::makePluginDescriptor(context), context);
    model->spectrum = std::make_shared<gondra::SpectrumBlock>();
    model->initialize();
    return model;
}

std::string writeMultibandBody(gondra::GondraEditorModel& model)
{
    std::ostringstream out;
    StateStream s(StateStream::currentFormatVersion, model.getVersion(), out, SaveScope::hostState);
    model.writeState(s);
    return out.str();
}

void BM_MultibandModelBuild(benchmark::State& state)
{
    buildMultibandModel(); // the shared tables, once per process
    for (auto _ : state) {
        auto model = buildMultibandModel();
        benchmark::DoNotOptimize(model.get());
        state.PauseTiming();
        model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MultibandModelBuild)->Unit(benchmark::kMicrosecond);

void BM_MultibandBodyWrite(benchmark::State& state)
{
    auto model = buildMultibandModel();
    for (auto _ : state) {
        std::string body = writeMultibandBody(*model);
        benchmark::DoNotOptimize(body.data());
    }
}
BENCHMARK(BM_MultibandBodyWrite)->Unit(benchmark::kMicrosecond);

void BM_MultibandBodyRead(benchmark::State& state)
{
    auto model = buildMultibandModel();
    const std::string body = writeMultibandBody(*model);
    for (auto _ : state) {
        std::istringstream in(body);
        StateStream s(StateStream::currentFormatVersion, model->getVersion(), in, SaveScope::hostState);
        model->readState(s, 0);
        benchmark::DoNotOptimize(in.tellg());
    }
}
BENCHMARK(BM_MultibandBodyRead)->Unit(benchmark::kMicrosecond);

} // namespace
