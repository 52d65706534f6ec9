// The 8192-point analysis: the reference computation over ten minutes of 44.1 kHz stereo,
// painting the 8192-point display at 900 × 300, and the display's live job beside LSP
// Spectrum Analyzer x2 (VST2, lsp-plugins-vst) on the same 10 s of 48 kHz stereo, in
// interleaved rounds on this thread: ours drains the stream into its history ring and
// analyses each channel once per 20 ms tick; the peer analyses through its processing call.
#include "BenchStats.h"

#include "bench/Vst2Peer.h"
#include "engine/core/DataStream.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/reference/CalcReferenceTask.h"
#include "engine/ui/widgets/AnalyserView.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvid;
namespace vst2 = corvid::vst2;

// Steps the caller's state once and turns its top 24 bits into a float, which can hold them
// exactly. The result runs from -0.5 up to but not including 0.5: a state of 0x80000000 gives
// 8388608 / 16777216 - 0.5 = 0. Equal seeds give equal signals, so runs can be compared.
float noiseAt(uint32_t& state)
{
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on.
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / float(1u << 24) - 0.5f;
}

// 10 minutes at 44.1 kHz: 3,230 frames of 8192, 12,920 transforms.
void BM_CalcReferenceTenMinutes(benchmark::State& state)
{
    constexpr int32_t frames = 600 * 44100;
    float* block = SampleData::allocateSamples(frames, 2);
    uint32_t seed = 7;
    // Two floats per frame, so 52,920,000 values drawn from one sequence.
    for (int64_t i = 0; i < int64_t(frames) * 2; ++i)
        block[i] = noiseAt(seed);
    auto sample = std::make_shared<const SampleData>(frames, block, 2, 44100.0f);
    std::vector<double> seconds;
    for (auto _ : state) {
        // A new task per iteration, built before the clock starts, so run_s holds step() alone.
        auto task = std::make_shared<CalcReferenceTask>(sample, 0, frames);
        const double t0 = bench::threadNanoseconds();
        task->step();
        seconds.push_back((bench::threadNanoseconds() - t0) * 1e-9);
        benchmark::DoNotOptimize(task->accumulator(CalcReferenceTask::Left).powerSums.data());
    }
    bench::reportSpread(state, "run_s", seconds);
}
BENCHMARK(BM_CalcReferenceTenMinutes)->Iterations(3)->Unit(benchmark::kMillisecond);

// Args: view mode, scale. 900 × 300.
void BM_Spectrum13Paint(benchmark::State& state)
{
    const float w = 900, h = 300, scale = float(state.range(1));
    SpectrumView2<13> view;
    view.setSampleRate(48000);
    view.setViewMode(int32_t(state.range(0)));
    view.setTopDb(-20);
    view.setFixedSize(w, h);
    view.applySize(w, h);
    view.validateProperties();
    std::vector<float> x(8192);
    uint32_t seed = 3;
    for (float& v : x)
        v = noiseAt(seed);
    // Analysed once, before the loop: the timed part is painting the same spectrum again and
    // again.
    view.analyze(x, 0, 1, 8192);
    // The surface is sized in device pixels, 1800 × 600 at scale 2, while the canvas scale lets
    // the view go on painting in its own 900 × 300 units.
    auto surface = Surface::make(int(std::lround(w * scale)), int(std::lround(h * scale)));
    Canvas& canvas = surface->canvas();
    canvas.scale(scale, scale);
    std::vector<double> ms;
    for (auto _ : state) {
        const double t0 = bench::threadNanoseconds();
        view.paint(canvas);
        ms.push_back((bench::threadNanoseconds() - t0) * 1e-6);
        benchmark::DoNotOptimize(surface->pixels());
    }
    bench::reportSpread(state, "paint_ms", ms);
    state.counters["columns"] = view.bandTableCount();
}
BENCHMARK(BM_Spectrum13Paint)->ArgsProduct({{0, 1, 2, 3}, {1, 2}})->Unit(benchmark::kMicrosecond);

constexpr float kRate = 48000.0f;
constexpr int kTick = 960;      // 20 ms at 48 kHz
constexpr int kSeconds = 10;
// 50 ticks of 960 frames make one second at kRate, so these three constants must change together.
// 500 ticks cover 480,000 frames.
constexpr int kTicks = kSeconds * 50;

// LSP Spectrum Analyzer x2 from the VST folders: FFT 8192, both channels, Hann window.
class PeerAnalyzer
{
public:
    // Sets ready only after the last check has passed; each early return leaves it false with the
    // reason in error. Callers must look at ready before they call process().
    PeerAnalyzer()
    {
        const std::string path = bench::findVst2File("lsp-plugins/spectrum-analyzer-x2.so");
        if (path.empty() || !peer.load(path)) {
            error = path.empty() ? "not installed" : peer.error;
            return;
        }
        // process() hands over two channel pointers each way and calls processReplacing, so
        // another channel count or a missing flag rules the plugin out.
        if (peer.effect->numInputs != 2 || peer.effect->numOutputs != 2 ||
            !(peer.effect->flags & vst2::effFlagsCanReplacing)) {
            error = "other inputs or outputs";
            return;
        }
        peer.open(kRate, kTick);
        // The chain stops at the first parameter that is not found. Reading the display text back
        // confirms that value 0 of "wnd" really selects Hann.
        bool ok = set("on_0", 1.0f) && set("on_1", 1.0f) && set("wnd", 0.0f) && shown("wnd") == "Hann";
        // The FFT size: the first normalised step that shows 8192.
        const int32_t tol = indexOf("tol");
        ok = ok && tol >= 0;
        // The text is tested before a step is applied, so a plugin already at 8192 is left alone.
        // Steps run from 0.00 to 1.00 in hundredths. The value set by step 100 is not tested by
        // the loop itself, hence the check after it.
        for (int step = 0; ok && step <= 100 && shown("tol") != "8192"; ++step)
            peer.effect->setParameter(peer.effect, tol, float(step) / 100.0f);
        ok = ok && shown("tol") == "8192";
        if (!ok) {
            error = "other parameters";
            return;
        }
        peer.resume();
        ready = true;
    }

    void process(float** in, float** out, int frames) { peer.effect->processReplacing(peer.effect, in, out, frames); }

    bool ready = false;
    std::string error;

private:
    // Searches the plugin's parameters by the name it reports and gives -1 if none matches. The
    // buffer is cleared for each parameter, so a name left over from the previous one cannot
    // match.
    int32_t indexOf(const char* wanted)
    {
        for (int32_t i = 0; i < peer.effect->numParams; ++i) {
            char name[256] = {};
            peer.dispatch(vst2::effGetParamName, i, 0, name);
            if (std::strcmp(name, wanted) == 0)
                return i;
        }
        return -1;
    }
    // The name must exist, since the index is passed on unchecked. The constructor keeps to this
    // by calling set() or testing tol first.
    std::string shown(const char* name)
    {
        char text[256] = {};
        peer.dispatch(vst2::effGetParamDisplay, indexOf(name), 0, text);
        return text;
    }
    // True means that the parameter exists, not that the plugin took the value.
    bool set(const char* name, float value)
    {
        const int32_t i = indexOf(name);
        if (i >= 0)
            peer.effect->setParameter(peer.effect, i, value);
        return i >= 0;
    }

    bench::Vst2Peer peer;
};

// Ours: the audio side's stream of frames, the view's history ring (32768 floats, stride 4:
// one float per channel per frame, as the equaliser's graph keeps it), and two displays.
class OurAnalysis
{
public:
    OurAnalysis()
    {
        for (auto& v : views)
            v.setSampleRate(kRate);
    }

    // One tick: the audio side writes the tick's frames, the UI drains them into its ring and
    // analyses each channel.
    void tick(const float* left, const float* right)
    {
        for (int i = 0; i < kTick; ++i)
            pending[size_t(i)] = {left[i], right[i], 0.0f, 0.0f};
        stream->write(pending.data(), kTick);
        // The loop below goes by the count read, not by kTick, so a short read would not put stale
        // frames into the ring.
        const int n = stream->read(drained.data(), kTick);
        for (int i = 0; i < n; ++i) {
            // Four floats per frame: left, right, and two that stay zero. The zeros keep the
            // stride at 4.
            float* slot = ring.data() + 4 * writeFrame;
            slot[0] = drained[size_t(i)][0];
            slot[1] = drained[size_t(i)][1];
            writeFrame = (writeFrame + 1) % (kRing / 4);
        }
        // The ring holds 32768 / 4 = 8192 frames, exactly one transform, so the oldest frame is
        // the one to be overwritten next. After the first tick writeFrame is 960 and oldest is
        // float index 3840; the right channel starts one float later.
        const int32_t oldest = int32_t(4 * ((writeFrame + kRing / 4 - 8192) % (kRing / 4)));
        views[0].analyze(ring, oldest, 4, kRing);
        views[1].analyze(ring, oldest + 1, 4, kRing);
    }

private:
    using Frame = std::array<float, 4>;
    static constexpr int kRing = 32768;
    std::unique_ptr<DataStream<Frame, 65536>> stream = std::make_unique<DataStream<Frame, 65536>>();
    std::vector<Frame> pending = std::vector<Frame>(kTick), drained = std::vector<Frame>(kTick);
    std::vector<float> ring = std::vector<float>(kRing);
    int writeFrame = 0;
    SpectrumView2<13> views[2];
};

void BM_DisplayJobBesidePeer(benchmark::State& state)
{
    PeerAnalyzer peer;
    if (!peer.ready) {
        state.SkipWithError(("LSP Spectrum Analyzer x2 (lsp-plugins-vst): " + peer.error).c_str());
        return;
    }
    OurAnalysis ours;
    // The input holds the full 10 s, but the peer's output has room for one tick and is
    // overwritten on each call.
    std::vector<float> left(size_t(kTicks) * kTick), right(left.size()), outL(kTick), outR(kTick);
    uint32_t seed = 11;
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = noiseAt(seed);
        right[i] = noiseAt(seed);
    }
    // Plays the whole input through ours and returns the thread's nanoseconds. The ring and the
    // views carry over from round to round.
    auto roundOurs = [&] {
        const double t0 = bench::threadNanoseconds();
        for (int t = 0; t < kTicks; ++t)
            ours.tick(left.data() + size_t(t) * kTick, right.data() + size_t(t) * kTick);
        return bench::threadNanoseconds() - t0;
    };
    auto roundPeer = [&] {
        const double t0 = bench::threadNanoseconds();
        for (int t = 0; t < kTicks; ++t) {
            float* in[] = {left.data() + size_t(t) * kTick, right.data() + size_t(t) * kTick};
            float* out[] = {outL.data(), outR.data()};
            peer.process(in, out, kTick);
        }
        benchmark::DoNotOptimize(outL.data());
        return bench::threadNanoseconds() - t0;
    };
    // One untimed round of each, so that first-use costs stay out of the figures and our history
    // ring is already full.
    roundOurs();
    roundPeer();
    std::vector<double> ratios, ourMs, peerMs;
    for (auto _ : state) {
        // The number of ratios so far gives the round: ours goes first in rounds 0, 2, 4, the peer
        // in 1, 3, 5. Neither side always gains from running second.
        const bool oursFirst = ratios.size() % 2 == 0;
        const double a = oursFirst ? roundOurs() : roundPeer();
        const double b = oursFirst ? roundPeer() : roundOurs();
        // a and b are in running order; this puts them back to whose time they are. With 40 ms for
        // ours and 60 ms for the peer, the ratio is 1.5 in either order.
        const double ourTime = oursFirst ? a : b, peerTime = oursFirst ? b : a;
        // Our throughput as a multiple of the peer's.
        ratios.push_back(peerTime / ourTime);
        ourMs.push_back(ourTime * 1e-6);
        peerMs.push_back(peerTime * 1e-6);
    }
    bench::reportSpread(state, "throughput_vs_peer", ratios);
    bench::reportSpread(state, "ours_ms_per_10s", ourMs);
    bench::reportSpread(state, "peer_ms_per_10s", peerMs);
}
// An even number of rounds gives both orders the same share, five each.
BENCHMARK(BM_DisplayJobBesidePeer)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
