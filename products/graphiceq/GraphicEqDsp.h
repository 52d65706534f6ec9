#pragma once

#include "engine/core/dsp/FilterDesign.h"
#include "engine/core/dsp/Followers.h"
#include "engine/core/dsp/StereoMatrix.h"
#include "engine/core/process/TipletDsp.h"
#include "products/graphiceq/GraphicEqDesign.h"
#include "products/graphiceq/GraphicEqModels.h"

#include <array>

namespace corvid::graphiceq {

// Both processing channels of one section as lanes {A, B}.
using LanePair = double __attribute__((vector_size(16)));

struct LaneSection
{
    LanePair b0{1.0, 1.0};
    LanePair b1{};
    LanePair b2{};
    LanePair a1{};
    LanePair a2{};
};

struct LaneState
{
    LanePair x1{};
    LanePair x2{};
    LanePair y1{};
    LanePair y2{};
};

// The graphic equaliser: two cascades of corrected peaking sections, one per processing
// channel (left/right, or mid/side with a 100 ms crossfade between the two), the output gain,
// four meters and the analysis streams of the views. Processor 0 feeds the streams while the
// front end asks for analysis. Audio thread: allocates and locks nothing; `prepare` takes the
// design cache's lock.
class GraphicEqDsp : public TipletDsp<GraphicEqDspModel>
{
public:
    static constexpr int maxFrames = 64;

    GraphicEqDsp(GraphicEqDspModel* model, HostContext context, int index);
    ~GraphicEqDsp() override;

    void prepare(float sampleRate) override;
    void processSilence(ProcessContext& ctx) override;
    void process(ProcessContext& ctx) override;
    void clearState() override;

    int bandCount() const noexcept { return activeBands; }
    const std::array<double, kBands>& correctedA() const noexcept { return correctedGainsA; }
    const std::array<double, kBands>& correctedB() const noexcept { return correctedGainsB; }
    float shownPeak(int channel) const noexcept { return peaks[channel].shown; }
    float meanSquare(int channel) const noexcept { return meanSquares[channel].value; }

private:
    void processPiece(ProcessContext& ctx, int offset, int n) noexcept;
    void updateDesign() noexcept;
    void writeSidechain(const ProcessContext& ctx, int offset, int n, bool midSide) noexcept;
    void publishMeters() noexcept;
    bool analysing(const ProcessContext& ctx) const noexcept;

    float rate = 1.0f;
    float blend = 1.0f; // 0 left/right .. 1 mid/side
    std::array<float, kBands> targetsA{};
    std::array<float, kBands> targetsB{};
    std::array<double, kBands> correctedGainsA{};
    std::array<double, kBands> correctedGainsB{};
    float lastMix = -1.0f;
    bool bandsChanged = true;
    bool rebuild = true;
    std::array<LaneSection, kBands> sections{};
    std::array<LaneState, kBands> states{};
    GraphicEqFilterDesign design;
    int activeBands = 0;
    StereoMatrix blendMatrix;
    float previousGain = 1.0f;
    bool gainJumps = true;
    std::array<HalfLifeFollower, 2> meanSquares{HalfLifeFollower(0.1f, 0.1f, 0.0f), HalfLifeFollower(0.1f, 0.1f, 0.0f)};
    std::array<PeakHoldMeter, 2> peaks{PeakHoldMeter(0.05f, 0.01f), PeakHoldMeter(0.05f, 0.01f)};
};

// The cascade of `count` sections over n frames in place, both lanes at once in double, each
// section's output rounded to float as the next one's input.
void runLaneCascade(const LaneSection* sections, LaneState* states, int count, StereoFrame* frames, int n) noexcept;

} // namespace corvid::graphiceq
