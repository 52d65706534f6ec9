/*
 * Averages the power spectrum of a section of a sample over consecutive frames, for left, right,
 * mid and side in one pass. run() clears the accumulators, splits each frame into the four signals
 * and passes them to add(), which windows, transforms and sums; toReferenceSpectrum() then reads
 * the means into one flat record. The sums live in the task, so the record covers the whole
 * section only once run() has returned Done.
 */
#include "engine/reference/CalcReferenceTask.h"

#include "engine/core/dsp/AnalysisWindow.h"

#include <algorithm>
#include <cmath>

namespace corvid {

SpectrumAccumulator::SpectrumAccumulator() : window(dsp::analysisWindow<13>()) {}

void SpectrumAccumulator::reset()
{
    powerSums.fill(0.0);
    frameCount = 0.0;
}

void SpectrumAccumulator::add(const float* frame) noexcept
{
    float* x = buffer.data();
    for (int j = 0; j < kFrame; ++j)
        x[j] = frame[j] * window[j];
    fft.forward(x, x);
    constexpr int half = kFrame / 2;
    // The first and last bins are purely real and sit alone at x[0] and x[half]. In between, bin k
    // has its real part at k and its imaginary part at half + k, so bin 1 uses x[1] and x[4097].
    powerSums[0] += double(x[0] * x[0]);
    for (int k = 1; k < half; ++k)
        powerSums[size_t(k)] += double(x[k] * x[k] + x[half + k] * x[half + k]);
    powerSums[half] += double(x[half] * x[half]);
    frameCount += 1.0;
}

void SpectrumAccumulator::meanPower(float* into) const noexcept
{
    if (frameCount == 0.0) {
        std::fill_n(into, kBins, 0.0f);
        return;
    }
    for (int k = 0; k < kBins; ++k)
        into[k] = float(powerSums[size_t(k)] / frameCount);
}

CalcReferenceTask::CalcReferenceTask(std::shared_ptr<const SampleData> sample, int64_t startFrame, int64_t endFrame)
    : sample(std::move(sample))
{
    // Callers' bounds may come from rounded times: keep the section inside the sample.
    const int64_t frames = this->sample && this->sample->samples && this->sample->channelCount > 0
                               ? std::max<int64_t>(this->sample->frameCount, 0)
                               : 0;
    // The start is clamped first because it is the lower bound for the end: with 1000 frames, a
    // request of 1200 to 900 becomes the empty section 1000 to 1000.
    this->startFrame = std::clamp<int64_t>(startFrame, 0, frames);
    this->endFrame = std::clamp<int64_t>(endFrame, this->startFrame, frames);
}

TaskState CalcReferenceTask::run()
{
    for (SpectrumAccumulator& a : accumulators)
        a.reset();
    constexpr int n = SpectrumAccumulator::kFrame;
    const int64_t channels = sample ? sample->channelCount : 0;
    // Mono is doubled; more than two channels give the first two.
    const int64_t rightChannel = channels >= 2 ? 1 : 0;
    // A null sample was clamped to 0 to 0, so the loop body, which dereferences it, is not
    // entered.
    for (int64_t pos = startFrame; pos + n <= endFrame; pos += n) {
        if (isCancelled())
            return TaskState::Cancelled;
        const float* s = sample->samples + pos * channels;
        float* l = frames[Left].data();
        float* r = frames[Right].data();
        float* m = frames[Mid].data();
        float* d = frames[Side].data();
        for (int j = 0; j < n; ++j) {
            float left = s[int64_t(j) * channels];
            float right = s[int64_t(j) * channels + rightChannel];
            // A float file can hold NaN or infinities: silence, not a poisoned sum.
            left = std::isfinite(left) ? left : 0.0f;
            right = std::isfinite(right) ? right : 0.0f;
            l[j] = left;
            r[j] = right;
            m[j] = (left + right) * 0.5f;
            d[j] = (left - right) * 0.5f;
        }
        for (int signal = 0; signal < 4; ++signal)
            accumulators[size_t(signal)].add(frames[size_t(signal)].data());
    }
    return TaskState::Done;
}

ReferenceSpectrum toReferenceSpectrum(const CalcReferenceTask& task)
{
    ReferenceSpectrum record{};
    // Blocks follow the order of the Signal values, so Mid starts at 2 × 4097 = 8194.
    for (int signal = 0; signal < 4; ++signal)
        task.accumulator(CalcReferenceTask::Signal(signal))
            .meanPower(record.data() + size_t(signal) * SpectrumAccumulator::kBins);
    return record;
}

} // namespace corvid
