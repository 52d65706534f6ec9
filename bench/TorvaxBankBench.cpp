// The saturator's VST2 program bank: writing the host state (the current program stored again,
// then all eleven places) and reading it back (the places taken and the current one loaded),
// with every place filled; one bank per iteration. Target: under 2 ms each.
#include "products/torvax/TorvaxController.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxProduct.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

using namespace corvid;
using namespace corvid::torvax;

namespace {

struct FilledBank
{
    FilledBank() : instance(createPluginInstance(HostContext{0, 0, 0}))
    {
        controller = std::dynamic_pointer_cast<TorvaxController>(instance.controller);
        auto model = std::dynamic_pointer_cast<TorvaxEditorModel>(instance.editorModel);
        for (int k = 0; k < TorvaxController::programCount; ++k) {
            controller->setProgram(k);
            model->drive.setNormalised(0.05f * static_cast<float>(k), ParameterSource::user);
            controller->setCurrentPresetFile({{L"User"}, L"Program " + std::to_wstring(k)});
        }
        controller->setProgram(3);
    }

    std::string save()
    {
        std::ostringstream out;
        controller->saveState(out);
        return std::move(out).str();
    }

    PluginInstance instance;
    std::shared_ptr<TorvaxController> controller;
};

void BM_TorvaxBankWrite(benchmark::State& state)
{
    FilledBank bank;
    for (auto _ : state)
        benchmark::DoNotOptimize(bank.save());
}
BENCHMARK(BM_TorvaxBankWrite)->Unit(benchmark::kMicrosecond);

void BM_TorvaxBankRead(benchmark::State& state)
{
    FilledBank bank;
    const std::string saved = bank.save();
    for (auto _ : state) {
        std::istringstream in(saved);
        if (bank.controller->loadState(in, 0) != LoadResult::accepted)
            state.SkipWithError("the bank was not accepted");
    }
}
BENCHMARK(BM_TorvaxBankRead)->Unit(benchmark::kMicrosecond);

} // namespace
