#include "products/reverser/ReverserDsp.h"

#include "engine/core/SyncFormatters.h"
#include "engine/core/dsp/Followers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::reverser {

namespace {

// Beyond any ring: a length from a broken tempo is cut here before it is halved.
constexpr double longestLength = 268435456.0; // 2^28 frames

uint32_t ringLength(float sampleRate) noexcept
{
    const auto required = static_cast<int64_t>(std::fma(ReverserDsp::historySeconds, sampleRate, 5.0f));
    uint32_t length = 1;
    while (length < required && length < (1u << 30))
        length <<= 1;
    return length;
}

} // namespace

ReverserDsp::ReverserDsp(ReverserDspModel* model, HostContext, int index, SampleBufferAllocator allocate)
    : TipletDsp<ReverserDspModel>(model, index), allocate(allocate ? allocate : &allocateZeroedSamples)
{
}

ReverserDsp::~ReverserDsp() = default;

void ReverserDsp::prepare(float rate)
{
    const uint32_t length = ringLength(rate);
    if (length != size) {
        // The new ring first: a failure leaves the old one (or none) as it was.
        Ring fresh(allocate(2 * static_cast<std::size_t>(length)));
        if (!fresh)
            throw std::bad_alloc();
        ring = std::move(fresh);
        size = length;
        mask = length - 1;
    }
    sampleRate = rate;
    writeIndex = mask;
    TipletDsp::reset(); // ends with clearState
}

double ReverserDsp::sectionLength(double beatsPerSecond) const noexcept
{
    const ReverserDspModel& m = *productModel;
    const double fs = sampleRate;
    double length;
    if (fromRawData<int32_t>(m.syncMode.raw) == ReverserConstants::Free) {
        length = static_cast<double>(fromRawData<float>(m.time.raw)) * fs;
    } else {
        const double framesPerBeat = fs / beatsPerSecond;
        length = syncBeatFraction(fromRawData<int32_t>(m.denominator.raw)) * framesPerBeat *
                 static_cast<double>(fromRawData<int32_t>(m.steps.raw));
    }
    // A NaN (a tempo of 0 or none) counts as the shortest section.
    if (!(length >= 1.0))
        length = 1.0;
    length = std::min(length, longestLength);
    // The previous section's reads reach twice its length back: halved, a section stays on
    // the grid at a power-of-two fraction of its set length instead of reading newer audio.
    if (size > 0)
        while (2.0 * length > static_cast<double>(size - 2) && length > 1.0)
            length *= 0.5;
    return length;
}

int ReverserDsp::getTailLength(double beatsPerSecond)
{
    return 2 * static_cast<int>(std::ceil(sectionLength(beatsPerSecond))) + 64;
}

void ReverserDsp::clearState()
{
    if (hasRing())
        std::memset(ring.get(), 0, 2 * static_cast<std::size_t>(size) * sizeof(float));
    mixRamp.first = true;
    crossfadeRamp.first = true;
    currentCount = -1;
    previousCount = -1;
    phase = 1.0;
}

void ReverserDsp::onWake()
{
    mixRamp.first = true;
    crossfadeRamp.first = true;
}

void ReverserDsp::processSilence(ProcessContext& ctx)
{
    const int n = ctx.frames;
    if (n < 1 || !hasRing())
        return;
    // As if n silent frames had been stored; counts and phase stand still.
    for (int k = 1; k <= n; ++k) {
        const uint32_t at = (writeIndex + static_cast<uint32_t>(k)) & mask;
        ring[2 * at] = 0.0f;
        ring[2 * at + 1] = 0.0f;
    }
    writeIndex = (writeIndex + static_cast<uint32_t>(n)) & mask;
}

} // namespace corvid::reverser
