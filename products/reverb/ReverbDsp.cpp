#include "products/reverb/ReverbDsp.h"

#include "engine/core/dsp/FilterDesign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace corvid::reverb {

namespace {

constexpr int32_t kPrimeLimit = 262144;

// One bit per number below the limit, set for primes: sieved once when the engine loads,
// so no processor builds it on the audio thread.
struct PrimeBits
{
    std::array<uint64_t, kPrimeLimit / 64> words{};

    PrimeBits() noexcept
    {
        words.fill(~uint64_t{0});
        clear(0);
        clear(1);
        for (int32_t p = 2; p * p < kPrimeLimit; ++p) {
            if (!test(p))
                continue;
            for (int32_t m = p * p; m < kPrimeLimit; m += p)
                clear(m);
        }
    }
    bool test(int32_t n) const noexcept { return (words[static_cast<size_t>(n >> 6)] >> (n & 63)) & 1u; }
    void clear(int32_t n) noexcept { words[static_cast<size_t>(n >> 6)] &= ~(uint64_t{1} << (n & 63)); }
};

const PrimeBits kPrimes;

// The loop gain that takes a signal down 60 dB per Decay seconds on the mean line: log2(0.001).
constexpr float kLog2Thousandth = -9.965784f;
constexpr double kShelfCorner = 1300.0;
constexpr double kShelfQ = 0.4;
constexpr float kHalfPi = 1.5707964f;
constexpr float kCoefficientTolerance = 1e-5f;
constexpr int32_t kTailMargin = 64;

// The frames a line buffer needs at this rate: a quarter second, and never fewer than the
// longest line the largest Size gives plus the frame being written.
int32_t framesFor(float rate) noexcept
{
    const double quarter = std::ceil(static_cast<double>(rate) * 0.25);
    int32_t lengths[ReverbNetwork::lines];
    ReverbDsp::lineLengths(rate, ReverbConstants::sizeMax, lengths);
    const double longest = static_cast<double>(lengths[ReverbNetwork::lines - 1]) + 1.0;
    return static_cast<int32_t>(std::clamp(std::max(quarter, longest), 1.0, 1073741824.0));
}

} // namespace

int32_t nextPrime(int32_t n) noexcept
{
    if (n < 3)
        return 2;
    if (n >= kPrimeLimit)
        return n; // beyond the table: no line is ever that long
    n |= 1;
    while (n < kPrimeLimit) {
        if (kPrimes.test(n))
            return n;
        n += 2;
    }
    return n;
}

float* allocateLineBuffer(std::size_t count) noexcept
{
    return new (std::align_val_t{16}, std::nothrow) float[count];
}

namespace {
void releaseLineBuffer(ReverbNetwork::Lanes* buffer) noexcept
{
    ::operator delete[](reinterpret_cast<float*>(buffer), std::align_val_t{16});
}
} // namespace

ReverbNetwork::~ReverbNetwork() { release(); }

void ReverbNetwork::release() noexcept
{
    for (Lanes*& buffer : buffers) {
        if (buffer)
            releaseLineBuffer(buffer);
        buffer = nullptr;
    }
    frames = 0;
    mask = 0;
    writeIndex = 0;
}

bool ReverbNetwork::reserve(int32_t minimumFrames, LineBufferAllocator allocate) noexcept
{
    auto wanted = static_cast<uint32_t>(std::max(minimumFrames, 1) - 1);
    wanted |= wanted >> 1;
    wanted |= wanted >> 2;
    wanted |= wanted >> 4;
    wanted |= wanted >> 8;
    wanted |= wanted >> 16;
    if (static_cast<int64_t>(wanted) < frames)
        return true;
    const std::size_t count = (std::size_t{wanted} + 1) * 4;
    Lanes* fresh[groups] = {};
    for (Lanes*& buffer : fresh) {
        buffer = reinterpret_cast<Lanes*>(allocate(count));
        if (!buffer) {
            // None of them, and none of the old ones either: those are too short for this rate.
            for (Lanes* had : fresh)
                if (had)
                    releaseLineBuffer(had);
            release();
            return false;
        }
    }
    release();
    std::copy(fresh, fresh + groups, buffers);
    frames = static_cast<int32_t>(wanted + 1);
    mask = static_cast<int32_t>(wanted);
    return true;
}

void ReverbNetwork::clear() noexcept
{
    writeIndex = 0;
    for (Lanes* buffer : buffers)
        if (buffer)
            std::memset(static_cast<void*>(buffer), 0, static_cast<std::size_t>(frames) * sizeof(Lanes));
    std::fill(w1, w1 + lines, 0.0);
    std::fill(w2, w2 + lines, 0.0);
}

void ReverbNetwork::silence(int32_t n) noexcept
{
    if (!ready())
        return;
    while (n > 0) {
        const int32_t c = std::min(frames - writeIndex, n);
        for (Lanes* buffer : buffers)
            std::memset(static_cast<void*>(buffer + writeIndex), 0, static_cast<std::size_t>(c) * sizeof(Lanes));
        writeIndex = (writeIndex + c) & mask;
        n -= c;
    }
}

ReverbDsp::ReverbDsp(ReverbDspModel* model, HostContext, int index, LineBufferAllocator allocate)
    : TipletDsp<ReverbDspModel>(model, index), allocate(allocate ? allocate : allocateLineBuffer)
{
}

ReverbDsp::~ReverbDsp() = default;

void ReverbDsp::lineLengths(float rate, float size, int32_t out[ReverbNetwork::lines]) noexcept
{
    int32_t previous = 0;
    for (int k = 0; k < ReverbNetwork::lines; ++k) {
        const float m = std::floor(std::fma(size * lineSeconds[k], rate, 0.5f));
        // Far beyond any line a buffer can hold: kept finite and in range.
        const auto whole = static_cast<int32_t>(std::clamp(m, 0.0f, 1073741824.0f));
        out[k] = k == 0 ? nextPrime(whole) : nextPrime(whole >= previous + 1 ? whole : previous + 1);
        previous = out[k];
    }
}

void ReverbDsp::prepare(float rate)
{
    sampleRate = rate;
    // Without all four buffers the network is empty and the input passes through.
    network.reserve(framesFor(rate), allocate);
    TipletDsp::reset(); // ends with clearState
}

int ReverbDsp::getTailLength(double) { return tailBase + kTailMargin; }

void ReverbDsp::clearState()
{
    dryRamp.first = true;
    wetRamp.first = true;
    widthRamp.first = true;
    earlyRamp.first = true;
    network.clear();
    lastSize = -1.0f;
    lastDecay = -1.0f;
    lastDampen = -1.0f;
}

void ReverbDsp::onWake()
{
    dryRamp.first = true;
    wetRamp.first = true;
    widthRamp.first = true;
    earlyRamp.first = true;
}

void ReverbDsp::processSilence(ProcessContext& ctx) { network.silence(std::max(ctx.frames, 0)); }

void ReverbDsp::updateCoefficients(float size, float decay, float dampen) noexcept
{
    // The mappers keep raw values in range; the clamps only guard the buffers' sizing.
    size = std::clamp(size, ReverbConstants::sizeMin, ReverbConstants::sizeMax);
    decay = std::max(decay, ReverbConstants::decayMin);
    lineLengths(sampleRate, size, network.lengths);
    // A rate whose buffers could not be had leaves lengths the network would not hold.
    if (network.ready())
        for (int32_t& length : network.lengths)
            length = std::min(length, network.frames - 1);
    int64_t sum = 0;
    for (int32_t length : network.lengths)
        sum += length;
    const float meanSeconds = static_cast<float>(sum) / (sampleRate * 16.0f);
    network.loopGain = std::exp2(meanSeconds * kLog2Thousandth / decay);
    network.entryGain = network.loopGain * 0.25f;
    const double shelfDb = -(static_cast<double>(dampen) * static_cast<double>(meanSeconds));
    // A shelf of 0 dB is the identity: its poles and zeros cancel, so it is left out exactly.
    const BiquadCoefficients shelf = shelfDb == 0.0 ? BiquadCoefficients{}
                                                    : designBiquad(kHighShelf, static_cast<double>(sampleRate),
                                                                   kShelfCorner, kShelfQ, shelfDb);
    network.b0 = shelf.b0;
    network.b1 = shelf.b1;
    network.b2 = shelf.b2;
    network.a1 = shelf.a1;
    network.a2 = shelf.a2;
    tailBase = network.lengths[0] + network.lengths[1];
}

void ReverbDsp::process(ProcessContext& ctx)
{
    const ReverbDspModel& m = *productModel;
    const float size = fromRawData<float>(m.size.raw);
    const float decay = fromRawData<float>(m.decay.raw);
    const float dampen = fromRawData<float>(m.dampen.raw);
    const float width = fromRawData<float>(m.width.raw);
    const float mixValue = fromRawData<float>(m.mix.raw);
    const float early = fromRawData<float>(m.early.raw);
    const int n = ctx.frames;
    const int rampFrames = std::max(n, 1);
    dryRamp.begin(std::cos(mixValue * kHalfPi), rampFrames);
    wetRamp.begin(std::sin(mixValue * kHalfPi) * 0.25f, rampFrames);
    widthRamp.begin(width, rampFrames);
    earlyRamp.begin(early, rampFrames);
    if (std::fabs(size - lastSize) > kCoefficientTolerance || std::fabs(decay - lastDecay) > kCoefficientTolerance
        || std::fabs(dampen - lastDampen) > kCoefficientTolerance) {
        lastSize = size;
        lastDecay = decay;
        lastDampen = dampen;
        updateCoefficients(size, decay, dampen);
    }
    // Without its buffers the network holds nothing: the input stays as it came.
    if (n < 1 || !network.ready())
        return;
    runBlock(ctx.main.left, ctx.main.right, n, ctx.main.nonFinite);
}

} // namespace corvid::reverb
