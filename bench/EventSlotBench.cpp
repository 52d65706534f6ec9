#include "engine/platform/EventSlot.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using corvid::EventSlot;

// One emit of a slot with `range(0)` plain function connections, as a parameter's value
// change reaches its own listeners and the model's.
void BM_EventSlotEmit(benchmark::State& state)
{
    EventSlot<int, float> slot;
    int sum = 0;
    for (int64_t i = 0; i < state.range(0); ++i)
        slot.connect([&sum](int v, float) { sum += v; });
    int v = 0;
    for (auto _ : state) {
        slot.emit(++v & 7, 0.5f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventSlotEmit)->Arg(0)->Arg(1)->Arg(3);

// The same with every connection tracked by an owner that stays alive.
void BM_EventSlotEmitTracked(benchmark::State& state)
{
    EventSlot<int, float> slot;
    auto owner = std::make_shared<int>(0);
    int sum = 0;
    for (int64_t i = 0; i < state.range(0); ++i)
        slot.connect(owner, [&sum](int v, float) { sum += v; });
    int v = 0;
    for (auto _ : state) {
        slot.emit(++v & 7, 0.5f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventSlotEmitTracked)->Arg(1)->Arg(3);

// The same tracked by a life token, as the controller, editor and format adapters track theirs.
void BM_EventSlotEmitTokenTracked(benchmark::State& state)
{
    EventSlot<int, float> slot;
    auto token = corvid::makeLifeToken();
    int sum = 0;
    for (int64_t i = 0; i < state.range(0); ++i)
        slot.connect(token, [&sum](int v, float) { sum += v; });
    int v = 0;
    for (auto _ : state) {
        slot.emit(++v & 7, 0.5f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventSlotEmitTokenTracked)->Arg(1)->Arg(3);

} // namespace
