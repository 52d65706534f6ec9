/*
 * Turns the sections' parameter values into one flat chain of filter stages and runs frames
 * through it. A caller can ask designedFrom whether the chain still matches the values and
 * needsSwitch whether its structure would change; redesign then rebuilds it, and process runs
 * whatever redesign last left. Designs are cached per section behind two checks, first on the raw
 * inputs and then on the values derived from them.
 */
#include "products/equalizer/FilterBank.h"

#include "products/equalizer/EqualizerModels.h"

#include <bit>
#include <cstring>

namespace corvid::equalizer {

bool SectionDesignKey::sameAs(const SectionDesignKey& other) const noexcept
{
    // The bytewise comparison needs a key without padding: seven fields of four bytes. It also
    // makes a NaN equal to itself, while 0 and -0 count as different.
    static_assert(sizeof(SectionDesignKey) == 7 * 4);
    return std::memcmp(this, &other, sizeof(SectionDesignKey)) == 0;
}

namespace {

// A lane the section leaves alone runs the identity, so its states follow its input.
StageCoefficients laneForm(const BiquadCoefficients& c, int32_t stereo) noexcept
{
    // With stereo at a (1) only the first lane filters, with b (2) only the second; any other
    // value filters both.
    const bool first = stereo != FilterSectionConstants::b;
    const bool second = stereo != FilterSectionConstants::a;
    const auto pair = [&](double v, double identity) {
        return LanePair{first ? v : identity, second ? v : identity};
    };
    return {pair(c.b0, 1.0), pair(c.b1, 0.0), pair(c.b2, 0.0), pair(c.a1, 0.0), pair(c.a2, 0.0)};
}

} // namespace

FilterBank::FilterBank() noexcept
{
    clear();
}

void FilterBank::clear() noexcept
{
    for (int i = 0; i < sectionCount; ++i) {
        stageCount[i] = 0;
        designedCount[i] = 0;
        key[i] = {};
        // builtFrom keeps its old contents, so this flag is what stops redesign from trusting
        // them.
        built[i] = false;
        wasOn[i] = false;
        activeList[i] = 0;
        for (StageState& s : states[i])
            s = {};
    }
    activeCount = 0;
    chainLength = 0;
    // Until the next redesign, needsSwitch and designedFrom both answer false.
    dirty = true;
}

// True when a section goes on or off, or its order, kind or lanes differ from the running design.
// Moves of cutoff, Q or gain don't count: going from 12 to 24 dB/oct changes the order from 2 to 4
// and does.
bool FilterBank::needsSwitch(const FilterSectionDspModel* sections) const noexcept
{
    if (dirty)
        return false;
    for (int i = 0; i < sectionCount; ++i) {
        const FilterSectionDspModel& s = sections[i];
        if (!s.isOn()) {
            if (stageCount[i] != 0)
                return true;
            continue;
        }
        if (stageCount[i] == 0)
            return true;
        const int32_t type = fromRawData<int32_t>(s.type.raw);
        if (key[i].order != sectionOrder(fromRawData<int32_t>(s.rollOff.raw)) || key[i].kind != sectionKind(type) ||
            key[i].stereo != fromRawData<int32_t>(s.stereo.raw))
            return true;
    }
    return false;
}

void FilterBank::designIfMoved(int i, const FilterSectionDspModel& s, float mix, float rate, float factor) noexcept
{
    const int32_t type = fromRawData<int32_t>(s.type.raw);
    SectionDesignKey next;
    next.kind = sectionKind(type);
    next.sampleRate = rate;
    next.frequency = effectiveCutoff(fromRawData<float>(s.cutoff.raw), factor);
    next.q = qFromNorm(type, fromRawData<float>(s.q.raw));
    // Mix scales the gain before the design: 12 dB at a mix of 0.5 is designed as 6 dB.
    next.gain = fromRawData<float>(s.gain.raw) * mix;
    next.order = sectionOrder(fromRawData<int32_t>(s.rollOff.raw));
    next.stereo = fromRawData<int32_t>(s.stereo.raw);
    // Different inputs can derive the same key: at a factor of 2, cutoffs of 12000 and 15000 Hz
    // both end at the 20480 Hz limit, and the design is kept.
    if (next.sameAs(key[i]))
        return;
    // The design keeps every kind's frequency below half the processing rate.
    const int count =
        designFilterCascade(next.kind, next.order, coefficients[i], next.sampleRate, next.frequency, next.q, next.gain);
    designedCount[i] = count;
    for (int k = 0; k < count; ++k)
        lanes[i][k] = laneForm(coefficients[i][k], next.stereo);
    key[i] = next;
}

bool FilterBank::designedFrom(const FilterSectionDspModel* sections, float mix, float rate, float factor) const noexcept
{
    if (dirty)
        return false;
    const uint32_t shared[3] = {std::bit_cast<uint32_t>(mix), std::bit_cast<uint32_t>(rate),
                                std::bit_cast<uint32_t>(factor)};
    // Differences gathered without a branch per value: most blocks change nothing.
    uint32_t moved = 0;
    for (int i = 0; i < sectionCount; ++i) {
        const FilterSectionDspModel& s = sections[i];
        const bool on = s.isOn();
        // A section that was on had its builtFrom filled by redesign, so the comparison below
        // never reads unset values.
        if (on != wasOn[i])
            return false;
        if (!on)
            continue;
        const uint32_t* b = builtFrom[i];
        // XOR leaves a nonzero bit wherever a value differs. The order must match the from array
        // in redesign.
        moved |= (s.type.raw ^ b[0]) | (s.rollOff.raw ^ b[1]) | (s.cutoff.raw ^ b[2]) | (s.q.raw ^ b[3]) |
                 (s.gain.raw ^ b[4]) | (s.stereo.raw ^ b[5]) | (shared[0] ^ b[6]) | (shared[1] ^ b[7]) |
                 (shared[2] ^ b[8]);
    }
    return moved == 0;
}

// Rebuilds the chain in section index order; sortOrder has no say. The stage histories are left as
// they are, so a running section carries on from its past samples.
void FilterBank::redesign(const FilterSectionDspModel* sections, float mix, float rate, float factor) noexcept
{
    dirty = false;
    activeCount = 0;
    chainLength = 0;
    for (int i = 0; i < sectionCount; ++i) {
        const FilterSectionDspModel& s = sections[i];
        wasOn[i] = s.isOn();
        if (!wasOn[i]) {
            // Only the running count is zeroed. designedCount and the lanes stay, so a section
            // switched back on with unchanged values needs no new design.
            stageCount[i] = 0;
            continue;
        }
        const uint32_t from[9] = {s.type.raw, s.rollOff.raw, s.cutoff.raw, s.q.raw, s.gain.raw, s.stereo.raw,
                                  std::bit_cast<uint32_t>(mix), std::bit_cast<uint32_t>(rate),
                                  std::bit_cast<uint32_t>(factor)};
        if (!built[i] || std::memcmp(from, builtFrom[i], sizeof(from)) != 0) {
            std::memcpy(builtFrom[i], from, sizeof(from));
            built[i] = true;
            designIfMoved(i, s, mix, rate, factor);
        }
        stageCount[i] = designedCount[i];
        activeList[activeCount++] = i;
        for (int k = 0; k < stageCount[i]; ++k) {
            // The chain points into this bank's own arrays rather than holding copies.
            chainCoefficients[chainLength] = &lanes[i][k];
            chainStates[chainLength] = &states[i][k];
            ++chainLength;
        }
    }
}

void FilterBank::process(StereoFrame* frames, int count) noexcept
{
    runStages(chainCoefficients, chainStates, chainLength, frames, count);
}

} // namespace corvid::equalizer
