#pragma once

#include "engine/core/ParameterMapper.h"
#include "engine/core/ProcessContext.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/GlobalsDspModel.h"

#include <array>
#include <memory>

namespace corvid::test {

// A small product model: four own parameters (0 and 1 modulated, 2 not, 3 normalised
// only), a null entry at 4, then the defaults and the 406 globals, wired the way a
// product's registration wires them.
class DspTestModel : public DspModel
{
public:
    static constexpr int ownCount = 5;
    static constexpr int defaultsFirst = ownCount;
    static constexpr int globalsFirst = defaultsFirst + DefaultsDspModel::parameterCount;

    DspTestModel()
    {
        for (int i = 0; i < 4; ++i) {
            own[i].mapper = &mapper;
            own[i].index = i;
            own[i].delay = &lag;
            parameters.push_back(&own[i]);
        }
        own[0].modulated = true;
        own[1].modulated = true;
        own[3].normalisedOnly = true;
        own[3].ramped = true;
        parameters.push_back(nullptr);
        for (int i = 0; i < DefaultsDspModel::parameterCount; ++i)
            addState(*defaults.getState(i));
        for (int i = 0; i < GlobalsDspModel::parameterCount; ++i) {
            DspParameterState& s = *globals.getState(i);
            addState(s);
            if (i >= 6 && (i - 6) % 4 < 2)
                s.affectsRouting = true; // slot source and target
        }
        for (auto* s : parameters)
            if (s)
                setParameterValue(s->index, s->raw);
        routingChanged = true;
    }

    GlobalsDspModel& getGlobals() override { return globals; }
    DefaultsDspModel& getDefaults() override { return defaults; }

    // Assigns source → target to slot k with the given amount and multiplier, as the
    // synchroniser would deliver it.
    void assign(int k, ModulationSourceId source, ModulationTargetId target, float amount = 1.0f,
                float multiplier = 1.0f)
    {
        ModulationSlotDspModel& slot = globals.slots[k];
        setParameterValue(slot.source.index, toRawData(source));
        setParameterValue(slot.target.index, toRawData(target));
        setParameterValue(slot.amount.index, toRawData(amount));
        setParameterValue(slot.multiplier.index, toRawData(multiplier));
    }

    void setOwnValue(int i, float value) { setParameterValue(i, toRawData(value)); }

    LinearMapper<float> mapper{0.0f, 10.0f};
    int32_t lag = 0;
    std::array<DspParameterState, 4> own{};
    DefaultsDspModel defaults;
    GlobalsDspModel globals;

private:
    void addState(DspParameterState& s)
    {
        s.index = static_cast<int32_t>(parameters.size());
        parameters.push_back(&s);
    }
};

inline constexpr uint16_t self = 0xFFFF;
inline constexpr uint16_t outside = 0xFFFE;
inline constexpr uint16_t slotOwner = 0xFFFD;

} // namespace corvid::test
