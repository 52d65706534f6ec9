#pragma once

#include "engine/core/process/TipletDsp.h"
#include "products/modular/ControlPass.h"
#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/LaneProcessor.h"
#include "products/modular/LfoModulationSource.h"
#include "products/modular/MidiSources.h"
#include "products/modular/PitchModulationSource.h"
#include "products/quenta/QuentaDspModel.h"

#include <array>
#include <cstdint>

namespace corvid {
struct PluginInstance;
}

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
class QuentaDsp : public TipletDsp<QuentaDspModel>
{
public:
    static constexpr int maxBlock = 64;

    // `proxyInstance`: the host proxy's instance when this one runs behind it, else null.
    QuentaDsp(QuentaDspModel& model, const PluginInstance* proxyInstance, int processor);
    ~QuentaDsp() override;

    void noteOn(int note, Transport* transport, float velocity) override;
    void noteOff(int note, Transport* transport, float velocity) override;
    void prepare(float sampleRate) override;
    void setModulationSource(int source, int note, Transport* transport, float value, float unipolar) override;
    bool isSleeping() override { return silent; }

    void updateParameters(ProcessContext& context) override;
    void process(ProcessContext& context) override;
    void clearState() override;
    bool isInputSilent(ProcessContext&) override { return false; }

    const modular::ControlPass& controlPass() const { return control; }
    const modular::LaneProcessor& lane(int k) const { return lanes[static_cast<size_t>(k)]; }
    const modular::LfoModulationSource& lfo(int k) const { return lfos[static_cast<size_t>(k)]; }
    const modular::EnvelopeModulationSource& envelope(int k) const { return envelopes[static_cast<size_t>(k)]; }
    const modular::PitchModulationSource& pitchSource() const { return pitch; }

private:
    struct Stereo
    {
        float left[maxBlock] = {};
        float right[maxBlock] = {};
        StereoBuffer buffer() noexcept { return StereoBuffer(left, right); }
    };

    static modular::ControlLayout layoutOf(QuentaDspModel& model, QuentaDsp& dsp);
    void updateLatency(bool always) noexcept;
    StereoBuffer keyInput(const ProcessContext& context) const noexcept;
    void runSourcesAfterAudio(int frames, bool publish) noexcept;
    void publishMeters() noexcept;

    QuentaDspModel& quenta;
    DspModel* proxyModel = nullptr;
    SidechainSelection* proxySelection = nullptr;
    std::array<modular::LfoModulationSource, kLfoCount> lfos;
    std::array<modular::EnvelopeModulationSource, kEnvelopeCount> envelopes;
    modular::PitchModulationSource pitch;
    modular::MidiSourceValues midi;
    std::array<modular::LaneProcessor, kLaneCount> lanes;
    modular::ControlPass control;

    Stereo mainCopy;
    Stereo groupInput;
    Stereo work;
    std::array<StereoBuffer, kInputSourceCount> sources;

    std::array<bool, kSwitchCount> switchesSeen{};
    std::array<bool, kLaneCount> enabledSeen{};
    int32_t revisionSeen = 0;
    float sampleRate = 48000.0f;
    bool silent = false;
    bool mainCopyZero = true;
};

} // namespace corvid::quenta
