// Writes the factory spectrum profiles, at build time:
//   corvid_factoryprofiles <output folder>
// Each is a minute of synthetic stereo noise at 48 kHz (the two channels independent, fixed
// seeds, so every build writes the same bytes) analysed as a recording is: frames of 8192,
// the shared window, mean power per bin of left, right, mid and side.
#include "engine/reference/CalcReferenceTask.h"
#include "engine/reference/ProfileFile.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace corvid;

constexpr int kFrame = SpectrumAccumulator::kFrame;
constexpr int kBins = SpectrumAccumulator::kBins;
constexpr int kFrames = 352; // about 60 s at 48 kHz
constexpr double kSampleRate = 48000.0;

// Uniform noise in [-amplitude, amplitude) from the 32-bit engine, whose output is fixed
// by the standard (unlike the distributions').
class WhiteNoise
{
public:
    WhiteNoise(uint32_t seed, float amplitude) : engine(seed), amplitude(amplitude) {}
    float operator()() { return amplitude * float((double(engine()) + 0.5) / 2147483648.0 - 1.0); }

private:
    std::mt19937 engine;
    float amplitude;
};

// Pink noise by summing white sources refreshed at halving rates: source k changes every
// 2^k samples (at the sample whose count has k trailing zeros), giving about -3 dB per
// octave over the sources' 16 octaves.
class PinkNoise
{
public:
    PinkNoise(uint32_t seed, float amplitude) : white(seed, amplitude / 5.0f)
    {
        for (float& row : rows)
            row = white();
    }
    float operator()()
    {
        ++counter;
        const int k = std::min(int(__builtin_ctz(counter)), int(rows.size()) - 1);
        rows[size_t(k)] = white();
        float sum = white();
        for (float row : rows)
            sum += row;
        return sum;
    }

private:
    WhiteNoise white;
    std::array<float, 16> rows{};
    uint32_t counter = 0;
};

ReferenceSpectrum analyse(const std::function<float()>& left, const std::function<float()>& right)
{
    std::array<SpectrumAccumulator, 4> accumulators;
    std::array<std::array<float, kFrame>, 4> signals{};
    for (int f = 0; f < kFrames; ++f) {
        for (int i = 0; i < kFrame; ++i) {
            const float l = left();
            const float r = right();
            signals[0][size_t(i)] = l;
            signals[1][size_t(i)] = r;
            signals[2][size_t(i)] = (l + r) * 0.5f;
            signals[3][size_t(i)] = (l - r) * 0.5f;
        }
        for (size_t s = 0; s < 4; ++s)
            accumulators[s].add(signals[s].data());
    }
    ReferenceSpectrum record{};
    for (size_t s = 0; s < 4; ++s)
        accumulators[s].meanPower(record.data() + s * size_t(kBins));
    return record;
}

// White noise's spectrum tilted by `dbPerOctave`, level unchanged at 1 kHz (at 48 kHz). The
// transform's bin 0 has no octave: it takes bin 1's gain.
ReferenceSpectrum tilted(ReferenceSpectrum record, double dbPerOctave)
{
    const double referenceBin = 1000.0 * kFrame / kSampleRate;
    for (size_t s = 0; s < 4; ++s)
        for (int k = 0; k < kBins; ++k) {
            const double octaves = std::log2(double(std::max(k, 1)) / referenceBin);
            record[s * size_t(kBins) + size_t(k)] *= float(std::pow(10.0, dbPerOctave * octaves / 10.0));
        }
    return record;
}

bool write(const std::filesystem::path& folder, const char* name, const ReferenceSpectrum& record)
{
    const std::string path = (folder / (std::string(name) + ".eqprofile")).string();
    if (writeSpectrumProfile(record, path))
        return true;
    std::fprintf(stderr, "corvid_factoryprofiles: cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvid_factoryprofiles <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "corvid_factoryprofiles: cannot make %s\n", argv[1]);
        return 1;
    }
    // -20 dBFS RMS for the white noise (uniform noise's RMS is its amplitude / sqrt 3).
    constexpr float whiteAmplitude = 0.1f * 1.7320508f;
    WhiteNoise whiteLeft(1, whiteAmplitude), whiteRight(2, whiteAmplitude);
    const ReferenceSpectrum white = analyse(std::ref(whiteLeft), std::ref(whiteRight));
    PinkNoise pinkLeft(3, 0.25f), pinkRight(4, 0.25f);
    const ReferenceSpectrum pink = analyse(std::ref(pinkLeft), std::ref(pinkRight));
    const bool ok = write(folder, "White Noise", white) && write(folder, "Pink Noise", pink) &&
                    write(folder, "Slope -4.5 dB per Octave", tilted(white, -4.5));
    return ok ? 0 : 1;
}
