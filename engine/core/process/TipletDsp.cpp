#include "engine/core/process/TipletDsp.h"

#include "engine/core/dsp/StereoKernels.h"

#include <algorithm>

namespace corvid {


// Left unwritten: a read only ever reaches samples written since the last restart (the
// rest read as zeros), and an instance without latency never touches the line at all.
DryDelayLine::DryDelayLine() : buffer(new float[capacity]) {}

void DryDelayLine::setDelay(int32_t samples) noexcept
{
    const int32_t d = std::clamp<int32_t>(samples, 0, maxDelay);
    if (d == delay)
        return;
    delay = d;
    if (d >= 1) {
        writeIndex = 0;
        written = 0;
    }
}

void DryDelayLine::write(const float* input, int n) noexcept
{
    int32_t w = writeIndex >= capacity ? 0 : writeIndex;
    const int first = std::min<int>(n, capacity - w);
    std::copy(input, input + first, buffer.get() + w);
    std::copy(input + first, input + n, buffer.get());
    writeIndex = first == n ? w + n : n - first;
    if (written <= writtenLimit)
        written += n;
}

void DryDelayLine::writeAndRead(const float* input, float* output, int n) noexcept
{
    const int32_t w = writeIndex >= capacity ? 0 : writeIndex;
    int32_t readPos = (w - delay + capacity) % capacity;
    // Samples not yet written since the restart read as silence.
    const int zeros = std::clamp<int64_t>(static_cast<int64_t>(delay) - written, 0, n);
    write(input, n);
    std::fill(output, output + zeros, 0.0f);
    readPos = (readPos + zeros) % capacity;
    // The rest in at most two contiguous pieces, as the ring wraps.
    const int first = std::min<int>(n - zeros, capacity - readPos);
    std::copy(buffer.get() + readPos, buffer.get() + readPos + first, output + zeros);
    std::copy(buffer.get(), buffer.get() + (n - zeros - first), output + zeros + first);
}

void DryWetMix::apply(StereoBuffer& main, const float* dryLeft, const float* dryRight, int n, float amount) noexcept
{
    bool ramp = false;
    if (first) {
        start = target = current = amount;
        counter = step = 0.0f;
        first = false;
    } else {
        counter = 0.0f;
        const double d = static_cast<double>(amount) - static_cast<double>(target);
        if (d > -1e-15 && d < 1e-15) {
            start = target = current = amount;
            step = 0.0f;
        } else {
            start = current = target;
            target = amount;
            step = n > 0 ? 1.0f / static_cast<float>(n) : 0.0f;
            ramp = true;
        }
    }
    if (!ramp && amount > detail::fadeTop) {
        std::copy(dryLeft, dryLeft + n, main.left);
        std::copy(dryRight, dryRight + n, main.right);
        return;
    }
    if (!ramp && !(amount > detail::fadeEpsilon))
        return;
    if (n <= 0)
        return;
    mixTowardsDry(main.left, main.right, dryLeft, dryRight, n, current, start, step, target - start);
    counter = static_cast<float>(n);
    current = start + counter * step * (target - start);
}


} // namespace corvid
