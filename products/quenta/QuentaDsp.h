#pragma once

#include "products/modular/HostDsp.h"
#include "products/modular/LaneProcessor.h"
#include "products/quenta/QuentaDspModel.h"

#include <array>
#include <cstdint>

namespace corvid::quenta {

// How one block runs through the four lanes: the groups the switches make, each lane's
// mute mode. Worked out from the switches, the lanes' Enabled, Mute and Solo alone.
struct LaneRouting
{
    // Lanes k and k + 1 run in parallel when joined[k].
    static LaneRouting of(const std::array<bool, kSwitchCount>& joined, const std::array<bool, kLaneCount>& enabled,
                          const std::array<bool, kLaneCount>& mute, const std::array<bool, kLaneCount>& solo) noexcept;

    std::array<modular::MuteMode, kLaneCount> modes{};
    bool anySoloed = false;
};

// The small modular host's processor: per sub-block the control pass (proxy macro link,
// routing groups, sources into the histories), then the four lanes in sequence or in parallel
// groups as the routing switches join them, each group aligned to its slowest lane, and the
// audio-driven halves of the sources. While the input is silent and every module asleep the
// lanes only tick. The total latency is reported. Audio thread except construction and
// prepare; nothing is allocated after construction.
class QuentaDsp : public modular::HostDsp
{
public:
    // `proxyInstance`: the host proxy's instance when this one runs behind it, else null.
    QuentaDsp(QuentaDspModel& model, const PluginInstance* proxyInstance, int processor);
    ~QuentaDsp() override;

    void updateParameters(ProcessContext& context) override;
    void process(ProcessContext& context) override;
    void clearState() override;

private:
    // What a block does with a lane: passes it over (disabled), runs it on the main buffer as
    // the only lane of its group, or runs it on a copy of the group's input (taken first,
    // then added to the group's output or replacing it).
    enum class LaneStep : uint8_t
    {
        skip,
        alone,
        firstOfGroup,
        inGroup,
        addedToGroup,
    };

    void makePlan() noexcept;
    void updateLatency(bool always) noexcept;
    StereoBuffer keyInput(const ProcessContext& context) const noexcept;

    QuentaDspModel& quenta;
    std::array<modular::LaneProcessor, kLaneCount> lanes;

    Stereo mainCopy;
    Stereo groupInput;
    Stereo work;
    std::array<StereoBuffer, kInputSourceCount> sources;

    // Switch k at bit k, lane k's Enabled at bit kSwitchCount + k, as the latency last saw them.
    uint32_t shapeSeen = 0;
    // The model's valuesWritten when the switches and Enabled were last looked at.
    uint32_t shapeReadAt = 0;
    bool shapeRead = false;
    // The switches and the lanes' Enabled, Mute and Solo as one word, and the routing made from
    // them: made again only when the word changes (no word has the top bit).
    uint32_t routingSeen = ~0u;
    LaneRouting routing;
    // Each lane's step and the routing, made from the lanes' records and the switches at the
    // model's valuesWritten planWrittenAt: they stand until the model is written again.
    std::array<LaneStep, kLaneCount> plan{};
    uint32_t planWrittenAt = 0;
    bool planMade = false;
    bool mainCopyZero = true;
};

} // namespace corvid::quenta
