// The AAX algorithm: the private data the host keeps in each instance's context, the process
// callback that turns one context into a block for the process front end, and the latency
// reports.
#include "engine/formats/aax/AAXParameters.h"
#include "engine/formats/aax/AaxAlgorithmContext.h"

#include "engine/core/process/Dsp.h"
#include "engine/core/process/DspProcessHandler.h"
#include "engine/core/process/MidiMessages.h"
#include "engine/platform/ExceptionReporting.h"

#include <algorithm>
#include <cstring>

namespace corvid {

using namespace aax;

namespace {

// Stereo pairs in the channel arrays: bus k takes entries 2k and 2k + 1, and bus 0 is the main
// one.
constexpr int kBuses = 8;
constexpr double kTicksPerQuarterNote = 960000.0;

// The size must match exactly, so a block laid out for another type is refused, not partly
// written.
template <typename T>
AAX_Result writeField(void* data, uint32_t size, T value)
{
    if (!data || size != sizeof(T))
        return AAX_ERROR_INVALID_ARGUMENT;
    std::memcpy(data, &value, sizeof(T));
    return AAX_SUCCESS;
}

// Covers both a missing block and a block that still holds null, as before EffectInit.
template <typename T>
T* heldPointer(T* const* block) noexcept
{
    return block ? *block : nullptr;
}

void takeMidi(const AAXAlgorithmContext& context, DspProcessHandler& handler)
{
    // A product without MIDI input has a zeroed placeholder where the node would be.
    if (!context.midiInput || *static_cast<void* const*>(context.midiInput) == nullptr)
        return;
    // A real node begins with its virtual table pointer, which is not null, so the test above
    // tells it from the placeholder before a virtual call is made.
    auto* node = static_cast<AAX_IMIDINode*>(context.midiInput);
    const AAX_CMidiStream* stream = node->GetNodeBuffer();
    if (!stream || !stream->mBuffer)
        return;
    for (uint32_t i = 0; i < stream->mBufferSize; ++i) {
        const AAX_CMidiPacket& packet = stream->mBuffer[i];
        // The first three bytes of each packet are decoded, and its timestamp goes along as the
        // event's position. Messages that decode to type -1 are dropped.
        const ProcessEvent event = decodeMidiMessage(packet.mData[0], packet.mData[1], packet.mData[2],
                                                     static_cast<int32_t>(packet.mTimestamp));
        if (event.type != -1)
            handler.addEvent(event);
    }
}

// Each value is read on its own and stays 0 when the host cannot give it. For example, 480000
// ticks are 0.5 quarter notes, 96000 samples at 48000 Hz are 2 seconds, and a tempo of 120 is 2
// beats per second.
Transport readTransport(const AAXAlgorithmContext& context, float sampleRate)
{
    Transport transport{0.0, 0.0, 0.0};
    const AAX_ITransport* host = context.transport ? context.transport->GetTransport() : nullptr;
    if (!host)
        return transport;
    int64_t ticks = 0;
    if (host->GetCurrentTickPosition(&ticks) == AAX_SUCCESS)
        transport.quarterNotes = static_cast<double>(ticks) * (1.0 / kTicksPerQuarterNote);
    int64_t samples = 0;
    if (host->GetCurrentNativeSampleLocation(&samples) == AAX_SUCCESS && sampleRate > 0.0f)
        transport.seconds = static_cast<double>(samples) / static_cast<double>(sampleRate);
    double tempo = 0.0;
    if (host->GetCurrentTempo(&tempo) == AAX_SUCCESS)
        transport.beatsPerSecond = tempo * (1.0 / 60.0);
    return transport;
}

// Sorts the host's flat channel lists into fixed stereo buses and runs the process front end on
// them. Entries without a host channel stay null.
void processInstance(const AAXAlgorithmContext& context)
{
    // Nothing runs before the effect is initialised and the host has set its private data.
    const PluginDescriptor* descriptor = heldPointer(context.descriptor);
    PluginInstance* instance = heldPointer(context.instance);
    ModelSynchronizer* synchronizer = heldPointer(context.synchronizer);
    DspProcessHandler* handler = heldPointer(context.processHandler);
    if (!descriptor || !instance || !synchronizer || !handler)
        return;

    const int32_t frames = context.bufferLength ? *context.bufferLength : 0;
    const float sampleRate = context.sampleRate ? *context.sampleRate : 0.0f;
    // Comes before process, so the handler already holds this block's events when it renders.
    takeMidi(context, *handler);

    float* inputs[2 * kBuses] = {};
    float* outputs[2 * kBuses] = {};
    float* const* hostInputs = context.audioInputs;
    if (hostInputs && hostInputs[0]) {
        inputs[0] = hostInputs[0];
        if (context.inputStemFormat && *context.inputStemFormat == AAX_eStemFormat_Stereo)
            inputs[1] = hostInputs[1];
        if (descriptor->sidechainChannels >= 2) {
            // Two side-chain channels make one bus. The limits keep k - 1 inside the context's
            // array and 2k inside inputs: 20 channels would ask for 10 buses and get 7.
            const int count = std::min({descriptor->sidechainChannels / 2, aaxField::maxSidechainInputs, kBuses - 1});
            for (int k = 1; k <= count; ++k) {
                const int32_t* channel = context.sidechainOrPlaceholder[k - 1];
                // A side chain arrives as one channel, so it fills the first entry of its pair and
                // the second stays null. With k = 1 and a channel index of 2, hostInputs[2] goes
                // to inputs[2].
                if (channel && *channel >= 0)
                    inputs[2 * k] = hostInputs[*channel];
            }
        }
    }
    if (float* const* hostOutputs = context.audioOutputs) {
        // Bus 0 is the main output, which leaves at most 7 auxiliary buses.
        const int aux = std::min(descriptor->auxOutputChannels / 2, kBuses - 1);
        outputs[0] = hostOutputs[0];
        if (context.outputStemFormat && *context.outputStemFormat == AAX_eStemFormat_Stereo) {
            outputs[1] = hostOutputs[1];
            for (int k = 1; k <= aux; ++k) {
                // With a stereo main output the host's channels are already in pairs, so the
                // indexes match.
                outputs[2 * k] = hostOutputs[2 * k];
                outputs[2 * k + 1] = hostOutputs[2 * k + 1];
            }
        } else {
            // Otherwise each auxiliary bus has a single host channel, packed without gaps: bus 2
            // reads hostOutputs[2] but belongs at outputs[4].
            for (int k = 1; k <= aux; ++k)
                outputs[2 * k] = hostOutputs[k];
        }
    }

    const Transport transport = readTransport(context, sampleRate);
    handler->process(*descriptor, *instance, *synchronizer, transport, inputs, outputs, frames, sampleRate, false,
                     nullptr);
}

} // namespace

void aaxProcessCallback(void* const instancesBegin[], const void* instancesEnd)
{
    if (!instancesBegin || !instancesEnd)
        return;
    // The end pointer lies one past the last slot, so an empty range runs no instance.
    for (void* const* slot = instancesBegin; slot < static_cast<void* const*>(instancesEnd); ++slot) {
        const auto* context = static_cast<const AAXAlgorithmContext*>(*slot);
        if (!context)
            continue;
        // A failing instance must not take the host's processing thread, or the other
        // instances of this call, with it.
        runGuarded([&] { processInstance(*context); });
    }
}

// Fills one private block of the algorithm context with an address, not a copy, so the algorithm
// works on this object's own members. Before EffectInit the synchronizer and handler are written
// as null, and processInstance then skips the instance.
AAX_Result AAXParameters::ResetFieldData(AAX_CFieldIndex field, void* data, uint32_t size) const
{
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&]() -> AAX_Result {
        switch (field) {
        case aaxField::descriptor:
            return writeField<const PluginDescriptor*>(data, size, &descriptor);
        case aaxField::instance:
            // The interface makes this method const, but the algorithm needs an instance it can
            // change.
            return writeField<PluginInstance*>(data, size, const_cast<PluginInstance*>(&instance));
        case aaxField::synchronizer:
            return writeField<ModelSynchronizer*>(data, size, synchronizer.get());
        case aaxField::processHandler:
            return writeField<DspProcessHandler*>(data, size, processHandler.get());
        case aaxField::inputStemFormat:
        case aaxField::outputStemFormat: {
            if (!data || size != sizeof(int32_t))
                return AAX_ERROR_INVALID_ARGUMENT;
            AAX_IACFController* host = Controller();
            if (!host) {
                // The field gets a defined value even though the call fails.
                std::memset(data, 0, size);
                return AAX_ERROR_NOT_INITIALIZED;
            }
            auto* format = static_cast<int32_t*>(data);
            return field == aaxField::inputStemFormat ? host->GetInputStemFormat(format)
                                                      : host->GetOutputStemFormat(format);
        }
        default:
            return AAXParametersModule::ResetFieldData(field, data, size);
        }
    });
}

// Polls the latency, since the processor can change it after EffectInit, and tells the host only
// when it differs from the last report.
AAX_Result AAXParameters::TimerWakeup()
{
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&] {
        AAX_IACFController* host = Controller();
        if (host && !instance.dsps.empty() && instance.dsps.front()) {
            const int32_t latency = instance.dsps.front()->getLatency();
            if (latency != reportedLatency) {
                // Stored whatever the host answers, so the same value is not sent again at the
                // next wakeup.
                reportedLatency = latency;
                host->SetSignalLatency(latency);
            }
        }
        return AAX_SUCCESS;
    });
}

} // namespace corvid
