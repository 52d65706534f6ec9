// Every installed product's processing through the process front end allocates nothing: host
// blocks of every size, with parameter changes queued, after a few warm-up blocks. A product
// joins the table with one row.
#include "tests/products/ProductTestRig.h"
#include "products/chorus/ChorusModels.h"
#include "products/chorus/ChorusProduct.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorProduct.h"
#include "products/distortion/DistortionModels.h"
#include "products/distortion/DistortionProduct.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/dynamics/DynamicsProduct.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"
#include "products/gate/GateModels.h"
#include "products/gate/GateProduct.h"
#include "products/haas/HaasModels.h"
#include "products/haas/HaasProduct.h"
#include "products/filter/FilterModels.h"
#include "products/filter/FilterProduct.h"
#include "products/limiter/LimiterModels.h"
#include "products/frequencyshifter/FrequencyShifterModels.h"
#include "products/frequencyshifter/FrequencyShifterProduct.h"
#include "products/phaser/PhaserModels.h"
#include "products/phaser/PhaserProduct.h"
#include "products/reverb/ReverbModels.h"
#include "products/reverb/ReverbProduct.h"
#include "products/dualdelay/DualDelayModels.h"
#include "products/dualdelay/DualDelayProduct.h"
#include "products/resonator/ResonatorModels.h"
#include "products/resonator/ResonatorProduct.h"
#include "products/reverser/ReverserModels.h"
#include "products/reverser/ReverserProduct.h"
#include "products/trancegate/TranceGateModels.h"
#include "products/trancegate/TranceGateProduct.h"
#include "products/graphiceq/GraphicEqModels.h"
#include "products/graphiceq/GraphicEqProduct.h"
#include "products/quickeq/QuickEqModels.h"
#include "products/quickeq/QuickEqProduct.h"
#include "products/combfilter/CombFilterModels.h"
#include "products/combfilter/CombFilterProduct.h"
#include "products/pitchshift/PitchShiftModels.h"
#include "products/pitchshift/PitchShiftProduct.h"
#include "products/tapestop/TapeStopModels.h"
#include "products/tapestop/TapeStopProduct.h"
#include "products/flanger/FlangerModels.h"
#include "products/flanger/FlangerProduct.h"
#include "products/ringmod/RingModModels.h"
#include "products/ringmod/RingModProduct.h"
#include "products/delay/DelayModels.h"
#include "products/delay/DelayProduct.h"
#include "products/limiter/LimiterProduct.h"
#include "products/stereo/StereoModels.h"
#include "products/unison/UnisonModels.h"
#include "products/unison/UnisonProduct.h"
#include "products/stereo/StereoProduct.h"
#include "products/transientshaper/TransientShaperModels.h"
#include "products/transientshaper/TransientShaperProduct.h"
#include "products/bitcrush/BitcrushModels.h"
#include "products/bitcrush/BitcrushProduct.h"
#include "products/ladder/LadderModels.h"
#include "products/ladder/LadderProduct.h"
#include "products/ravelon/RavelonModels.h"
#include "products/ravelon/RavelonProduct.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxProduct.h"
#include "products/phasedistortion/PhaseDistortionModels.h"
#include "products/phasedistortion/PhaseDistortionProduct.h"
#include "products/vocalfilter/VocalFilterModels.h"
#include "products/vocalfilter/VocalFilterProduct.h"
#include "products/equalizer/EqualizerModels.h"
#include "products/equalizer/EqualizerProduct.h"
#include "products/quenta/QuentaConstants.h"
#include "products/quenta/QuentaProduct.h"
#include "tests/products/QuentaStandIn.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace corvid::test::processingallocations {
namespace {

struct AllocationCase
{
    const char* name;
    PluginInstance (*create)(HostContext);
    PluginDescriptor (*describe)(HostContext);
    std::vector<std::pair<int32_t, ParameterRawData>> changes;
    int32_t latency; // at 44.1 kHz once the changes applied

    friend std::ostream& operator<<(std::ostream& out, const AllocationCase& c) { return out << c.name; }
};

const AllocationCase cases[] = {
    {"Compressor", compressor::createPluginInstance, compressor::makePluginDescriptor,
     {{compressor::CompressorIndex::threshold, toRawData(0.1f)},
      {compressor::CompressorIndex::mode, toRawData(int32_t{compressor::CompressorConstants::rms})}},
     0},
    {"Gain", gain::createPluginInstance, gain::makePluginDescriptor, {{gain::GainIndex::gain, toRawData(0.5f)}}, 0},
    {"Limiter", limiter::createPluginInstance, limiter::makePluginDescriptor,
     {{limiter::LimiterIndex::threshold, toRawData(0.2f)}}, 87},
    {"Gate", gate::createPluginInstance, gate::makePluginDescriptor,
     {{gate::GateIndex::threshold, toRawData(0.1f)}, {gate::GateIndex::lookAhead, toRawData(int32_t{0})}}, 0},
    {"TransientShaper", transientshaper::createPluginInstance, transientshaper::makePluginDescriptor,
     {{transientshaper::TransientShaperIndex::clip, toRawData(int32_t{1})},
      {transientshaper::TransientShaperIndex::speed, toRawData(3.0f)}},
     0},
    {"Dynamics", dynamics::createPluginInstance, dynamics::makePluginDescriptor,
     {{dynamics::DynamicsIndex::highRatio, toRawData(0.1f)}, {dynamics::DynamicsIndex::knee, toRawData(12.0f)}}, 128},
    {"Stereo", stereo::createPluginInstance, stereo::makePluginDescriptor,
     {{stereo::StereoIndex::width, toRawData(2.0f)}, {stereo::StereoIndex::pan, toRawData(0.3f)}}, 0},
    {"Haas", haas::createPluginInstance, haas::makePluginDescriptor,
     {{haas::HaasIndex::delay, toRawData(0.03f)},
      {haas::HaasIndex::channel, toRawData(int32_t{haas::HaasConstants::left})}},
     0},
    {"VocalFilter", vocalfilter::createPluginInstance, vocalfilter::makePluginDescriptor,
     {{vocalfilter::VocalFilterIndex::x, toRawData(800.0f)},
      {vocalfilter::VocalFilterIndex::q, toRawData(12.0f)},
      {vocalfilter::VocalFilterIndex::lows, toRawData(int32_t{0})}},
     0},
    // A structure change starts the crossfade to the second bank.
    {"Filter", filter::createPluginInstance, filter::makePluginDescriptor,
     {{filter::FilterIndex::type, toRawData(int32_t{filter::FilterConstants::notch})},
      {filter::FilterIndex::slope, toRawData(int32_t{6})},
      {filter::FilterIndex::cutoff, toRawData(5000.0f)}},
     0},
    {"Ladder", ladder::createPluginInstance, ladder::makePluginDescriptor,
     {{ladder::LadderIndex::cutoff, toRawData(3000.0f)},
      {ladder::LadderIndex::topology, toRawData(int32_t{ladder::LadderConstants::Diode})},
      {ladder::LadderIndex::saturate, toRawData(int32_t{1})}},
     0},
    // Not installed yet; its processing is complete.
    {"Torvax", torvax::createPluginInstance, torvax::makePluginDescriptor,
     {{torvax::TorvaxIndex::drive, toRawData(1.0f)},
      {torvax::TorvaxIndex::color, toRawData(800.0f)},
      {torvax::TorvaxIndex::width, toRawData(-0.5f)}},
     38},
    // The antiderivative types, the Quantize switch and a ramped bias.
    {"Distortion", distortion::createPluginInstance, distortion::makePluginDescriptor,
     {{distortion::DistortionIndex::type, toRawData(int32_t{distortion::DistortionConstants::Quantize})},
      {distortion::DistortionIndex::drive, toRawData(6.0f)},
      {distortion::DistortionIndex::bias, toRawData(0.3f)},
      {distortion::DistortionIndex::dynamics, toRawData(0.5f)}},
     3},
    {"PhaseDistortion", phasedistortion::createPluginInstance, phasedistortion::makePluginDescriptor,
     {{phasedistortion::PhaseDistortionIndex::drive, toRawData(0.8f)},
      {phasedistortion::PhaseDistortionIndex::normalize, toRawData(1.0f)},
      {phasedistortion::PhaseDistortionIndex::tone, toRawData(5000.0f)},
      {phasedistortion::PhaseDistortionIndex::spread, toRawData(0.2f)}},
     0},
    // Hold, quantiser with dither and a gliding converter edge.
    {"Bitcrush", bitcrush::createPluginInstance, bitcrush::makePluginDescriptor,
     {{bitcrush::BitcrushIndex::rate, toRawData(4000.0f)},
      {bitcrush::BitcrushIndex::bits, toRawData(6.0f)},
      {bitcrush::BitcrushIndex::dither, toRawData(1.0f)},
      {bitcrush::BitcrushIndex::adcQuality, toRawData(0.2f)},
      {bitcrush::BitcrushIndex::mix, toRawData(0.7f)}},
     3},
    // The voices switch and the delay starts a glide.
    {"Chorus", chorus::createPluginInstance, chorus::makePluginDescriptor,
     {{chorus::ChorusIndex::taps, toRawData(int32_t{1})},
      {chorus::ChorusIndex::delay, toRawData(0.05f)},
      {chorus::ChorusIndex::spread, toRawData(0.3f)}},
     0},
    // Sections join the cascade while the sweep moves.
    {"Phaser", phaser::createPluginInstance, phaser::makePluginDescriptor,
     {{phaser::PhaserIndex::order, toRawData(int32_t{7})},
      {phaser::PhaserIndex::cutoff, toRawData(4000.0f)},
      {phaser::PhaserIndex::rate, toRawData(6.0f)}},
     0},
    // Voices join and fade while the motion pattern and the rate change.
    {"Ensemble", unison::createPluginInstance, unison::makePluginDescriptor,
     {{unison::UnisonIndex::voices, toRawData(int32_t{16})},
      {unison::UnisonIndex::motion, toRawData(int32_t{2})},
      {unison::UnisonIndex::detune, toRawData(0.9f)}},
     722},
    // The lines empty as Scroll switches on, while feedback and the sweep ramp.
    {"Flanger", flanger::createPluginInstance, flanger::makePluginDescriptor,
     {{flanger::FlangerIndex::scroll, toRawData(int32_t{1})},
      {flanger::FlangerIndex::depth, toRawData(0.01f)},
      {flanger::FlangerIndex::feedback, toRawData(0.98f)},
      {flanger::FlangerIndex::motion, toRawData(2.0f)},
      {flanger::FlangerIndex::spread, toRawData(1.0f)}},
     16},
    // The sine glides to a new frequency and spread while the shaper's ramps move.
    {"RingMod", ringmod::createPluginInstance, ringmod::makePluginDescriptor,
     {{ringmod::RingModIndex::frequency, toRawData(3000.0f)},
      {ringmod::RingModIndex::spread, toRawData(0.7f)},
      {ringmod::RingModIndex::bias, toRawData(0.3f)},
      {ringmod::RingModIndex::rectify, toRawData(-0.6f)},
      {ringmod::RingModIndex::mix, toRawData(0.8f)}},
     7},
    // A downward shift designs the high-pass again while the advance glides.
    {"FrequencyShifter", frequencyshifter::createPluginInstance, frequencyshifter::makePluginDescriptor,
     {{frequencyshifter::FrequencyShifterIndex::shift, toRawData(-2500.0f)}},
     0},
    // The time moves to a synchronised one (interpolated reads) with ping-pong and ducking.
    {"Delay", delay::createPluginInstance, delay::makePluginDescriptor,
     {{delay::DelayIndex::syncMode, toRawData(int32_t{1})},
      {delay::DelayIndex::steps, toRawData(int32_t{5})},
      {delay::DelayIndex::pingPong, toRawData(int32_t{1})},
      {delay::DelayIndex::feedback, toRawData(0.8f)},
      {delay::DelayIndex::duck, toRawData(0.5f)},
      {delay::DelayIndex::pan, toRawData(-0.4f)}},
     0},
    // The lines jump to a new room and a new loop gain while the mix and width glide.
    {"Reverb", reverb::createPluginInstance, reverb::makePluginDescriptor,
     {{reverb::ReverbIndex::size, toRawData(1.9f)},
      {reverb::ReverbIndex::decay, toRawData(20.0f)},
      {reverb::ReverbIndex::dampen, toRawData(80.0f)},
      {reverb::ReverbIndex::width, toRawData(0.3f)},
      {reverb::ReverbIndex::mix, toRawData(0.6f)},
      {reverb::ReverbIndex::early, toRawData(0.9f)}},
     0},
    // Both taps crossfade to new delays while the shelf, the rotation and the weights move.
    {"DualDelay", dualdelay::createPluginInstance, dualdelay::makePluginDescriptor,
     {{dualdelay::DualDelayIndex::time, toRawData(0.7f)},
      {dualdelay::DualDelayIndex::ratio, toRawData(1.7f)},
      {dualdelay::DualDelayIndex::decay, toRawData(9.0f)},
      {dualdelay::DualDelayIndex::crosstalk, toRawData(0.8f)},
      {dualdelay::DualDelayIndex::spread, toRawData(0.1f)},
      {dualdelay::DualDelayIndex::tone, toRawData(-0.6f)},
      {dualdelay::DualDelayIndex::mix, toRawData(0.7f)}},
     0},
    // Free sections of 10 ms that switch while the mix and crossfade glide.
    {"Reverser", reverser::createPluginInstance, reverser::makePluginDescriptor,
     {{reverser::ReverserIndex::syncMode, toRawData(int32_t{0})},
      {reverser::ReverserIndex::time, toRawData(0.01f)},
      {reverser::ReverserIndex::mix, toRawData(0.8f)},
      {reverser::ReverserIndex::crossfade, toRawData(0.7f)}},
     0},
    // The gate switches to a shorter pattern at 1/64 steps while its envelope and mix move.
    {"TranceGate", trancegate::createPluginInstance, trancegate::makePluginDescriptor,
     {{trancegate::TranceGateIndex::pattern, toRawData(int32_t{3})},
      {trancegate::TranceGateIndex::length(2), toRawData(int32_t{5})},
      {trancegate::TranceGateIndex::resolution, toRawData(int32_t{trancegate::TranceGateConstants::sixtyFourth})},
      {trancegate::TranceGateIndex::attack, toRawData(0.3f)},
      {trancegate::TranceGateIndex::release, toRawData(0.005f)},
      {trancegate::TranceGateIndex::mix, toRawData(0.6f)}},
      0},
    // A low odd-harmonic ring whose pitch glides while the blend and mix ramp.
    {"Resonator", resonator::createPluginInstance, resonator::makePluginDescriptor,
     {{resonator::ResonatorIndex::pitch, toRawData(30.5f)},
      {resonator::ResonatorIndex::timbre, toRawData(int32_t{1})},
      {resonator::ResonatorIndex::decay, toRawData(0.4f)},
      {resonator::ResonatorIndex::intensity, toRawData(0.7f)},
      {resonator::ResonatorIndex::mix, toRawData(0.6f)}},
      0},
    // Every gain and split moves at once: both shelves glide while the spectrum is fed.
    {"QuickEq", quickeq::createPluginInstance, quickeq::makePluginDescriptor,
     {{quickeq::QuickEqIndex::low, toRawData(12.0f)},
      {quickeq::QuickEqIndex::mid, toRawData(-6.0f)},
      {quickeq::QuickEqIndex::high, toRawData(9.0f)},
      {quickeq::QuickEqIndex::lowSplit, toRawData(90.0f)},
      {quickeq::QuickEqIndex::highSplit, toRawData(6000.0f)}},
     0},
    // Bands of both sets, Mix and Gain move while the mode crossfades: the gains are corrected
    // and the sections designed again on the audio thread.
    {"GraphicEq", graphiceq::createPluginInstance, graphiceq::makePluginDescriptor,
     {{graphiceq::GraphicEqIndex::bandA(4), toRawData(12.0f)},
      {graphiceq::GraphicEqIndex::bandB(20), toRawData(-9.0f)},
      {graphiceq::GraphicEqIndex::mix, toRawData(0.7f)},
      {graphiceq::GraphicEqIndex::gain, toRawData(-4.0f)},
      {graphiceq::GraphicEqIndex::eqMode, toRawData(int32_t{0})},
      {graphiceq::GraphicEqIndex::measuring, toRawData(int32_t{1})}},
     0},
    // The comb glides to a new length (weights every frame) while the signs flip and the mix ramps.
    {"CombFilter", combfilter::createPluginInstance, combfilter::makePluginDescriptor,
     {{combfilter::CombFilterIndex::cutoff, toRawData(97.0f)},
      {combfilter::CombFilterIndex::mix, toRawData(0.6f)},
      {combfilter::CombFilterIndex::polarity, toRawData(int32_t{1})},
      {combfilter::CombFilterIndex::stereo, toRawData(int32_t{1})}},
     6},
    // A new section count crossfades over the sub-block while Frequency and Pinch redesign them.
    {"Ravelon", ravelon::createPluginInstance, ravelon::makePluginDescriptor,
     {{ravelon::RavelonIndex::amount, toRawData(int32_t{29})},
      {ravelon::RavelonIndex::frequency, toRawData(1500.0f)},
      {ravelon::RavelonIndex::pinch, toRawData(9.0f)}},
     0},
    // The correlated engine an octave down with the most compensation, jitter and half a mix.
    {"PitchShift", pitchshift::createPluginInstance, pitchshift::makePluginDescriptor,
     {{pitchshift::PitchShiftIndex::pitch, toRawData(-12.0f)},
      {pitchshift::PitchShiftIndex::jitter, toRawData(0.4f)},
      {pitchshift::PitchShiftIndex::grainSize, toRawData(0.15f)},
      {pitchshift::PitchShiftIndex::mix, toRawData(0.5f)},
      {pitchshift::PitchShiftIndex::algorithm, toRawData(int32_t{pitchshift::PitchShiftConstants::correlated})},
      {pitchshift::PitchShiftIndex::latency, toRawData(int32_t{pitchshift::PitchShiftConstants::high})}},
     1764},
    // Four sections join (a bank switch and its fade) at twice the rate while the cutoffs, Mix
    // and Offset glide into Left/Right.
    {"Equalizer", equalizer::createPluginInstance, equalizer::makePluginDescriptor,
     {{equalizer::EqualizerIndex::oversample, toRawData(int32_t{equalizer::EqualizerConstants::x2})},
      {equalizer::EqualizerIndex::eqMode, toRawData(int32_t{equalizer::EqualizerConstants::leftRight})},
      {equalizer::EqualizerIndex::section(0, equalizer::EqualizerIndex::active), toRawData(int32_t{1})},
      {equalizer::EqualizerIndex::section(0, equalizer::EqualizerIndex::rollOff), toRawData(int32_t{6})},
      {equalizer::EqualizerIndex::section(0, equalizer::EqualizerIndex::cutoff), toRawData(80.0f)},
      {equalizer::EqualizerIndex::section(9, equalizer::EqualizerIndex::active), toRawData(int32_t{1})},
      {equalizer::EqualizerIndex::section(9, equalizer::EqualizerIndex::type), toRawData(int32_t{4})},
      {equalizer::EqualizerIndex::section(9, equalizer::EqualizerIndex::sectionGain), toRawData(9.0f)},
      {equalizer::EqualizerIndex::section(17, equalizer::EqualizerIndex::active), toRawData(int32_t{1})},
      {equalizer::EqualizerIndex::section(17, equalizer::EqualizerIndex::type), toRawData(int32_t{5})},
      {equalizer::EqualizerIndex::section(17, equalizer::EqualizerIndex::stereo), toRawData(int32_t{2})},
      {equalizer::EqualizerIndex::section(31, equalizer::EqualizerIndex::active), toRawData(int32_t{1})},
      {equalizer::EqualizerIndex::section(31, equalizer::EqualizerIndex::type), toRawData(int32_t{2})},
      {equalizer::EqualizerIndex::mix, toRawData(0.7f)},
      {equalizer::EqualizerIndex::offset, toRawData(-5.0f)},
      {equalizer::EqualizerIndex::gain, toRawData(4.0f)}},
     15},
    // The motor switched off mid-play with new times and curve: the stop head runs and slows.
    {"TapeStop", tapestop::createPluginInstance, tapestop::makePluginDescriptor,
     {{tapestop::TapeStopIndex::play, toRawData(int32_t{0})},
      {tapestop::TapeStopIndex::stopTime, toRawData(0.5f)},
      {tapestop::TapeStopIndex::startTime, toRawData(0.05f)},
      {tapestop::TapeStopIndex::curve, toRawData(2.5f)}},
     6},
    // Lanes 1 and 2 joined, lane 2 muted, lane 3 quieter and macro 1 moved; no module yet, so no latency.
    {"SmallHost", test::createQuentaStandIn, quenta::makePluginDescriptor,
     {{quenta::switchIndex(0), toRawData(int32_t{1})},
      {quenta::laneIndex(1, quenta::LaneParameter::mute), toRawData(int32_t{1})},
      {quenta::laneIndex(2, quenta::LaneParameter::gain), toRawData(0.5f)},
      {quenta::QuentaIndex::firstMacro, toRawData(0.3f)}},
     0},
};

class ProcessingAllocations : public ::testing::TestWithParam<AllocationCase>
{
};

TEST_P(ProcessingAllocations, NoneThroughTheFrontEndAndEveryChangeApplied)
{
    const AllocationCase& c = GetParam();
    PluginInstance instance = c.create(HostContext{1, 1, 0});
    EXPECT_EQ(allocationsThroughFrontEnd(instance, c.describe(HostContext{}), c.changes), 0u);
    for (auto [index, raw] : c.changes) {
        const DspParameterState* state = instance.dspModel->parameters.at(static_cast<size_t>(index));
        ASSERT_TRUE(state && state->mapper) << index;
        // Processing may keep the value as its mapper rounds it.
        EXPECT_NEAR(state->mapper->rawToNormalised(state->raw), state->mapper->rawToNormalised(raw), 1e-6f) << index;
    }
    EXPECT_EQ(instance.dsps[0]->getLatency(), c.latency);
}

INSTANTIATE_TEST_SUITE_P(Installed, ProcessingAllocations, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<AllocationCase>& info) { return info.param.name; });

} // namespace
} // namespace corvid::test::processingallocations
