// The parametric equaliser's processing model: its 718 places, the defaults of every section
// and global, the host list, and the section values' mapping into designs.
#include "products/equalizer/EqualizerModels.h"
#include "products/equalizer/EqualizerSections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace corvid::equalizer {
namespace {

namespace I = EqualizerIndex;
using C = EqualizerConstants;
using S = FilterSectionConstants;

// Walks the whole parameter list and checks that each state knows its own position and that no two
// positions share one. Place 407 is the exception and holds null, so code that walks the list has
// to test for it before dereferencing.
TEST(EqualizerDspModel, EveryPlaceButOneHoldsItsOwnState)
{
    EqualizerDspModel model;
    // Fatal on failure, since the loop indexes up to the count.
    ASSERT_EQ(model.parameters.size(), size_t{C::parameterCount});
    std::set<const DspParameterState*> seen;
    for (int32_t i = 0; i < C::parameterCount; ++i) {
        const DspParameterState* s = model.parameters[static_cast<size_t>(i)];
        if (i == 407) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->index, i);
        // The insertion reports false when the same pointer was met at an earlier place.
        EXPECT_TRUE(seen.insert(s).second) << i;
    }
}

struct PlaceCase
{
    const char* name;
    int32_t index;
    // A lambda without captures converts to this pointer only when its return type matches
    // exactly, so a member whose address has another type needs the return type spelled out, as in
    // the Enabled row.
    const DspParameterState* (*state)(const EqualizerDspModel&);
};

class EqualizerPlaces : public ::testing::TestWithParam<PlaceCase>
{
};

// Compares addresses, so a place that pointed to a different state with the same default would
// still fail.
TEST_P(EqualizerPlaces, NameTheirState)
{
    const PlaceCase c = GetParam();
    EqualizerDspModel model;
    EXPECT_EQ(model.parameters[static_cast<size_t>(c.index)], c.state(model));
}

// The rows pin the edges of the layout. The first eight sections take 409 to 472, eight places
// each, with their stereo values apart at 483 to 490. From the ninth on, stereo sits with its
// section and each takes nine: 491 + 24 × 9 = 707, where the reference mode follows.
INSTANTIATE_TEST_SUITE_P(
    Places, EqualizerPlaces,
    ::testing::Values(
        PlaceCase{"Oversample", 0, [](const EqualizerDspModel& m) { return &m.oversample; }},
        PlaceCase{"Enabled", 406, [](const EqualizerDspModel& m) -> const DspParameterState* { return &m.defaults.enabled; }},
        PlaceCase{"FirstActive", 409, [](const EqualizerDspModel& m) { return &m.sections[0].active; }},
        PlaceCase{"EighthGain", 472, [](const EqualizerDspModel& m) { return &m.sections[7].gain; }},
        PlaceCase{"Mix", 473, [](const EqualizerDspModel& m) { return &m.mix; }},
        PlaceCase{"PeakRight", 477, [](const EqualizerDspModel& m) { return &m.peakRight; }},
        PlaceCase{"Gain", 482, [](const EqualizerDspModel& m) { return &m.gain; }},
        PlaceCase{"FirstStereo", 483, [](const EqualizerDspModel& m) { return &m.sections[0].stereo; }},
        PlaceCase{"EighthStereo", 490, [](const EqualizerDspModel& m) { return &m.sections[7].stereo; }},
        PlaceCase{"NinthActive", 491, [](const EqualizerDspModel& m) { return &m.sections[8].active; }},
        PlaceCase{"LastStereo", 706, [](const EqualizerDspModel& m) { return &m.sections[31].stereo; }},
        PlaceCase{"ReferenceMode", 707, [](const EqualizerDspModel& m) { return &m.reference.mode; }},
        PlaceCase{"ReferenceStereo", 708, [](const EqualizerDspModel& m) { return &m.reference.stereo; }},
        PlaceCase{"SecondLocked", 712, [](const EqualizerDspModel& m) -> const DspParameterState* { return &m.defaults.locked; }},
        PlaceCase{"Offset", 713, [](const EqualizerDspModel& m) { return &m.offset; }},
        PlaceCase{"LastViewRange", 717, [](const EqualizerDspModel& m) { return &m.viewFrequencyMax; }}),
    [](const auto& info) { return info.param.name; });

TEST(EqualizerDspModel, SectionsStartInactiveAsAHighCutAtFourFortyHertz)
{
    EqualizerDspModel model;
    for (int32_t k = 0; k < C::sectionCount; ++k) {
        // Reads through the parameter list and not the section members, so the index calculation
        // for each slot is tested together with the default.
        const auto raw = [&](int32_t slot) { return model.parameters[static_cast<size_t>(I::section(k, slot))]->raw; };
        EXPECT_EQ(fromRawData<int32_t>(raw(I::active)), 0) << k;
        EXPECT_EQ(fromRawData<int32_t>(raw(I::sectionEnabled)), 1) << k;
        // Every section starts with the same sort order; the defaults alone give no distinct
        // ordering.
        EXPECT_EQ(fromRawData<int32_t>(raw(I::sortOrder)), 1) << k;
        EXPECT_EQ(fromRawData<int32_t>(raw(I::type)), S::highCut) << k;
        EXPECT_EQ(fromRawData<int32_t>(raw(I::rollOff)), S::slope12) << k;
        EXPECT_FLOAT_EQ(fromRawData<float>(raw(I::cutoff)), 440.0f) << k;
        EXPECT_EQ(fromRawData<float>(raw(I::q)), 0.5f) << k;
        EXPECT_EQ(fromRawData<float>(raw(I::sectionGain)), 0.0f) << k;
        EXPECT_EQ(fromRawData<int32_t>(raw(I::stereo)), S::stereo) << k;
        // Enabled defaults to 1 and active to 0, so a section counts as on only once it has been
        // activated.
        EXPECT_FALSE(model.sections[k].isOn()) << k;
    }
}

// One expected default, and whether changes to that place are ramped and open to modulation. In
// the rows below, integer values are neither, and whatever is modulated is ramped as well.
struct GlobalCase
{
    const char* name;
    int32_t index;
    float value; // ints compared as their value
    // Chooses the type the raw data is read as. Reading a float's raw data as an integer would
    // compare its bits and not its value.
    bool integral;
    bool ramped;
    bool modulated;
};

class EqualizerGlobals : public ::testing::TestWithParam<GlobalCase>
{
};

TEST_P(EqualizerGlobals, DefaultAndHowChangesArrive)
{
    const GlobalCase c = GetParam();
    EqualizerDspModel model;
    // Dereferenced without a check, so a row must not name place 407, which is null.
    const DspParameterState& s = *model.parameters[static_cast<size_t>(c.index)];
    if (c.integral) {
        EXPECT_EQ(fromRawData<int32_t>(s.raw), static_cast<int32_t>(c.value));
    } else {
        EXPECT_FLOAT_EQ(fromRawData<float>(s.raw), c.value);
    }
    EXPECT_EQ(s.ramped, c.ramped);
    EXPECT_EQ(s.modulated, c.modulated);
    // Ramps run on normalised values: every default has a finite one.
    EXPECT_TRUE(std::isfinite(s.mapper->rawToNormalised(s.raw)));
}

// The view ranges start inverted: the gain minimum is 31.5 and its maximum −31.5, the frequency
// minimum 21000 and its maximum 19. Code that reads them must not assume that the minimum is the
// smaller one. The section rows use sections 0, 3, 9 and 20, so both halves of the place layout
// are covered.
INSTANTIATE_TEST_SUITE_P(
    Globals, EqualizerGlobals,
    ::testing::Values(GlobalCase{"Oversample", I::oversample, C::automatic, true, false, false},
                      GlobalCase{"Mix", I::mix, 1.0f, false, true, true},
                      GlobalCase{"MsLeft", I::msLeft, 0.0f, false, false, false},
                      GlobalCase{"EqMode", I::eqMode, C::midSide, true, false, false},
                      GlobalCase{"Falloff", I::falloff, C::medium, true, false, false},
                      GlobalCase{"Spectrum", I::spectrum, C::thirdOctave, true, false, false},
                      GlobalCase{"Configuration", I::configuration, 0, true, false, false},
                      GlobalCase{"Gain", I::gain, 0.0f, false, true, true},
                      GlobalCase{"Offset", I::offset, 0.0f, false, true, true},
                      GlobalCase{"GainViewMin", I::viewGainMin, 31.5f, false, true, false},
                      GlobalCase{"GainViewMax", I::viewGainMax, -31.5f, false, true, false},
                      GlobalCase{"FrequencyViewMin", I::viewFrequencyMin, 21000.0f, false, true, false},
                      GlobalCase{"FrequencyViewMax", I::viewFrequencyMax, 19.0f, false, true, false},
                      GlobalCase{"Cutoff", I::section(9, I::cutoff), 440.0f, false, true, true},
                      GlobalCase{"Q", I::section(0, I::q), 0.5f, false, true, true},
                      GlobalCase{"SectionGain", I::section(20, I::sectionGain), 0.0f, false, true, true},
                      GlobalCase{"RollOff", I::section(3, I::rollOff), S::slope12, true, false, false},
                      GlobalCase{"ReferenceMode", I::referenceMode, 1, true, false, false}),
    [](const auto& info) { return info.param.name; });

// The gain axis spans −31.5..31.5 dB: every value in it maps to a finite position and back.
TEST(EqualizerDspModel, GainViewRangesMapEveryValue)
{
    EqualizerDspModel model;
    // Both view places are tried with both ends of the range, so an inverted default is as valid
    // an input as an ordered one.
    for (int32_t index : {I::viewGainMin, I::viewGainMax})
        for (float v : {-31.5f, -10.0f, 0.0f, 0.25f, 31.5f}) {
            const RawParameterMapper& m = *model.parameters[static_cast<size_t>(index)]->mapper;
            const float n = m.rawToNormalised(toRawData(v));
            ASSERT_TRUE(std::isfinite(n)) << v;
            ParameterRawData back = 0;
            m.normalisedToRaw(n, &back);
            // The trip through the normalised float rounds, hence a tolerance of 1e-4 dB instead
            // of equality.
            EXPECT_NEAR(fromRawData<float>(back), v, 1e-4f) << v;
        }
}

// Checks the count of host parameters and the place behind chosen host numbers, mainly at the
// borders between groups, where an inserted or dropped entry would shift what follows.
TEST(EqualizerParameterTable, HostsSeeTheShapingValues)
{
    const ProductParameterTable& table = equalizerParameterTable();
    ASSERT_EQ(table.size(), C::parameterCount);
    ASSERT_EQ(table.getHostCount(), 198);
    struct HostCase
    {
        int32_t host;
        int32_t position;
    };
    // Sections 0 to 7 take five host numbers each from 2, so the eighth gain is 2 + 7 × 5 + 4 =
    // 41. Their stereo values follow at 45 to 52. Later sections take six each, stereo last: 53 +
    // 24 × 6 = 197, which is the offset, the last of 198.
    for (const HostCase h : {HostCase{0, I::oversample}, HostCase{1, I::enabled},
                             HostCase{2, I::section(0, I::sectionEnabled)}, HostCase{4, I::section(0, I::cutoff)},
                             HostCase{41, I::section(7, I::sectionGain)}, HostCase{42, I::mix},
                             HostCase{43, I::eqMode}, HostCase{44, I::gain}, HostCase{45, I::section(0, I::stereo)},
                             HostCase{52, I::section(7, I::stereo)}, HostCase{53, I::section(8, I::sectionEnabled)},
                             HostCase{58, I::section(8, I::stereo)}, HostCase{196, I::section(31, I::stereo)},
                             HostCase{197, I::offset}})
        EXPECT_EQ(table.hostPosition(h.host), h.position) << h.host;
}

// ---- Section values into designs ----

struct QCase
{
    int32_t type;
    // Normalised position from 0 to 1 in the range that belongs to the type.
    float q;
    float expected;
};

class EqualizerQ : public ::testing::TestWithParam<QCase>
{
};

// Halfway gives the geometric mean of the ends, not the average. For the cuts that is the root of
// 0.0316 × 31.62, which is 1, where an average would give about 15.8. For the shelves, the root of
// 0.3536 × 1.4142 is 0.7071. A peak with 0.025 at 0 and 1 at 0.5 implies 40 at the top, the value
// the notch row checks.
TEST_P(EqualizerQ, SpansItsTypesRangeGeometrically)
{
    const QCase c = GetParam();
    EXPECT_FLOAT_EQ(qFromNorm(c.type, c.q), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Types, EqualizerQ,
                         ::testing::Values(QCase{S::highCut, 0.5f, 1.0f}, QCase{S::lowCut, 0.0f, 0.031622775f},
                                           QCase{S::lowCut, 1.0f, 31.622776f}, QCase{S::peak, 0.5f, 1.0f},
                                           QCase{S::notch, 1.0f, 40.0f}, QCase{S::peak, 0.0f, 0.025f},
                                           QCase{S::lowShelf, 0.5f, 0.70710677f},
                                           QCase{S::highShelf, 1.0f, 1.4142135f},
                                           QCase{S::highShelf, 0.0f, 0.35355338f}));

// Out of the table a roll-off designs a second order; the cutoff range holds whatever the
// offset does.
TEST(EqualizerSections, OutOfRangeValues)
{
    for (int32_t rollOff : {-1, 8, 1000})
        EXPECT_EQ(sectionOrder(rollOff), 2) << rollOff;
    // A type number beyond the known ones designs a low pass instead of failing.
    EXPECT_EQ(sectionKind(6), kLowPass);
    EXPECT_EQ(effectiveCutoff(15000.0f, frequencyFactor(120.0f)), 20480.0f);
    EXPECT_EQ(effectiveCutoff(20480.0f, frequencyFactor(-120.0f)), 20.0f);
    // Comparisons with NaN are false, so a limit written with the operands the other way round
    // could let it through into the filter design. It has to come out as the lower end.
    EXPECT_EQ(effectiveCutoff(std::nanf(""), 1.0f), 20.0f);
}

} // namespace
} // namespace corvid::equalizer
