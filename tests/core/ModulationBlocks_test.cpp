/*
 * Runs the ramps, delay ring, Hilbert pair, resampler, interpolator and filter step together for
 * 20 blocks of 64 samples and checks that none of it allocates memory. Setup comes before the
 * counter is created, so only processing is measured. The outputs are summed into one value that
 * must end up finite.
 */
#include "engine/core/dsp/BlockRamp.h"
#include "engine/core/dsp/CatmullRomRing.h"
#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/HalfBandResampler.h"
#include "engine/core/dsp/HalfSampleInterpolator.h"
#include "engine/core/dsp/HilbertPair.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvid;

namespace {

// A slow sine plus a sawtooth that climbs in steps of 0.125 and restarts every seven samples, so
// the input has both smooth parts and jumps.
float signal(int n)
{
    return float(std::sin(0.05 * n)) + 0.125f * float(n % 7);
}

} // namespace

TEST(ModulationBlocks, ProcessingAllocatesNothing)
{
    CatmullRomRing ring(0.2f);
    ASSERT_TRUE(ring.prepare(48000.f));
    HilbertPair pair;
    HalfBandResampler resampler;
    HalfSampleInterpolator interpolator;
    LinearRamp<float> gain;
    LinearRamp<double> increment;
    LinearRamp<FloatLanes, false> spread;
    LinearRamp<float, true, RampTiming::startOfFrame> eqGain;
    CoefficientRamp coefficients;
    SvfState state;
    const BiquadCoefficients design = designBiquad(kAllPass, 48000.0, 1000.0, 0.7, 0.0);

    float in[64], delays[64], outA[64], outB[64], outC[64], outD[64];
    for (int i = 0; i < 64; ++i) {
        in[i] = signal(i);
        delays[i] = 10.f + 0.5f * float(i);
    }

    test::AllocationCounter counter;
    // Adding results here keeps the work from being optimised away, and a NaN or infinity reaching
    // the sum stays in it until the final check.
    double sink = 0.0;
    for (int block = 0; block < 20; ++block) {
        // Each ramp is started for 64 steps, matching the 64 samples stepped below.
        gain.begin(float(block), 64);
        increment.begin(0.001 * block, 64);
        spread.begin(FloatLanes{0.1f * float(block), 0.f, 0.f, 0.f}, 64);
        eqGain.begin(float(block), 64);
        // The conversion from biquad form runs in every block, so it is covered by the allocation
        // check too.
        coefficients.begin(svfFromBiquad(design), 64);
        for (int n = 0; n < 64; ++n) {
            const float x = signal(block * 64 + n) * gain.next() * eqGain.next();
            ring.write(x);
            sink += ring.read(100.5f + float(n));
            double a0, a1, b0, b1;
            pair.process(x, -x, a0, a1, b0, b1);
            StereoFrame even, odd;
            resampler.up({x, -x}, even, odd);
            sink += resampler.down(even, odd).left + a0 + b1 + increment.next() + spread.next()[0];
            interpolator.push(x, -x);
            sink += interpolator.interpolated().left + svfStep(coefficients.current, state, x);
            coefficients.advance();
        }
        coefficients.end();
        // The block loops.
        ring.writeAndRead(in, delays, outA, 64);
        pair.processBlock(in, in, outA, outB, outC, outD, 64);
        sink += outA[63] + outD[0];
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}
