// The unit's audio road: inputs pulled from the host, one pass of the process front end per
// time stamp, the requested output bus handed back, render observers told before and after,
// and MIDI queued for the next pass. Runs on the host's render thread and allocates nothing.

#include "engine/core/process/Dsp.h"
#include "engine/core/process/MidiMessages.h"
#include "engine/formats/au/AuGuard.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/platform/ExceptionReporting.h"

#include <algorithm>
#include <cstring>

namespace corvid {

using namespace au;

// The host calls this through a plain function pointer, so self arrives untyped; guardedCall
// supplies the unit it stands for, and the result of renderBlock goes back as the status.
OSStatus WUJAudioUnit::render(void* self, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                              uint32_t outputBus, uint32_t frames, AudioBufferList* ioData)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) {
        return unit.renderBlock(ioActionFlags, timeStamp, outputBus, frames, ioData);
    });
}

OSStatus WUJAudioUnit::renderBlock(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                                   uint32_t outputBus, uint32_t frames, AudioBufferList* ioData)
{
    // The argument checks stand before the first round of observer calls, so a refused request
    // reaches no observer and leaves the block bookkeeping untouched.
    if (frames > maxFrames)
        return kAudioUnitErr_TooManyFramesToProcess;
    // There is nothing to serve for a bus the unit does not have.
    if (outputBus >= static_cast<uint32_t>(outputBusCount))
        return kAudioUnitErr_InvalidElement;
    if (!timeStamp)
        return kAudioUnitErr_InvalidPropertyValue;

    // The observers share one copy of the host's flags; the host's own word is left alone.
    AudioUnitRenderActionFlags flags = (ioActionFlags ? *ioActionFlags : 0) | kAudioUnitRenderAction_PreRender;
    // Anything an observer writes into the flags is still there in the second round, because both
    // rounds get the same variable. The pre-render bit is taken out in between, so that an
    // observer can tell the rounds apart.
    callRenderNotifications(&flags, timeStamp, outputBus, frames, ioData);
    flags &= ~kAudioUnitRenderAction_PreRender;

    // Further buses of the same block are served from that block's outputs.
    if (timeStamp->mSampleTime != lastSampleTime)
        processBlock(*timeStamp, frames);

    if (ioData) {
        AudioBuffer* buffers = ioData->mBuffers;
        const uint32_t bytes = frames * sizeof(float);
        // A bus has two channels, so a host list with more buffers gets the first two filled and
        // the rest left as they came.
        for (uint32_t j = 0; j < std::min<uint32_t>(ioData->mNumberBuffers, 2); ++j) {
            AudioBuffer& buffer = buffers[j];
            float* source = outputChannel(static_cast<int32_t>(outputBus), static_cast<int32_t>(j));
            // The host's size is read as capacity: 512 frames need 2048 bytes, and a null pointer
            // or a smaller buffer takes the other branch, which lends the unit's own channel
            // instead of copying.
            if (buffer.mData && buffer.mDataByteSize >= bytes) {
                if (bytes > 0)
                    std::memcpy(buffer.mData, source, bytes);
            } else {
                // The host reads the samples where they are until the next render call.
                buffer.mNumberChannels = 1;
                buffer.mDataByteSize = bytes;
                buffer.mData = source;
            }
        }
    }

    flags |= kAudioUnitRenderAction_PostRender;
    callRenderNotifications(&flags, timeStamp, outputBus, frames, ioData);
    flags &= ~kAudioUnitRenderAction_PostRender;

    // Latency is compared after the pass, since processing may have changed it. The new value is
    // stored before the listeners are told, so an unchanged latency sends nothing on later calls.
    const int32_t latency = instance.dsps.front()->getLatency();
    if (latency != reportedLatency) {
        reportedLatency = latency;
        notifyPropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    }
    return 0;
}

void WUJAudioUnit::callRenderNotifications(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                           uint32_t outputBus, uint32_t frames, AudioBufferList* ioData)
{
    // The count is read again after each call: an observer may remove entries.
    for (int32_t i = 0; i < renderNotificationCount; ++i) {
        // The entry is copied out, so changes an observer makes to the table during its call do
        // not reach the entry in use.
        const RenderNotification entry = renderNotifications[static_cast<size_t>(i)];
        if (entry.proc)
            entry.proc(entry.userData, flags, timeStamp, outputBus, frames, ioData);
    }
}

void WUJAudioUnit::processBlock(const AudioTimeStamp& timeStamp, uint32_t frames)
{
    // Recorded before any work is done: if the pass throws, a call for another bus at the same
    // time does not run it again but gets the silence written below.
    lastSampleTime = timeStamp.mSampleTime;
    for (int32_t bus = 0; bus < inputBusCount; ++bus)
        pullInput(&timeStamp, bus, frames);

    // Slots that nothing below fills stay null, which is how a channel without a bus is passed on.
    // A mono main input, for instance, leaves slot 1 null.
    float* inputs[channelSlots] = {};
    float* outputs[channelSlots] = {};
    if (!descriptor.isInstrument && inputBusCount > 0) {
        inputs[0] = inputChannel(0, 0);
        if (inputFormat.mChannelsPerFrame >= 2)
            inputs[1] = inputChannel(0, 1);
    }
    // Sidechain pairs start at slot 2, after the main pair. An effect's bus 0 is its main input,
    // so pair 0 comes from bus 1; an instrument has no main input and takes it from bus 0. The
    // bound on 3 + 2 * k keeps the second slot of a pair inside the array.
    for (int32_t k = 0; k < descriptor.sidechainChannels / 2 && 3 + 2 * k < channelSlots; ++k) {
        const int32_t bus = descriptor.isInstrument ? k : k + 1;
        if (bus >= inputBusCount)
            break;
        inputs[2 + 2 * k] = inputChannel(bus, 0);
        inputs[3 + 2 * k] = inputChannel(bus, 1);
    }
    // Output bus n takes slots 2n and 2n + 1, so bus 1 fills slots 2 and 3. All buses are wired in
    // one pass, whichever one the host asked for.
    for (int32_t bus = 0; bus < outputBusCount && 2 * bus + 1 < channelSlots; ++bus) {
        outputs[2 * bus] = outputChannel(bus, 0);
        outputs[2 * bus + 1] = outputChannel(bus, 1);
    }

    Transport transport{0.0, 0.0, 0.0};
    // Sample time 96000 at 48000 Hz gives 2.0 seconds.
    transport.seconds = timeStamp.mSampleTime / inputFormat.mSampleRate;
    if (hostCallbacks.beatAndTempoProc) {
        Float64 beat = 0.0;
        Float64 tempo = 0.0;
        hostCallbacks.beatAndTempoProc(hostCallbacks.hostUserData, &beat, &tempo);
        transport.quarterNotes = beat;
        // The host gives the tempo in beats per minute: 120 becomes 2.0 beats per second. A
        // callback that writes nothing leaves both values at zero.
        transport.beatsPerSecond = tempo * (1.0 / 60.0);
    }

    // A failed pass ends as silence instead of half-written samples, and renderBlock carries on as
    // usual, so the second observer round still takes place.
    try {
        processHandler.process(descriptor, instance, synchronizer, transport, inputs, outputs,
                               static_cast<int32_t>(frames), static_cast<float>(inputFormat.mSampleRate), false,
                               nullptr);
    } catch (const std::exception& e) {
        logException(e);
        silenceOutputs(frames);
    } catch (...) {
        logUnknownException();
        silenceOutputs(frames);
    }
}

void WUJAudioUnit::silenceOutputs(uint32_t frames)
{
    // Every bus is cleared, not just the requested one, because later calls with the same time
    // stamp are served from these buffers.
    for (int32_t bus = 0; bus < outputBusCount; ++bus)
        for (int32_t channel = 0; channel < 2; ++channel)
            std::fill_n(outputChannel(bus, channel), frames, 0.0f);
}

void WUJAudioUnit::pullInput(const AudioTimeStamp* timeStamp, int32_t bus, uint32_t frames)
{
    AudioUnitRenderActionFlags flags = 0;
    const uint32_t bytes = frames * sizeof(float);
    AudioBufferListOf<2> list;
    // The list points at the unit's own input channels, so a source that writes in place needs no
    // copy afterwards.
    for (int32_t c = 0; c < 2; ++c)
        list.mBuffers[c] = {1, bytes, inputChannel(bus, c)};

    const AURenderCallbackStruct& callback = renderCallbacks[static_cast<size_t>(bus)];
    const AudioUnitConnection& connection = connections[static_cast<size_t>(bus)];
    if (callback.inputProc) {
        callback.inputProc(callback.inputProcRefCon, &flags, timeStamp, static_cast<uint32_t>(bus), frames,
                           list.list());
        // A callback may answer with buffers of its own: their samples are taken over.
        for (uint32_t c = 0; c < std::min<uint32_t>(inputFormat.mChannelsPerFrame, 2); ++c) {
            float* internal = inputChannel(bus, static_cast<int32_t>(c));
            const AudioBuffer& answered = list.mBuffers[c];
            if (answered.mData == internal)
                continue;
            // The answered size may fall short of the request: 1024 bytes are 256 samples, so of
            // 512 frames the second half is zeroed. A null pointer counts as no samples and clears
            // the whole channel.
            const uint32_t given = answered.mData ? std::min(frames, answered.mDataByteSize / 4) : 0;
            if (given > 0)
                std::memcpy(internal, answered.mData, given * sizeof(float));
            std::fill(internal + given, internal + frames, 0.0f);
        }
    } else if (connection.sourceAudioUnit && AudioUnitRender) {
        // The platform function is a weak symbol and may be null; a connected bus then falls
        // through to the silent branch, like a bus with no source.
        AudioUnitRender(connection.sourceAudioUnit, &flags, timeStamp, connection.sourceOutputNumber, frames,
                        list.list());
    } else {
        std::fill_n(inputChannel(bus, 0), frames, 0.0f);
        std::fill_n(inputChannel(bus, 1), frames, 0.0f);
    }
}

// ---- render observers and MIDI

OSStatus WUJAudioUnit::addRenderNotify(void* self, AURenderCallback proc, void* userData)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) -> OSStatus {
        // The table has a fixed size, so registering needs no memory, and a full table is reported
        // to the host. Pairs are not checked for duplicates: one added twice is called twice per
        // round.
        if (unit.renderNotificationCount >= maxRenderNotifications)
            return kAudio_MemFullError;
        unit.renderNotifications[static_cast<size_t>(unit.renderNotificationCount++)] = {proc, userData};
        return 0;
    });
}

OSStatus WUJAudioUnit::removeRenderNotify(void* self, AURenderCallback proc, void* userData)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) -> OSStatus {
        // Both the function and its user data must match, since one function may be registered for
        // several observers. A pair that is not found is no error.
        removeMatching(unit.renderNotifications, unit.renderNotificationCount,
                       [&](const RenderNotification& n) { return n.proc == proc && n.userData == userData; });
        return 0;
    });
}

OSStatus WUJAudioUnit::midiEvent(void* self, uint32_t status, uint32_t data1, uint32_t data2, uint32_t offset)
{
    return guardedCall(self, [&](WUJAudioUnit& unit) -> OSStatus {
        const ProcessEvent event = decodeMidiMessage(static_cast<int32_t>(status), static_cast<int32_t>(data1),
                                                     static_cast<int32_t>(data2), static_cast<int32_t>(offset));
        // Type -1 marks a message that decodes to no event. It is dropped and the host still gets
        // success.
        if (event.type != -1)
            unit.processHandler.addEvent(event);
        return 0;
    });
}

} // namespace corvid
