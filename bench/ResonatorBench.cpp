// The resonator per stereo frame at 48 kHz in 512-frame host blocks: Pitch
// steady, Pitch moved every host block, and asleep (processSilence); the
// processor alone and the whole instance through the front end. Beside
// swh-plugins' comb (one per channel, band separation 440 Hz, feedback 0.95: a
// feedback comb read through a four-point cubic, our Pitch 69 with all
// harmonics) in one run, rounds in random order, the peer's time over ours per
// round.
#include "bench/BenchStats.h"
#include "bench/InterleavedRatio.h"
#include "bench/LadspaPeer.h"
#include "bench/NoiseSignal.h"
#include "bench/PerItemTime.h"
#include "products/resonator/ResonatorDsp.h"
#include "products/resonator/ResonatorModels.h"
#include "products/resonator/ResonatorProduct.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using namespace corvid;
using namespace corvid::resonator;

namespace {

constexpr int kResonatorBlock = 512;

enum ResonatorCase {
  steadyPitch = 0,
  automatedPitch = 1,
  asleep = 2,
};

std::vector<std::pair<int32_t, ParameterRawData>> resonatorBenchSettings() {
  return {{ResonatorIndex::pitch, toRawData(69.0f)},
          {ResonatorIndex::intensity, toRawData(1.0f)},
          {ResonatorIndex::decay, toRawData(0.031f)}};
}

// The processor on its own model, in the 64-frame sub-blocks the driver hands
// it. An automated pitch gets a new target at the start of every host block.
struct ResonatorProcessor {
  ResonatorProcessor(ResonatorCase c, float rate)
      : which(c), dsp(&model, HostContext{1, 1, 0}, 0),
        left(bench::noiseSignal(kResonatorBlock, 1)),
        right(bench::noiseSignal(kResonatorBlock, 2)), inLeft(left),
        inRight(right) {
    for (auto [index, raw] : resonatorBenchSettings())
      model.setParameterValue(index, raw);
    dsp.prepare(rate);
  }

  void run() {
    if (which == asleep) {
      for (int offset = 0; offset < kResonatorBlock; offset += 64) {
        ProcessContext ctx;
        ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
        ctx.frames = 64;
        dsp.processSilence(ctx);
      }
      benchmark::DoNotOptimize(dsp.line.writePosition);
      return;
    }
    left = inLeft;
    right = inRight;
    if (which == automatedPitch) {
      turn = !turn;
      model.setParameterValue(ResonatorIndex::pitch,
                              toRawData(turn ? 69.0f : 69.3f));
    }
    for (int offset = 0; offset < kResonatorBlock; offset += 64) {
      ProcessContext ctx;
      ctx.main = StereoBuffer(left.data() + offset, right.data() + offset);
      ctx.frames = std::min(64, kResonatorBlock - offset);
      dsp.process(ctx);
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }

  ResonatorCase which;
  bool turn = false;
  ResonatorDspModel model{HostContext{1, 1, 0}};
  ResonatorDsp dsp;
  std::vector<float> left, right, inLeft, inRight;
};

void BM_ResonatorProcessorStereo(benchmark::State &state) {
  ResonatorProcessor p(static_cast<ResonatorCase>(state.range(0)), 48000.0f);
  bench::PerItemTime time;
  time.start();
  for (auto _ : state)
    p.run();
  time.stop();
  state.SetItemsProcessed(state.iterations() * kResonatorBlock);
  time.report(state, "ns_per_stereo_frame", kResonatorBlock);
}
BENCHMARK(BM_ResonatorProcessorStereo)
    ->Arg(steadyPitch)
    ->Arg(automatedPitch)
    ->Arg(asleep);

// The whole road a host block takes: front end, synchroniser, block driver and
// processor.
void BM_ResonatorInstanceStereo(benchmark::State &state) {
  const auto c = static_cast<ResonatorCase>(state.range(0));
  const bool silent = c == asleep;
  bench::HostedInstance hosted(
      createPluginInstance(HostContext{1, 1, 0}),
      makePluginDescriptor(HostContext{}),
      silent ? std::vector<float>(kResonatorBlock)
             : bench::noiseSignal(kResonatorBlock, 1),
      silent ? std::vector<float>(kResonatorBlock)
             : bench::noiseSignal(kResonatorBlock, 2));
  for (auto [index, raw] : resonatorBenchSettings())
    hosted.sync.queueDspChange(index, raw);
  bool turn = false;
  for (int i = 0; i < 200; ++i)
    hosted.run(); // asleep: past the tail
  bench::PerItemTime time;
  time.start();
  for (auto _ : state) {
    if (c == automatedPitch) {
      turn = !turn;
      hosted.sync.queueDspChange(ResonatorIndex::pitch,
                                 toRawData(turn ? 69.0f : 69.3f));
    }
    hosted.run();
  }
  time.stop();
  state.SetItemsProcessed(state.iterations() * kResonatorBlock);
  time.report(state, "ns_per_stereo_frame", kResonatorBlock);
}
BENCHMARK(BM_ResonatorInstanceStereo)
    ->Arg(steadyPitch)
    ->Arg(automatedPitch)
    ->Arg(asleep);

#ifdef CORVID_BENCH_HAS_LADSPA

// swh-plugins' mono comb, one instance per channel, at 48 kHz.
struct SwhComb {
  enum { separation, feedback, input, output, portCount };

  SwhComb()
      : peer("comb_1190.so", "comb", portCount, 2, 48000),
        in{bench::noiseSignal(kResonatorBlock, 1),
           bench::noiseSignal(kResonatorBlock, 2)},
        out(2, std::vector<float>(kResonatorBlock)) {
    if (!peer.ready())
      return;
    for (int c = 0; c < 2; ++c) {
      peer.connect(c, separation, &separationHz);
      peer.connect(c, feedback, &feedbackAmount);
      peer.connect(c, input, in[size_t(c)].data());
      peer.connect(c, output, out[size_t(c)].data());
    }
    peer.activate();
  }

  void run() {
    for (int c = 0; c < 2; ++c)
      peer.run(c, kResonatorBlock);
    benchmark::DoNotOptimize(out[0].data());
    benchmark::DoNotOptimize(out[1].data());
  }

  bench::LadspaPeer peer;
  float separationHz = 440.0f, feedbackAmount = 0.95f;
  std::vector<float> in[2];
  std::vector<std::vector<float>> out;
};

// Each iteration is one round: ours and the peer in random order, each over 32
// host blocks. range(0): ours with Pitch steady (0) or moved every host block
// (1). Reports both ns per stereo frame (medians) and the peer's time over ours
// per round (median, 10th and 90th percentiles).
void BM_ResonatorVsSwhComb512(benchmark::State &state) {
  constexpr int blocksPerTurn = 32;
  SwhComb peer;
  if (!peer.peer.ready()) {
    state.SkipWithError(("comb: " + peer.peer.error).c_str());
    return;
  }
  ResonatorProcessor ours(state.range(0) == 0 ? steadyPitch : automatedPitch,
                          48000.0f);
  bench::runPeerRounds(state, [&] { ours.run(); }, [&] { peer.run(); }, blocksPerTurn, kResonatorBlock);
}
BENCHMARK(BM_ResonatorVsSwhComb512)->Arg(0)->Arg(1)->Iterations(200);

#endif

} // namespace
