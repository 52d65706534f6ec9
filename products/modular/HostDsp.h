#pragma once

#include "engine/core/process/TipletDsp.h"
#include "products/modular/ControlPass.h"
#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/HostDspModel.h"
#include "products/modular/LaneProcessor.h"
#include "products/modular/LfoModulationSource.h"
#include "products/modular/MidiSources.h"
#include "products/modular/PitchModulationSource.h"

#include <array>
#include <cstdint>
#include <span>

namespace corvid {
struct PluginInstance;
}

namespace corvid::modular {

// What the processors of both modular hosts share: the sources and their control pass
// (proxy macro link, routing groups, sources into the histories), notes, the lanes' set-up,
// MIDI and meters. A host adds its lanes' audio walk and latency. Audio thread except
// construction and prepare; nothing is allocated after construction.
class HostDsp : public TipletDsp<HostDspModel>
{
public:
    static constexpr int maxBlock = 64;

    ~HostDsp() override;

    void noteOn(int note, Transport* transport, float velocity) override;
    void noteOff(int note, Transport* transport, float velocity) override;
    void prepare(float sampleRate) override;
    void setModulationSource(int source, int note, Transport* transport, float value, float unipolar) override;
    bool isSleeping() override { return asleep; }
    bool isInputSilent(ProcessContext&) override { return false; }

    const ControlPass& controlPass() const { return control; }
    const LaneProcessor& lane(int k) const { return laneProcessors[static_cast<size_t>(k)]; }
    const LfoModulationSource& lfo(int k) const { return lfos[static_cast<size_t>(k)]; }
    const EnvelopeModulationSource& envelope(int k) const { return envelopes[static_cast<size_t>(k)]; }
    const PitchModulationSource& pitchSource() const { return pitch; }

protected:
    struct Stereo
    {
        float left[maxBlock] = {};
        float right[maxBlock] = {};
        StereoBuffer buffer() noexcept { return StereoBuffer(left, right); }
    };

    // `proxyInstance`: the host proxy's instance when this one runs behind it, else null;
    // `proxyFirstMacro`: the position of the proxy's first macro.
    HostDsp(HostDspModel& model, const PluginInstance* proxyInstance, int processor, int32_t proxyFirstMacro);

    // From the product's constructor: its lane processors, bound to the model's lanes in
    // order, and the input sources its modules and sources listen to.
    void attach(std::span<LaneProcessor> lanes, std::span<const StereoBuffer> inputs) noexcept;

    // The rate for the sources and lanes; prepare then resets.
    void setSampleRates(float rate) noexcept;
    // The lanes, MIDI, sources and this processor's histories back to their start.
    void clearSharedState() noexcept;

    // The control pass in two halves, around the product's latency update: the pending list
    // changes and the lanes' values, then the macros, sources and other routes, and the
    // lanes' modulated values as the audio pass reads them. Returns the context the pass runs in.
    ProcessContext& beginControlPass(ProcessContext& context) noexcept;
    void finishControlPass(ProcessContext& linked) noexcept;

    // Disabled lanes start clean; enabled ones hear the block's MIDI.
    void wakeLanes(ProcessContext& context) noexcept;
    // The sources that listen to the block.
    void runSourcesAfterAudio(int frames, bool publish) noexcept;
    // The input sources anything reads this block, bit k for input k: every one while any
    // lane holds a hosted module (a module may listen to every input), else those a
    // modulation source's selection names. An input no one reads need not be filled.
    uint32_t heardInputs() noexcept;
    void publishMeters() noexcept;
    // The sub-block was slept through with the main channels left as the silent input: the
    // driver need not look at them again.
    void sleptThrough() noexcept { sleeping = true; }

    HostDspModel& host;
    DspModel* proxyModel = nullptr;
    SidechainSelection* proxySelection = nullptr;
    std::array<LfoModulationSource, kLfoCount> lfos;
    std::array<EnvelopeModulationSource, kEnvelopeCount> envelopes;
    PitchModulationSource pitch;
    MidiSourceValues midi;
    ControlPass control;

    int32_t revisionSeen = 0;
    float sampleRate = 48000.0f;
    bool asleep = false;

private:
    static ControlLayout layoutOf(HostDspModel& model, HostDsp& dsp, int32_t proxyFirstMacro);
    // The lanes' and the sources' records from their states. A record read since the model's
    // last write (valuesWritten as it was then) holds what a read would give; the sources'
    // also need their selections and plots to stand.
    void readLanes() noexcept;
    void readSources() noexcept;
    uint32_t lanesReadAt = 0;
    uint32_t sourcesReadAt = 0;
    bool lanesRead = false;
    bool sourcesRead = false;

    std::span<LaneProcessor> laneProcessors;
    std::span<const StereoBuffer> inputSources;
};

} // namespace corvid::modular
