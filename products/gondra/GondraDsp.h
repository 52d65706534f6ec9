#pragma once

#include "engine/core/dsp/LatencyDelay.h"
#include "engine/core/process/TipletDsp.h"
#include "products/gondra/GondraDspModel.h"
#include "products/modular/BandSplitter.h"
#include "products/modular/ControlPass.h"
#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/LaneProcessor.h"
#include "products/modular/LfoModulationSource.h"
#include "products/modular/MidiSources.h"
#include "products/modular/PitchModulationSource.h"

#include <array>
#include <cstdint>

namespace corvid {
struct PluginInstance;
}

namespace corvid::gondra {

// The multiband host's processor: per sub-block the control pass (proxy macro link, routing
// groups, sources into the histories), then Pre FX, the band split, each band's lane, the
// auxiliary outputs, the mix through Post FX, and the audio-driven halves of the sources.
// Every path is aligned to the largest band latency; the total is reported. Audio thread
// except construction and prepare; nothing is allocated after construction.
class GondraDsp : public TipletDsp<GondraDspModel>
{
public:
    static constexpr int maxBlock = 64;

    // `proxyInstance`: the host proxy's instance when this one runs behind it, else null.
    GondraDsp(GondraDspModel& model, const PluginInstance* proxyInstance, int processor);
    ~GondraDsp() override;

    void noteOn(int note, Transport* transport, float velocity) override;
    void noteOff(int note, Transport* transport, float velocity) override;
    void prepare(float sampleRate) override;
    void setModulationSource(int source, int note, Transport* transport, float value, float unipolar) override;
    bool isSleeping() override { return asleep; }

    void updateParameters(ProcessContext& context) override;
    void process(ProcessContext& context) override;
    void clearState() override;
    bool isInputSilent(ProcessContext&) override { return false; }

    const modular::ControlPass& controlPass() const { return control; }
    const modular::LaneProcessor& lane(int k) const { return lanes[static_cast<size_t>(k)]; }

private:
    struct Stereo
    {
        float left[maxBlock] = {};
        float right[maxBlock] = {};
        StereoBuffer buffer() noexcept { return StereoBuffer(left, right); }
    };

    static modular::ControlLayout layoutOf(GondraDspModel& model, GondraDsp& dsp);
    void updateLatency(bool always) noexcept;
    // The bus the external source reads, null when the host gives none there.
    const StereoBuffer* externalBus(const ProcessContext& context) const noexcept;
    void feedSpectrum(const float* left, const float* right, int frames) noexcept;
    void runSourcesAfterAudio(int frames, bool publish) noexcept;
    void publishMeters() noexcept;

    GondraDspModel& gondra;
    DspModel* proxyModel = nullptr;
    SidechainSelection* proxySelection = nullptr;
    std::array<modular::LfoModulationSource, kLfoCount> lfos;
    std::array<modular::EnvelopeModulationSource, kEnvelopeCount> envelopes;
    modular::PitchModulationSource pitch;
    modular::MidiSourceValues midi;
    std::array<modular::LaneProcessor, kLaneCount> lanes;
    modular::BandSplitter splitter;
    modular::ControlPass control;

    Stereo mainCopy;
    std::array<Stereo, kBandCount> bands;
    std::array<Stereo, kBandCount> bandSources;
    Stereo bypassSum;
    Stereo preCopy;
    float zeros[maxBlock] = {};
    float spectrumScratch[maxBlock] = {};
    std::array<StereoBuffer, kInputSourceCount> sources;
    LatencyDelay preDelays[2];
    LatencyDelay bypassDelays[2];
    LatencyDelay auxDelays[kBandCount][2];
    std::array<modular::LaneCrossfade, kBandCount> fades;

    std::array<bool, kLaneCount> enabledSeen{};
    int32_t revisionSeen = 0;
    float sampleRate = 48000.0f;
    bool asleep = false;
    int spectrumPosition = 0;
};

} // namespace corvid::gondra
