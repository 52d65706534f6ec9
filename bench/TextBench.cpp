/*
 * Measures the conversion of wide strings to UTF-8, the conversion back and the natural-order
 * comparison. Both conversions use one generated text at 16, 1024 and 65536 wide characters;
 * encoding is counted in wide characters, decoding in bytes. Inputs are built before each timed
 * loop.
 */
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::wstring mixedText(size_t length)
{
    // Holds characters of one, two, three and four UTF-8 bytes, so every encoded length occurs.
    const std::wstring pattern = L"Track \u00e9t\u00e9 \u20ac 42 \U0001F3B5 ";
    std::wstring text;
    while (text.size() < length)
        text += pattern;
    text.resize(length);
    return text;
}

void BM_ToUtf8(benchmark::State& state)
{
    const std::wstring text = mixedText(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvid::toUtf8(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToUtf8)->Arg(16)->Arg(1024)->Arg(65536);

void BM_FromUtf8(benchmark::State& state)
{
    const std::string bytes = corvid::toUtf8(mixedText(static_cast<size_t>(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(corvid::fromUtf8(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FromUtf8)->Arg(16)->Arg(1024)->Arg(65536);

void BM_CompareNatural(benchmark::State& state)
{
    std::vector<std::wstring> names;
    // Scatters the numbers so neighbours differ in digit count too: i = 0, 1, 2 give 0, 919, 838.
    for (int i = 0; i < 256; ++i)
        names.push_back(L"Preset " + std::to_wstring(i * 7919 % 1000) + L" take " + std::to_wstring(i % 13));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(corvid::compareNatural(names[i % names.size()], names[(i + 1) % names.size()]));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareNatural);

} // namespace
