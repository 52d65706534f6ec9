/*
 * Times the conversions between a parameter's raw value, its normalised value and its display
 * text. The mapper and formatter runs sweep their input through a range, the parse runs repeat one
 * typed string, and the last run reads the text of a parameter whose value stays put. Mappers and
 * formatters are built before the timed loops, so only the calls themselves are measured.
 */
#include "engine/core/NumberText.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace corvid;

void BM_MapperRoundTrip(benchmark::State& state, std::shared_ptr<RawParameterMapper> mapper)
{
    float n = 0.0f;
    for (auto _ : state) {
        ParameterRawData raw = 0;
        mapper->normalisedToRaw(n, &raw);
        benchmark::DoNotOptimize(mapper->rawToNormalised(raw));
        // Wraps only after reaching 1, so rounding in the repeated additions can carry one input
        // past 1 by less than a step.
        n = n >= 1.0f ? 0.0f : n + 0.001f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_MapperRoundTrip, linear, std::make_shared<LinearMapper<float>>(-1.0f, 1.0f));
BENCHMARK_CAPTURE(BM_MapperRoundTrip, exponential, std::make_shared<ExponentialMapper<float>>(20.0f, 20000.0f));
BENCHMARK_CAPTURE(BM_MapperRoundTrip, power, std::make_shared<PowMapper<float>>(0.0f, 1.0f, 2.0f));
BENCHMARK_CAPTURE(BM_MapperRoundTrip, integer, std::make_shared<LinearMapper<int32_t>>(0, 127));

void BM_Format(benchmark::State& state, std::shared_ptr<RawParameterFormatter> formatter, float from, float to)
{
    float x = from;
    // A sweep takes about 1000 steps whatever the range: 20 to 20000 gives 19.98 a step, so
    // consecutive calls format different values.
    const float step = (to - from) / 1000.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatter->formatRaw(toRawData(x)));
        x = x >= to ? from : x + step;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Format, hz, std::make_shared<HzFormatter<float>>(), 20.0f, 20000.0f);
BENCHMARK_CAPTURE(BM_Format, db, std::make_shared<DbFormatter<float>>(), 0.0f, 2.0f);
BENCHMARK_CAPTURE(BM_Format, ms, std::make_shared<MsFormatter<float>>(), 0.0f, 5.0f);
BENCHMARK_CAPTURE(BM_Format, pan, std::make_shared<PanFormatter<float>>(), -1.0f, 1.0f);

void BM_Parse(benchmark::State& state, std::shared_ptr<RawParameterFormatter> formatter, const wchar_t* text)
{
    // Built once here, so constructing the string stays out of the timing.
    const std::wstring typed = text;
    for (auto _ : state) {
        ParameterRawData raw = 0;
        formatter->parseRaw(typed, &raw);
        benchmark::DoNotOptimize(raw);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Parse, hz, std::make_shared<HzFormatter<float>>(), L"1,5 kHz");
BENCHMARK_CAPTURE(BM_Parse, ms, std::make_shared<MsFormatter<float>>(), L"250 ms");
// The escape takes exactly four hex digits, so this reads as a Unicode minus sign followed by
// 6.02.
BENCHMARK_CAPTURE(BM_Parse, db, std::make_shared<DbFormatter<float>>(), L"\u22126.02 dB");

// Hosts poll display texts far more often than values change.
void BM_CachedText(benchmark::State& state)
{
    Parameter<float, false> p;
    p.setup(L"Freq", 440.0f, std::make_shared<ExponentialMapper<float>>(20.0f, 20000.0f),
            std::make_shared<HzFormatter<float>>(), true, L"", false, 1, 2, true);
    // Nothing sets the value inside the loop, so each call asks for the text of an unchanged
    // value.
    for (auto _ : state)
        benchmark::DoNotOptimize(p.getText());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedText);

} // namespace
