#pragma once

#include "engine/core/AudioBuffers.h"
#include "engine/core/dsp/RealFft.h"
#include "engine/platform/Task.h"
#include "engine/reference/ProfileFile.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid {

// The running power sums of one analysed signal: each added frame of 8192 samples is windowed
// with the shared analysis window, transformed, and its per-bin power (formed in single
// precision) added in double precision.
class SpectrumAccumulator
{
public:
    static constexpr int kFrame = dsp::RealFft8192::kSize;
    static constexpr int kBins = dsp::RealFft8192::kHalf + 1;

    SpectrumAccumulator();

    void reset();
    // Adds one frame of kFrame samples (finite values; the caller cleans them). No allocation.
    void add(const float* frame) noexcept;
    // The mean power per bin, rounded to float, into kBins values; zeros when no frame was added.
    void meanPower(float* into) const noexcept;

    std::array<double, kBins> powerSums{};
    double frameCount = 0.0;

private:
    dsp::RealFft8192 fft;
    const float* window;
    std::array<float, kFrame> buffer{};
};

// Turns a section of a loaded sample into the four long-term mean power spectra (left, right,
// mid, side) of a ReferenceSpectrum: frames of 8192 without overlap, the last partial frame
// left out. Shares the sample, which is never changed once loaded. Always on the heap.
class CalcReferenceTask : public Task
{
public:
    enum Signal { Left = 0, Right = 1, Mid = 2, Side = 3 };

    // The section [startFrame, endFrame) is clamped to the sample; a sample that is not
    // two-channel is read as stereo (mono doubled, beyond two channels the first two).
    CalcReferenceTask(std::shared_ptr<const SampleData> sample, int64_t startFrame, int64_t endFrame);

    const SpectrumAccumulator& accumulator(Signal s) const { return accumulators[s]; }

protected:
    // Checks the cancel flag before every frame, so a cancel is seen within one frame.
    TaskState run() override;

private:
    std::shared_ptr<const SampleData> sample;
    int64_t startFrame;
    int64_t endFrame;
    std::array<SpectrumAccumulator, 4> accumulators;
    std::array<std::array<float, SpectrumAccumulator::kFrame>, 4> frames{};
};

// The record from a finished task's sums: block by block, the mean power, or zeros for a
// signal with no frame.
ReferenceSpectrum toReferenceSpectrum(const CalcReferenceTask& task);

} // namespace corvid
