#pragma once

#include "engine/core/ProcessContext.h"

namespace corvid {

class DspModel;

// MIDI modulation source numbers beyond the 128 controllers.
namespace MidiSource {
inline constexpr int unbound = -1;
inline constexpr int pitchWheel = 128;
inline constexpr int channelPressure = 129;
inline constexpr int noteNumber = 130;
inline constexpr int velocity = 131;
inline constexpr int polyPressure = 132;
} // namespace MidiSource

// One processor of a plug-in instance. The front end hands it one sub-block of at most
// 64 samples at a time through run(), on the audio thread.
class Dsp
{
public:
    explicit Dsp(DspModel* model) : model(model) {}
    Dsp(const Dsp&) = delete;
    Dsp& operator=(const Dsp&) = delete;
    virtual ~Dsp() = default;

    virtual void noteOn(int note, Transport* transport, float velocity);
    virtual void noteOff(int note, Transport* transport, float velocity);
    virtual void reset() = 0;
    virtual void prepare(float sampleRate) = 0;
    virtual void run(ProcessContext& context) = 0;
    virtual void setModulationSource(int source, int note, Transport* transport, float value,
                                     float unipolarValue);
    virtual int getLatency();
    virtual int getTailLength(double beatsPerSecond);
    virtual bool isSleeping();

    // Dispatches the events in list order to the note and modulation-source calls; their
    // offsets are not looked at (the sub-block handles them at its start).
    void handleEvents(const ProcessEvent* events, int count, Transport* transport);

    DspModel* model; // not owned
};

// Runs a freshly prepared processor five times on silence and resets it, so that first-use
// costs (page faults, lazy tables) are paid before the host's first block.
void warmUp(Dsp& dsp);

} // namespace corvid
