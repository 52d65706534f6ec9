/*
 * Checks that passing states one after another through a shared DspStateSettler leaves the same
 * bits in them as settling each alone. Two equal models are filled from one table; one goes
 * through the settler, which gets the ordinary work as a callback, the other runs that work
 * directly, and expectSameState compares the pair. Both ways of settling are covered: a value set
 * directly and a ramp brought to its end. The routing flag of the model is checked as well, since
 * it has to rise even when a state's result is reused.
 */
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspStateSettler.h"
#include "engine/core/model/GlobalsDspModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

using namespace corvid;

namespace {

// Twin models: states settled through one settler must end exactly as states each settled
// the ordinary way.
class SettlerModel : public DspModel
{
public:
    // The vector gets its full size here and must not grow later, because parameters holds raw
    // pointers to its elements.
    explicit SettlerModel(size_t count) : states(count)
    {
        for (size_t i = 0; i < count; ++i) {
            states[i].index = static_cast<int32_t>(i);
            parameters.push_back(&states[i]);
        }
        // Starts from false, so a raised flag can only come from states settled afterwards.
        routingChanged = false;
    }
    GlobalsDspModel& getGlobals() override { return globals; }
    DefaultsDspModel& getDefaults() override { return defaults; }

    std::vector<DspParameterState> states;
    GlobalsDspModel globals;
    DefaultsDspModel defaults;
};

// A ramp run to its end, as the synchroniser finishes one.
void rampToEnd(DspParameterState& s, ParameterRawData raw, bool& routingChanged)
{
    const float v = s.mapper->rawToNormalised(raw);
    // A modulated state keeps the plain value in base and the offset one in normalised. With an
    // offset of -0.5 and v at 0.25 the sum is -0.25, so normalised is held at 0 while base stays
    // 0.25.
    if (s.modulated) {
        s.base = v;
        s.normalised = std::clamp(s.modulationOffset + v, 0.0f, 1.0f);
    } else {
        s.normalised = v;
    }
    // A normalisedOnly state keeps its old raw and baseRaw. Otherwise raw follows the clamped sum,
    // and baseRaw, written only under modulation, follows v without the offset.
    if (!s.normalisedOnly) {
        s.mapper->normalisedToRaw(s.normalised, &s.raw);
        if (s.modulated)
            s.mapper->normalisedToRaw(v, &s.baseRaw);
    }
    if (s.affectsRouting)
        routingChanged = true;
}

// The reference result, and also the work handed to the settler as its callback. The value way
// finds the state through s.index, so the index must match the state's place in the model.
void settleOrdinarily(DspModel& model, DspParameterState& s, ParameterRawData raw, DspStateSettler::Way way)
{
    if (way == DspStateSettler::Way::ramp)
        rampToEnd(s, raw, model.routingChanged);
    else
        model.setParameterValue(s.index, raw);
}

void expectSameState(const DspParameterState& a, const DspParameterState& b, size_t i)
{
    EXPECT_EQ(a.raw, b.raw) << "state " << i;
    EXPECT_EQ(a.baseRaw, b.baseRaw) << "state " << i;
    // Compares bits, since a float comparison would take 0.0 and -0.0 as equal and a NaN as
    // different from itself.
    EXPECT_EQ(std::bit_cast<uint32_t>(a.base), std::bit_cast<uint32_t>(b.base)) << "state " << i;
    EXPECT_EQ(std::bit_cast<uint32_t>(a.normalised), std::bit_cast<uint32_t>(b.normalised)) << "state " << i;
}

const ExponentialMapper<float> sharedGainMapper{0.01f, 10.0f, 0.0f};
// The two amount mappers share a type and differ only in range, so a result worked out with one
// does not hold for the other: 1.0 is the top of this range but not of the next.
const LinearMapper<float> sharedAmountMapper{-1.0f, 1.0f};
const LinearMapper<float> otherAmountMapper{-2.0f, 2.0f};

struct StateKind
{
    const RawParameterMapper* mapper;
    bool modulated;
    bool ramped;
    bool normalisedOnly;
    bool affectsRouting;
    float offset;
    // Stale values a state may hold before it is settled: what the way does not write stays.
    float staleBase;
};

// Neighbouring rows often differ in a single field, which catches a settler that overlooks it: the
// first two differ only in offset, the sixth and seventh only in the stale base, the seventh and
// eighth only in normalisedOnly. The last row has no mapper and is settled by value alone.
const StateKind settlerKinds[] = {
    {&sharedGainMapper, true, false, false, false, 0.0f, 0.0f},
    {&sharedGainMapper, true, false, false, false, 0.25f, 0.0f},
    {&sharedAmountMapper, true, true, false, true, 0.0f, 0.0f},
    {&sharedAmountMapper, true, true, false, false, -0.5f, 0.0f},
    {&otherAmountMapper, true, true, false, false, 0.0f, 0.0f},
    {&sharedAmountMapper, false, true, false, false, 0.0f, 0.75f},
    {&sharedAmountMapper, false, true, false, false, 0.0f, 0.5f},
    {&sharedAmountMapper, false, true, true, false, 0.0f, 0.5f},
    {&sharedGainMapper, false, false, false, true, 0.0f, 0.125f},
    {nullptr, false, false, false, true, 0.0f, 0.0f},
};

} // namespace

// Alike states in runs and interleaved with others, with several values and both ways: every
// state ends as if it had been settled alone, and the routing flag rises as it would.
TEST(DspStateSettler, AlikeStatesEndAsIfEachWereSettledAlone)
{
    // 20.0 lies outside both amount ranges, so it also tests how each way treats a value its
    // mapper cannot reach.
    const float values[] = {0.0f, 1.0f, 0.3f, -0.7f, 20.0f};
    for (const auto way : {DspStateSettler::Way::value, DspStateSettler::Way::ramp}) {
        // Three rounds of 10 kinds with 5 values give 150 states. The same kind and value come
        // back 50 entries later, after all the other kinds have passed through the settler.
        std::vector<std::pair<size_t, ParameterRawData>> plan;
        for (int round = 0; round < 3; ++round)
            for (size_t k = 0; k < std::size(settlerKinds); ++k)
                for (const float v : values)
                    plan.emplace_back(k, toRawData(v));
        SettlerModel settled(plan.size()), alone(plan.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            for (SettlerModel* m : {&settled, &alone}) {
                const StateKind& kind = settlerKinds[plan[i].first];
                DspParameterState& s = m->states[i];
                s.mapper = kind.mapper;
                s.modulated = kind.modulated;
                s.ramped = kind.ramped;
                s.normalisedOnly = kind.normalisedOnly;
                s.affectsRouting = kind.affectsRouting;
                s.modulationOffset = kind.offset;
                // For an unmodulated state at the end of a ramp these old values of base and
                // baseRaw must survive. A settler copying base from an alike state would turn 0.75
                // into 0.5, or the reverse.
                s.base = kind.staleBase;
                s.baseRaw = toRawData(kind.staleBase);
                s.normalised = kind.staleBase;
            }
        }
        // One settler serves the whole run, so that results can carry over from one state to the
        // next; each way starts with a new one.
        DspStateSettler settler;
        for (size_t i = 0; i < plan.size(); ++i) {
            const StateKind& kind = settlerKinds[plan[i].first];
            if (way == DspStateSettler::Way::ramp && !kind.mapper)
                continue; // only states with a mapper ramp
            DspParameterState& s = settled.states[i];
            const ParameterRawData raw = plan[i].second;
            // The callback settles the very state that is passed in, so the outcome must be the
            // same whether the settler runs it or reuses an earlier result.
            settler.settle(settled, s, raw, way, [&] { settleOrdinarily(settled, s, raw, way); });
            settleOrdinarily(alone, alone.states[i], raw, way);
        }
        // States skipped in the ramp pass are compared too; they still match because neither model
        // touched them.
        for (size_t i = 0; i < plan.size(); ++i)
            expectSameState(settled.states[i], alone.states[i], i);
        EXPECT_TRUE(settled.routingChanged);
    }
}

TEST(DspStateSettler, AnAlikeStateRaisesTheRoutingFlagOfItsOwnModel)
{
    SettlerModel first(1), second(1);
    for (SettlerModel* m : {&first, &second}) {
        m->states[0].mapper = &sharedAmountMapper;
        m->states[0].modulated = true;
        m->states[0].affectsRouting = true;
    }
    DspStateSettler settler;
    settler.settle(first, first.states[0], toRawData(0.5f), DspStateSettler::Way::value,
                   [&] { first.setParameterValue(0, toRawData(0.5f)); });
    int settled = 0;
    // Same mapper, flags and raw value as the state before, but in another model: the result may
    // be reused, yet the flag must rise on the model passed in here.
    settler.settle(second, second.states[0], toRawData(0.5f), DspStateSettler::Way::value, [&] { ++settled; });
    EXPECT_EQ(settled, 0); // worked out once
    EXPECT_TRUE(second.routingChanged);
    expectSameState(second.states[0], first.states[0], 0);
}

// A ramp's end goes through the mapper both ways; a direct value keeps what it was given.
TEST(DspStateSettler, TheTwoWaysAreNotTakenForEachOther)
{
    SettlerModel settled(2), alone(2);
    for (SettlerModel* m : {&settled, &alone})
        for (DspParameterState& s : m->states) {
            s.mapper = &sharedAmountMapper;
            s.ramped = true;
        }
    // Both states are alike and get the same raw value, so only the way tells them apart. Reusing
    // the first result for the second would give equal raw values and fail the last check.
    const ParameterRawData outside = toRawData(20.0f);
    const DspStateSettler::Way ways[] = {DspStateSettler::Way::value, DspStateSettler::Way::ramp};
    DspStateSettler settler;
    for (size_t i = 0; i < 2; ++i) {
        settler.settle(settled, settled.states[i], outside, ways[i],
                       [&] { settleOrdinarily(settled, settled.states[i], outside, ways[i]); });
        settleOrdinarily(alone, alone.states[i], outside, ways[i]);
        expectSameState(settled.states[i], alone.states[i], i);
    }
    EXPECT_NE(settled.states[0].raw, settled.states[1].raw);
}
