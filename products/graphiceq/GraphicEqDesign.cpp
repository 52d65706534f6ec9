// The debug checks of the factorisation re-multiply the factors and throw on a mismatch that a
// nearly singular matrix can produce; the singular case is told by the pivot instead.
#ifndef BOOST_UBLAS_NDEBUG
#define BOOST_UBLAS_NDEBUG 1
#endif

#include "products/graphiceq/GraphicEqDesign.h"

#include <boost/numeric/ublas/lu.hpp>
#include <boost/numeric/ublas/matrix.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <shared_mutex>

namespace corvid::graphiceq {

namespace {

constexpr double kTwoPiDesign = 2.0 * std::numbers::pi;

// The one matrix of the process: the last rate asked for and its inverse.
struct CorrectionMatrixCache
{
    std::shared_mutex lock;
    // No positive rate equals -1, so the first real request builds the matrix.
    float cachedRate = -1.0f;
    std::vector<double> matrix;
    // Atomic because correctionMatrixBuilds reads it without taking the lock.
    std::atomic<int64_t> builds{0};
};

CorrectionMatrixCache& correctionCache()
{
    static CorrectionMatrixCache cache;
    return cache;
}

// LU with partial pivoting and substitution into the identity; false for a singular matrix.
// Storage in std::vector: uBLAS's own array calls allocator members that C++20 removed.
using DesignMatrix = boost::numeric::ublas::matrix<double, boost::numeric::ublas::row_major, std::vector<double>>;

// `inverse` must already have the size of `a`, since assign does not resize it.
bool invertMatrix(const DesignMatrix& a, DesignMatrix& inverse)
{
    namespace ublas = boost::numeric::ublas;
    // Factorising overwrites its argument, so it works on a copy.
    DesignMatrix factors(a);
    ublas::permutation_matrix<std::size_t, std::vector<std::size_t>> pivots(factors.size1());
    if (ublas::lu_factorize(factors, pivots) != 0)
        return false;
    inverse.assign(ublas::identity_matrix<double>(factors.size1()));
    ublas::lu_substitute(factors, pivots, inverse);
    return true;
}

} // namespace

float graphicEqBandFrequency(int band) noexcept
{
    return bandPositionToFrequency(static_cast<float>(band));
}

// Computes 1000 * 2^((position - 17) / 3). Position 20 gives about 2000 Hz and position 14 about
// 500 Hz.
float bandPositionToFrequency(float position) noexcept
{
    return 1000.0f * std::exp2(std::fma(position, 0.33333334f, -5.666667f));
}

// Undoes bandPositionToFrequency: 2000 Hz gives 3 * 1 + 17 = 20. The frequency must be above 0 for
// a finite result.
float frequencyToBandPosition(float frequency) noexcept
{
    return 3.0f * std::log2(frequency / 1000.0f) + 17.0f;
}

int graphicEqBandCount(float sampleRate) noexcept
{
    // Written as a negation so that a NaN rate also returns 0.
    if (!(sampleRate > 0.0f))
        return 0;
    const float x = 3.0f * std::log2(sampleRate * 0.5f / 1000.0f) + 17.0f;
    if (!(x > 0.0f))
        return 0;
    // Rounding up counts the whole positions below x and leaves out a centre lying exactly on half
    // the rate. At 32 kHz x is 3 * 4 + 17 = 29, so bands 0 to 28 remain; at 48 kHz x is about
    // 30.75, which gives 31. The minimum is taken before the cast so that a huge rate cannot
    // overflow the int.
    return static_cast<int>(std::min(std::ceil(x), static_cast<float>(kBands)));
}

BiquadCoefficients graphicEqSection(double sampleRate, double frequency, double gainDb) noexcept
{
    // Returns before the rate is used. Bands beyond the band count have a corrected gain of 0 and
    // so never reach the peak design.
    if (gainDb == 0.0)
        return {};
    return designMatchedPeak(sampleRate, frequency, kBandQ, gainDb);
}

std::vector<double> buildCorrectionMatrix(int bandCount, float sampleRate)
{
    const auto n = static_cast<std::size_t>(std::clamp(bandCount, 0, kBands));
    DesignMatrix interaction(n, n);
    const double fs = sampleRate;
    for (std::size_t i = 0; i < n; ++i) {
        const BiquadCoefficients section =
            graphicEqSection(fs, graphicEqBandFrequency(static_cast<int>(i)), 40.0);
        for (std::size_t j = 0; j < n; ++j) {
            // A response of 40 dB has a squared magnitude of 10^4, whose log10 of 4 times 0.25
            // gives 1. Column i therefore holds how strongly band i's section acts at each centre,
            // relative to its own gain.
            const std::complex<double> h = biquadResponse(section, graphicEqBandFrequency(static_cast<int>(j)), fs);
            // The section's response at band j in dB over its 40 dB: the response per decibel.
            interaction(j, i) = std::log10(std::norm(h)) * 0.25;
        }
    }
    // Stays zero when the inversion fails. Every corrected gain then comes out as 0 and the
    // equaliser is flat.
    std::vector<double> result(n * n, 0.0);
    DesignMatrix inverse(n, n);
    if (n > 0 && invertMatrix(interaction, inverse))
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t c = 0; c < n; ++c)
                result[r * n + c] = inverse(r, c);
    return result;
}

// The cache is keyed on the rate alone, so bandCount must be the one graphicEqBandCount gives for
// that rate. The result is a copy made under the lock, which a later rebuild cannot change.
std::vector<double> getCorrectionMatrix(int bandCount, float sampleRate)
{
    CorrectionMatrixCache& cache = correctionCache();
    {
        std::shared_lock shared(cache.lock);
        if (cache.cachedRate == sampleRate)
            return cache.matrix;
    }
    std::unique_lock exclusive(cache.lock);
    // Checked again because another thread may have built this rate between the release of the
    // shared lock and the exclusive one.
    if (cache.cachedRate != sampleRate) {
        cache.matrix = buildCorrectionMatrix(bandCount, sampleRate);
        // Set after the build, so an exception while building leaves the old rate with its old
        // matrix.
        cache.cachedRate = sampleRate;
        cache.builds.fetch_add(1);
    }
    return cache.matrix;
}

int64_t correctionMatrixBuilds() noexcept
{
    return correctionCache().builds.load();
}

void GraphicEqFilterDesign::prepare(float sampleRate)
{
    // Cleared first, so each early return below leaves the design not ready.
    ready = false;
    rate = sampleRate;
    bandCount = graphicEqBandCount(sampleRate);
    if (bandCount <= 0)
        return;
    const std::vector<double> matrix = getCorrectionMatrix(bandCount, sampleRate);
    const auto n = static_cast<std::size_t>(bandCount);
    if (matrix.size() != n * n)
        return;
    inverse.fill(0.0);
    // Packed with a row length of bandCount, not 31: with 29 bands, row 2 starts at element 58.
    // correctGains steps through it the same way.
    std::copy(matrix.begin(), matrix.end(), inverse.begin());
    for (int j = 0; j < kBands; ++j) {
        const double w = static_cast<double>(graphicEqBandFrequency(j)) * kTwoPiDesign / static_cast<double>(rate);
        cos1[static_cast<std::size_t>(j)] = std::cos(w);
        sin1[static_cast<std::size_t>(j)] = std::sin(w);
        cos2[static_cast<std::size_t>(j)] = std::cos(2.0 * w);
        sin2[static_cast<std::size_t>(j)] = std::sin(2.0 * w);
    }
    ready = true;
}

// Starts from the matrix solution, then refines it. The matrix treats a section's effect in dB as
// proportional to its gain, which holds only roughly, so each pass measures the real cascade at
// the centres and solves again with the remaining error added.
void GraphicEqFilterDesign::correctGains(double* corrected, const float* target) const noexcept
{
    std::fill(corrected, corrected + kBands, 0.0);
    if (!ready)
        return;
    const int n = bandCount;
    double acc[kBands] = {};
    double s[kBands] = {};
    const auto multiply = [&] {
        for (int i = 0; i < n; ++i) {
            const double* row = inverse.data() + static_cast<std::ptrdiff_t>(i) * n;
            double sum = 0.0;
            for (int k = 0; k < n; ++k)
                sum += row[k] * acc[k];
            s[i] = sum;
        }
    };
    for (int j = 0; j < n; ++j)
        acc[j] = static_cast<double>(target[j]);
    multiply();

    const double fs = rate;
    // The sections' coefficients side by side, so the measurement runs over them as arrays.
    double b0[kBands], b1[kBands], b2[kBands], a1[kBands], a2[kBands];
    for (int pass = 0; pass < 6; ++pass) {
        for (int k = 0; k < n; ++k) {
            const BiquadCoefficients c = graphicEqSection(fs, graphicEqBandFrequency(k), s[k]);
            b0[k] = c.b0;
            b1[k] = c.b1;
            b2[k] = c.b2;
            a1[k] = c.a1;
            a2[k] = c.a2;
        }
        for (int j = 0; j < n; ++j) {
            const double c1 = cos1[static_cast<std::size_t>(j)], s1 = sin1[static_cast<std::size_t>(j)];
            const double c2 = cos2[static_cast<std::size_t>(j)], s2 = sin2[static_cast<std::size_t>(j)];
            // Collects the product of squared magnitudes, hence the factor 10 in the conversion to
            // dB. Two sections of 2 each give 4, about 6 dB.
            float g = 1.0f;
            for (int k = 0; k < n; ++k) {
                // |b0·e^{2iω} + b1·e^{iω} + b2|² over |e^{2iω} + a1·e^{iω} + a2|².
                const double nr = b0[k] * c2 + b1[k] * c1 + b2[k];
                const double ni = b0[k] * s2 + b1[k] * s1;
                const double dr = c2 + a1[k] * c1 + a2[k];
                const double di = s2 + a1[k] * s1;
                g = static_cast<float>(static_cast<double>(g) * ((nr * nr + ni * ni) / (dr * dr + di * di)));
            }
            const float measured = 10.0f * std::log10(g);
            // The errors add up over the passes: a target of 6 dB measured as 5.5 raises the
            // request for that band by 0.5.
            acc[j] += static_cast<double>(target[j]) - static_cast<double>(measured);
        }
        // Also runs after the last measurement, so the returned gains include its error.
        multiply();
    }
    std::copy(s, s + n, corrected);
}

// The scale acts on decibels: a corrected gain of 6 with scale 0.5 designs a 3 dB peak, and scale
// 0 makes every section unity. All 31 entries of both arrays are used, whatever the band count.
void GraphicEqFilterDesign::designSections(BiquadCoefficients* sections, const double* corrected,
                                           double scale) const noexcept
{
    const double fs = rate;
    for (int i = 0; i < kBands; ++i)
        sections[i] = graphicEqSection(fs, graphicEqBandFrequency(i), corrected[i] * scale);
}

} // namespace corvid::graphiceq
