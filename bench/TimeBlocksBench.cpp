// The building blocks of the time effects: the windowed-sinc read (the kernel as written
// against the form with one sine and cosine per read), the envelope stepper per sample, the
// front end's input scan with and without the non-finite flag, and a block whose feedback
// state lies in the denormal range against a normal one. Comparisons run in alternating
// rounds on one thread and report the median ratio with its 10th and 90th percentiles.
#include "tests/core/ProcessingTestProduct.h"

#include "engine/core/AudioBuffers.h"
#include "engine/core/dsp/AdsrEnvelope.h"
#include "engine/core/dsp/WindowedSincRead.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "bench/PerItemTime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace corvid;

namespace {

double threadNow()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Times `reference` and `other` in turn (the order alternating every round) and reports
// other/reference as <name>_ratio, _p10 and _p90, and the reference's ns per item.
void interleave(benchmark::State& state, const std::string& name, double itemsPerCall,
                const std::function<void()>& reference, const std::function<void()>& other, int callsPerRound = 64)
{
    const auto timed = [&](const std::function<void()>& f) {
        const double begin = threadNow();
        for (int i = 0; i < callsPerRound; ++i)
            f();
        return threadNow() - begin;
    };
    for (int i = 0; i < 20; ++i) {
        reference();
        other();
    }
    std::vector<double> ratios, referenceTimes;
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        double r = 0.0, o = 0.0;
        if (turn) {
            r = timed(reference);
            o = timed(other);
        } else {
            o = timed(other);
            r = timed(reference);
        }
        ratios.push_back(o / r);
        referenceTimes.push_back(r / (callsPerRound * itemsPerCall));
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(referenceTimes.begin(), referenceTimes.end());
    state.counters[name + "_ratio"] = ratios[ratios.size() / 2];
    state.counters[name + "_p10"] = ratios[ratios.size() / 10];
    state.counters[name + "_p90"] = ratios[ratios.size() - 1 - ratios.size() / 10];
    state.counters["reference_ns_per_item"] = referenceTimes[referenceTimes.size() / 2];
}

// One read per sample along a moving delay, as a gliding echo does: literal kernel (reference)
// against the rotation form.
template <typename Read, typename Real> void sincReads(benchmark::State& state, const char* name)
{
    constexpr uint32_t mask = (1u << 16) - 1;
    std::vector<float> ring(mask + 1);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<float>((i * 7919) % 2001) / 1000.0f - 1.0f;
    constexpr int reads = 256;
    float sink = 0.0f;
    uint32_t newest = 0;
    const auto literal = [&] {
        Real delay = Real(1000.123);
        for (int i = 0; i < reads; ++i, delay += Real(0.0371)) {
            const auto at = Read::split(delay, mask);
            Real w[Read::taps];
            Read::literalWeights(at.fraction, w);
            sink += Read::apply(ring.data(), mask, newest + static_cast<uint32_t>(i), at.whole, w);
        }
        benchmark::DoNotOptimize(sink);
    };
    const auto rotation = [&] {
        Real delay = Real(1000.123);
        for (int i = 0; i < reads; ++i, delay += Real(0.0371))
            sink += Read::read(ring.data(), mask, newest + static_cast<uint32_t>(i), delay);
        benchmark::DoNotOptimize(sink);
    };
    interleave(state, name, reads, literal, rotation);
}

void BM_SincRead14TapsLiteralVsRotation(benchmark::State& state)
{
    sincReads<EchoSincRead, double>(state, "rotation_over_literal");
}
BENCHMARK(BM_SincRead14TapsLiteralVsRotation)->Iterations(400);

void BM_SincRead16TapsLiteralVsRotation(benchmark::State& state)
{
    sincReads<HeadSincRead, float>(state, "rotation_over_literal");
}
BENCHMARK(BM_SincRead16TapsLiteralVsRotation)->Iterations(400);

// A gate that opens and closes every 4800 samples with every stage in use; items are samples.
void BM_AdsrStepperPerSample(benchmark::State& state)
{
    const bool linear = state.range(0) != 0;
    AdsrEnvelope e;
    constexpr int frames = 4800;
    constexpr float dt = 1.0f / 48000.0f;
    bench::PerItemTime time;
    time.start();
    for (auto _ : state) {
        e.gate = !e.gate;
        if (e.gate)
            e.stage = AdsrEnvelope::Attack;
        float sum = 0.0f;
        for (int i = 0; i < frames; ++i)
            sum += e.advance(linear, dt, 0.01f, 0.03f, 0.5f, 0.04f);
        benchmark::DoNotOptimize(sum);
    }
    time.stop();
    state.SetItemsProcessed(state.iterations() * frames);
    time.report(state, "ns_per_sample", frames);
}
BENCHMARK(BM_AdsrStepperPerSample)->Arg(0)->Arg(1);

// The silence check as it was before the non-finite flag: it stops at the first loud chunk.
bool silenceOnly(const float* left, const float* right, int n)
{
    using Lanes = int32_t __attribute__((vector_size(16)));
    constexpr int32_t thresholdBits = 0x35800000;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        Lanes loud = {};
        for (int k = i; k < i + 16; k += 4) {
            Lanes l, r;
            std::memcpy(&l, left + k, sizeof l);
            std::memcpy(&r, right + k, sizeof r);
            loud |= ((l & 0x7fffffff) >= thresholdBits) | ((r & 0x7fffffff) >= thresholdBits);
        }
        if ((loud[0] | loud[1] | loud[2] | loud[3]) != 0)
            return false;
    }
    for (; i < n; ++i)
        if ((std::bit_cast<int32_t>(left[i]) & 0x7fffffff) >= thresholdBits ||
            (std::bit_cast<int32_t>(right[i]) & 0x7fffffff) >= thresholdBits)
            return false;
    return true;
}

// A product whose processing does nothing: the front end and the block driver alone.
class NullDsp : public TipletDsp<test::ProcessingDspModel>
{
public:
    using TipletDsp::TipletDsp;
    void prepare(float) override { reset(); }
    void clearState() override {}
};

// A feedback line per channel, as an echo keeps: y = x + 0.7 × the line's sample 61 back.
class FeedbackDsp : public TipletDsp<test::ProcessingDspModel>
{
public:
    using TipletDsp::TipletDsp;
    void prepare(float) override { reset(); }
    void clearState() override { std::fill(line, line + 2 * 64, 0.0f); }
    void process(ProcessContext& ctx) override
    {
        float* io[2] = {ctx.main.left, ctx.main.right};
        for (int i = 0; i < ctx.frames; ++i) {
            for (int c = 0; c < 2; ++c) {
                float* l = line + 64 * c;
                const float y = io[c][i] + 0.7f * l[(index + 3) & 63];
                l[index] = y;
                io[c][i] = y;
            }
            index = (index + 1) & 63;
        }
    }

private:
    float line[2 * 64] = {};
    unsigned index = 0;
};

template <typename D> struct Hosted
{
    explicit Hosted(std::vector<float> left, std::vector<float> right) : inL(std::move(left)), inR(std::move(right))
    {
        editorModel = std::make_shared<test::ProcessingEditorModel>(descriptor);
        editorModel->initialize();
        dspModel = std::make_shared<test::ProcessingDspModel>();
        auto dsp = std::make_shared<D>(dspModel.get(), 0);
        dsp->prepare(48000.0f);
        instance.editorModel = editorModel;
        instance.dspModel = dspModel;
        instance.dsps.push_back(dsp);
        synchronizer.init(editorModel, dspModel);
        handler->reset();
        outL.resize(inL.size());
        outR.resize(inR.size());
    }
    void run()
    {
        float* inputs[] = {inL.data(), inR.data()};
        float* outputs[] = {outL.data(), outR.data()};
        handler->process(descriptor, instance, synchronizer, Transport{0.0, 0.0, 2.0}, inputs, outputs,
                         static_cast<int32_t>(inL.size()), 48000.0f, false, nullptr);
        benchmark::DoNotOptimize(outL.data());
    }
    PluginDescriptor descriptor = test::processingTestDescriptor();
    std::shared_ptr<test::ProcessingEditorModel> editorModel;
    std::shared_ptr<test::ProcessingDspModel> dspModel;
    PluginInstance instance;
    ModelSynchronizer synchronizer;
    std::unique_ptr<DspProcessHandler> handler = std::make_unique<DspProcessHandler>();
    std::vector<float> inL, inR, outL, outR;
};

// The input scan of loud 64-frame sub-blocks with the flag (it looks at every frame) against the
// scan that stops at the first loud chunk, and what the difference adds to the null product's
// front-end cost per sample (added_share).
void BM_InputScanWithAndWithoutNonFiniteFlag(benchmark::State& state)
{
    constexpr int frames = 512;
    std::vector<float> left(frames, 0.5f), right(frames, -0.5f);
    Hosted<NullDsp> null(left, right);
    bool sink = false;
    const auto without = [&] {
        for (int s = 0; s < frames; s += 64)
            sink ^= silenceOnly(left.data() + s, right.data() + s, 64);
        benchmark::DoNotOptimize(sink);
    };
    const auto with = [&] {
        for (int s = 0; s < frames; s += 64) {
            StereoBuffer b(left.data() + s, right.data() + s);
            sink ^= b.checkSilence(64) ^ b.nonFinite;
        }
        benchmark::DoNotOptimize(sink);
    };
    std::vector<double> added;
    bool turn = false;
    for (auto _ : state) {
        turn = !turn;
        double t[3];
        const std::function<void()> parts[3] = {without, with, [&] { null.run(); }};
        for (int k = 0; k < 3; ++k) {
            const int p = turn ? k : 2 - k;
            const double begin = threadNow();
            for (int i = 0; i < 64; ++i)
                parts[p]();
            t[p] = threadNow() - begin;
        }
        added.push_back((t[1] - t[0]) / t[2]);
    }
    std::sort(added.begin(), added.end());
    state.counters["added_share"] = added[added.size() / 2];
    state.counters["added_share_p10"] = added[added.size() / 10];
    state.counters["added_share_p90"] = added[added.size() - 1 - added.size() / 10];
}
BENCHMARK(BM_InputScanWithAndWithoutNonFiniteFlag)->Iterations(400);

// A 512-frame block through the front end whose right channel and feedback line hold denormal
// values (a tail decaying while the left channel stays loud), against the same block with
// normal values there.
void BM_DenormalTailBlock(benchmark::State& state)
{
    constexpr int frames = 512;
    std::vector<float> loud(frames), tiny(frames), normal(frames);
    for (int i = 0; i < frames; ++i) {
        loud[size_t(i)] = (i % 32) / 16.0f - 1.0f;
        tiny[size_t(i)] = ((i % 7) + 1) * 1e-39f; // denormal
        normal[size_t(i)] = ((i % 7) + 1) * 1e-3f;
    }
    Hosted<FeedbackDsp> denormalBlock(loud, tiny);
    Hosted<FeedbackDsp> normalBlock(loud, normal);
    interleave(state, "denormal_over_normal", frames, [&] { normalBlock.run(); }, [&] { denormalBlock.run(); });
}
BENCHMARK(BM_DenormalTailBlock)->Iterations(400);

} // namespace
