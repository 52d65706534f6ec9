#pragma once

#include "engine/core/dsp/LatencyDelay.h"
#include "products/gondra/GondraDspModel.h"
#include "products/modular/BandSplitter.h"
#include "products/modular/HostDsp.h"
#include "products/modular/LaneProcessor.h"

#include <array>
#include <cstdint>

namespace corvid::gondra {

// The multiband host's processor: per sub-block the control pass (proxy macro link, routing
// groups, sources into the histories), then Pre FX, the band split, each band's lane, the
// auxiliary outputs, the mix through Post FX, and the audio-driven halves of the sources.
// Every path is aligned to the largest band latency; the total is reported. Audio thread
// except construction and prepare; nothing is allocated after construction.
class GondraDsp : public modular::HostDsp
{
public:
    // `proxyInstance`: the host proxy's instance when this one runs behind it, else null.
    GondraDsp(GondraDspModel& model, const PluginInstance* proxyInstance, int processor);
    ~GondraDsp() override;

    void prepare(float sampleRate) override;
    void updateParameters(ProcessContext& context) override;
    void process(ProcessContext& context) override;
    void clearState() override;

private:
    void updateLatency(bool always) noexcept;
    // The bus the external source reads, null when the host gives none there.
    const StereoBuffer* externalBus(const ProcessContext& context) const noexcept;
    void feedSpectrum(const float* left, const float* right, int frames) noexcept;

    GondraDspModel& gondra;
    std::array<modular::LaneProcessor, kLaneCount> lanes;
    modular::BandSplitter splitter;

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
    int spectrumPosition = 0;
};

} // namespace corvid::gondra
