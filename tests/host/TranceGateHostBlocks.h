#pragma once

// One VST3 block of the trance gate with a step of the harness transport in its process
// context, as a host that plays a song hands it over.

#include "host/LoadedEffects.h"
#include "support/ScriptedTransport.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <gtest/gtest.h>

namespace corvid::test {

inline void processAt(LoadedVst3Effect& p, int frames, const TransportStep& step, double rate,
                      Steinberg::Vst::IParameterChanges* changes = nullptr)
{
    using namespace Steinberg::Vst;
    float* inPointers[2] = {p.channel(0), p.channel(1)};
    float* outPointers[2] = {p.outLeft(), p.outRight()};
    AudioBusBuffers in;
    in.numChannels = 2;
    in.channelBuffers32 = inPointers;
    AudioBusBuffers out;
    out.numChannels = 2;
    out.channelBuffers32 = outPointers;
    ProcessContext context{};
    context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
    context.tempo = step.beatsPerMinute;
    context.projectTimeMusic = step.quarterNotes;
    context.projectTimeSamples = samplePositionOf(step, rate);
    context.sampleRate = rate;
    ProcessData d;
    d.processMode = kRealtime;
    d.symbolicSampleSize = kSample32;
    d.numSamples = frames;
    d.numInputs = 1;
    d.numOutputs = 1;
    d.inputs = &in;
    d.outputs = &out;
    d.inputParameterChanges = changes;
    d.processContext = &context;
    ASSERT_EQ(p.processor->process(d), Steinberg::kResultOk);
}

} // namespace corvid::test
