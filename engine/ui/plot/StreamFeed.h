#pragma once

#include "engine/core/DataStream.h"
#include "engine/core/dsp/StereoMatrix.h"
#include "engine/ui/widgets/AnalyserView.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

namespace corvid {

// The reader's copy of the newest 2^N frames of a stereo analysis stream, oldest at
// `writeIndex`. Made once by the view that feeds its spectra; all zero at first.
template <int N>
struct StreamFrameBuffer
{
    static constexpr int32_t kSize = 1 << N;
    static constexpr int32_t kHop = 512;
    static_assert(kSize % kHop == 0);
    static_assert(sizeof(StereoFrame) == 2 * sizeof(float));

    StreamFrameBuffer() : frames(std::make_unique<StereoFrame[]>(kSize)) {}

    std::span<const float> samples() const
    {
        return {reinterpret_cast<const float*>(frames.get()), static_cast<size_t>(2 * kSize)};
    }

    std::unique_ptr<StereoFrame[]> frames;
    int32_t writeIndex = 0;
};

// Moves what the processor published since the last call into the buffer in hops of 512
// frames, leaving the newest 1..512 for a later call, then analyses both lanes once (left
// into `a`, right into `b`; either may be null). Does nothing while 512 or fewer frames wait,
// so a stopped host costs no analysis and no repaint. Main thread (the stream's only reader);
// allocates nothing. Returns whether it analysed.
template <int N, int M>
bool pullStream(StreamFrameBuffer<N>& buffer, DataStream<StereoFrame, M>& stream, SpectrumView2<N>* a,
                SpectrumView2<N>* b)
{
    constexpr int32_t hop = StreamFrameBuffer<N>::kHop;
    int n = stream.available();
    if (n <= hop)
        return false;
    do {
        stream.read(buffer.frames.get() + buffer.writeIndex, std::min(n, hop));
        buffer.writeIndex = (buffer.writeIndex + hop) % StreamFrameBuffer<N>::kSize;
        n -= hop;
    } while (n > hop);
    const auto samples = buffer.samples();
    const auto length = static_cast<int32_t>(samples.size());
    if (a)
        a->analyze(samples, 2 * buffer.writeIndex, 2, length);
    if (b)
        b->analyze(samples, 2 * buffer.writeIndex + 1, 2, length);
    return true;
}

} // namespace corvid
