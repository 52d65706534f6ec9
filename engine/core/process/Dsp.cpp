/*
 * Supplies the do-nothing defaults a processor inherits, the translation of queued events into its
 * virtual calls, and a warm-up run. Events reach the processor only when its own code passes them
 * to handleEvents, which keeps no state between calls. warmUp needs a processor that is already
 * prepared.
 */
#include "engine/core/process/Dsp.h"

#include <array>

namespace corvid {

void Dsp::noteOn(int, Transport*, float) {}
void Dsp::noteOff(int, Transport*, float) {}
void Dsp::setModulationSource(int, int, Transport*, float, float) {}
int Dsp::getLatency() { return 0; }
// Calls the virtual getLatency, so a processor that overrides only its latency gets a matching
// tail: a latency of 100 gives 164.
int Dsp::getTailLength(double) { return getLatency() + 64; }
bool Dsp::isSleeping() { return false; }

void Dsp::handleEvents(const ProcessEvent* events, int count, Transport* transport)
{
    if (!events)
        return;
    for (int i = 0; i < count; ++i) {
        const ProcessEvent& e = events[i];
        switch (e.type) {
        case 8:
            noteOff(e.a.number, transport, e.b);
            break;
        case 9:
            // A velocity of exactly 0 still starts a note; only a negative one ends it.
            if (e.b >= 0.0f) { // NaN fails this too and ends the note
                noteOn(e.a.number, transport, e.b);
                // Scales note numbers 0 to 127 to about 0 to 1: note 60 gives roughly 0.472.
                const float note = static_cast<float>(e.a.number) * 0.007874016f;
                setModulationSource(MidiSource::noteNumber, e.a.number, transport, note, note);
                setModulationSource(MidiSource::velocity, e.a.number, transport, e.b, e.b);
            } else {
                noteOff(e.a.number, transport, e.b);
            }
            break;
        case 10:
            setModulationSource(MidiSource::polyPressure, e.a.number, transport, e.b, e.b);
            break;
        case 11:
            // The controller number serves directly as the source number; note -1 marks a value
            // not tied to one note.
            setModulationSource(e.a.number, -1, transport, e.b, e.b);
            break;
        case 13:
            setModulationSource(MidiSource::channelPressure, -1, transport, e.a.value, e.a.value);
            break;
        case 14:
            // The bipolar value is kept and also mapped to 0 to 1: -1 gives 0, centre 0 gives 0.5.
            setModulationSource(MidiSource::pitchWheel, -1, transport, e.a.value, e.a.value * 0.5f + 0.5f);
            break;
        default:
            break; // program changes and unknown types
        }
    }
}

void warmUp(Dsp& dsp)
{
    std::array<float, 64> buffer{};
    // Every pair, like the main one, points at the same 64 samples, so whatever the processor
    // writes shows up in all its inputs.
    std::array<StereoBuffer, 10> pairs;
    for (StereoBuffer& p : pairs)
        p = StereoBuffer(buffer.data(), buffer.data());
    ProcessContext context;
    context.main = StereoBuffer(buffer.data(), buffer.data());
    context.main.silent = false;
    context.sidechain = pairs.data();
    context.sidechainCount = static_cast<int32_t>(pairs.size());
    context.auxOutputs = pairs.data();
    context.auxOutputCount = static_cast<int32_t>(pairs.size());
    context.frames = 64;
    context.hostBypass = false;
    context.transport = Transport{0.0, 0.0, 2.0};
    context.publishOutputs = true;
    context.events = nullptr;
    context.eventCount = 0;
    context.pitch = -1.0f;
    // Later runs see what earlier ones left in the shared buffer, as the processor works in place.
    for (int i = 0; i < 5; ++i)
        dsp.run(context);
    // Clears the state the five runs left behind, so it does not carry into the first real block.
    dsp.reset();
}

} // namespace corvid
