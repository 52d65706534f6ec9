#include "engine/core/dsp/LatencyDelay.h"

#include <algorithm>

namespace corvid {

// Left unwritten: a read only ever reaches samples written since the last restart (the
// rest read as zeros), and an instance without latency never touches the line at all.
LatencyDelay::LatencyDelay() : buffer(new float[capacity]) {}

void LatencyDelay::setDelay(int32_t samples) noexcept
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

void LatencyDelay::write(const float* input, int n) noexcept
{
    int32_t w = writeIndex >= capacity ? 0 : writeIndex;
    const int first = std::min<int>(n, capacity - w);
    std::copy(input, input + first, buffer.get() + w);
    std::copy(input + first, input + n, buffer.get());
    writeIndex = first == n ? w + n : n - first;
    if (written <= writtenLimit)
        written += n;
}

void LatencyDelay::writeAndRead(const float* input, float* output, int n) noexcept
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

void LatencyDelay::process(float* output, const float* input, int n) noexcept
{
    if (delay == 0) {
        if (output && output != input)
            std::copy(input, input + n, output);
    } else if (output) {
        writeAndRead(input, output, n);
    } else {
        write(input, n);
    }
}

} // namespace corvid
