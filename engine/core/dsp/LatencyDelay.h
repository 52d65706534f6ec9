#pragma once

#include <cstdint>
#include <memory>

namespace corvid {

// Holds a signal back by a processing latency, so that a dry path, a bypass or a parallel
// lane stays time-aligned with a processed one. Blocks are at most `maxBlock` frames.
struct LatencyDelay
{
    static constexpr int32_t maxBlock = 64;
    static constexpr int32_t capacity = 10240;
    static constexpr int32_t maxDelay = capacity - 2 * maxBlock; // a write never reaches unread samples
    static constexpr int32_t writtenLimit = 1073741822;

    LatencyDelay();

    // Clamps to 0..maxDelay; a new delay of 1 or more restarts the line, so the output
    // then begins with `delay` zeros.
    void setDelay(int32_t samples) noexcept;
    void write(const float* input, int n) noexcept;
    // Writes n samples (at most maxBlock) and reads the delayed signal; output may be input.
    void writeAndRead(const float* input, float* output, int n) noexcept;
    // The delayed block into `output` (which may be `input`), or only the write when it is
    // null; without delay a plain copy.
    void process(float* output, const float* input, int n) noexcept;

    int32_t delay = 0;
    int32_t writeIndex = 0;
    int32_t written = 0;
    std::unique_ptr<float[]> buffer;
};

} // namespace corvid
