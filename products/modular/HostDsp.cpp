/*
 * Runs the part of a block that modular hosts share: notes and pressure come in, a two-part
 * control pass turns them and the routes into parameter values, and after the audio the sources
 * listen to the inputs and changed levels go out. beginControlPass returns the context that
 * finishControlPass must be given, and the processor's index picks its own histories. The model's
 * valuesWritten counter ties the two sides together: while it stands still, records already read
 * are kept. Lane processors and input sources arrive through attach, so that call has to come
 * before prepare and the block methods.
 */
#include "products/modular/HostDsp.h"

#include "engine/core/model/TipletInstance.h"
#include "engine/core/model/TipletList.h"
#include "engine/registry/PluginInstance.h"

#include <algorithm>

namespace corvid::modular {

namespace {

DspModel* proxyModelOf(const PluginInstance* instance)
{
    return instance ? instance->dspModel.get() : nullptr;
}

} // namespace

// Called from the constructor's initializer list to build the control pass, and takes addresses of
// model and dsp members. Both objects must therefore stay where they are for as long as the layout
// is in use.
ControlLayout HostDsp::layoutOf(HostDspModel& model, HostDsp& dsp, int32_t proxyFirstMacro)
{
    ControlLayout layout;
    layout.macroCount = kMacroCount;
    for (int k = 0; k < kMacroCount; ++k) {
        layout.macros[static_cast<size_t>(k)] = &model.macros[static_cast<size_t>(k)].value;
        // The proxy's macros are taken to sit at consecutive positions: with a first position of
        // 10, macro 2 is looked up at 12.
        layout.proxyMacros[static_cast<size_t>(k)] = proxyFirstMacro + k;
    }
    layout.firstMacro = SourceNumber::firstMacro;
    layout.lfoCount = kLfoCount;
    for (int k = 0; k < kLfoCount; ++k)
        layout.lfos[static_cast<size_t>(k)] = &dsp.lfos[static_cast<size_t>(k)];
    layout.firstLfo = SourceNumber::firstLfo;
    layout.envelopeCount = kEnvelopeCount;
    for (int k = 0; k < kEnvelopeCount; ++k)
        layout.envelopes[static_cast<size_t>(k)] = &dsp.envelopes[static_cast<size_t>(k)];
    layout.firstEnvelope = SourceNumber::firstEnvelope;
    layout.pitch = &dsp.pitch;
    layout.pitchSource = SourceNumber::pitch;
    layout.modWheel = &model.midi.modWheel;
    layout.modWheelSource = SourceNumber::modWheel;
    layout.pitchWheel = &model.midi.pitchWheel;
    layout.pitchWheelSource = SourceNumber::pitchWheel;
    layout.noteSource = SourceNumber::note;
    layout.velocitySource = SourceNumber::velocity;
    layout.pressureSource = SourceNumber::pressure;
    // All six learnable sources feed their histories: a slot may name any of them.
    layout.learnableCount = kLearnableCount;
    // The first three entries of the model's MIDI sources are passed over: learnable source 0
    // reads sources[3] and source 5 reads sources[8].
    for (int k = 0; k < kLearnableCount; ++k)
        layout.learnable[static_cast<size_t>(k)] = &model.midi.sources[static_cast<size_t>(3 + k)];
    layout.firstLearnable = SourceNumber::firstLearnable;
    for (int k = 0; k < kMidiOutputCount; ++k)
        layout.midiOutputs[static_cast<size_t>(k)] = &model.midi.outputs[static_cast<size_t>(k)];
    return layout;
}

// Members are built in the order the class declares them, which puts proxyModel and the sources
// before the control pass that takes them. The LFO and envelope lists are written out for two of
// each and have to change with kLfoCount and kEnvelopeCount.
HostDsp::HostDsp(HostDspModel& model, const PluginInstance* proxyInstance, int processor, int32_t proxyFirstMacro)
    : TipletDsp<HostDspModel>(&model, processor), host(model), proxyModel(proxyModelOf(proxyInstance)),
      lfos{LfoModulationSource(model.lfos[0].record), LfoModulationSource(model.lfos[1].record)},
      envelopes{EnvelopeModulationSource(model.envelopes[0].record), EnvelopeModulationSource(model.envelopes[1].record)},
      pitch(model.pitch.record), control(model, proxyModel, layoutOf(model, *this, proxyFirstMacro))
{
    // Stays null without a proxy or when the proxy has no selection; the count is asked first
    // because index 0 need not exist.
    if (proxyModel && proxyModel->getSidechainSelectionCount() > 0)
        proxySelection = &proxyModel->getSidechainSelection(0);
    revisionSeen = model.structureRevision - 1; // the first block works out the latency
}

HostDsp::~HostDsp() = default;

// Keeps views, not copies: the arrays behind both spans have to outlive their use here. Binding
// stops at the shorter of the two lane lists.
void HostDsp::attach(std::span<LaneProcessor> lanes, std::span<const StereoBuffer> inputs) noexcept
{
    laneProcessors = lanes;
    inputSources = inputs;
    const std::span<LaneDspModel> models = host.laneList();
    for (size_t k = 0; k < lanes.size() && k < models.size(); ++k)
        lanes[k].bind(models[k].record, index);
}

void HostDsp::noteOn(int note, Transport*, float velocity)
{
    midi.noteOn(note, velocity);
    for (LfoModulationSource& lfo : lfos)
        lfo.noteOn();
    for (EnvelopeModulationSource& envelope : envelopes)
        envelope.noteOn();
}

// The envelopes are released only when the MIDI state answers true for this note; the LFOs are not
// told of note-offs.
void HostDsp::noteOff(int note, Transport*, float)
{
    if (midi.noteOff(note))
        for (EnvelopeModulationSource& envelope : envelopes)
            envelope.noteOff();
}

// Channel pressure is the one source taken here; other sources and the note number are ignored.
void HostDsp::setModulationSource(int source, int, Transport*, float value, float)
{
    if (source == MidiSource::channelPressure)
        midi.setPressure(value);
}

void HostDsp::setSampleRates(float rate) noexcept
{
    // A zero, negative or NaN rate fails the comparison and becomes 48000, so what follows gets a
    // positive rate.
    sampleRate = rate > 0.0f ? rate : 48000.0f;
    for (LfoModulationSource& lfo : lfos)
        lfo.setSampleRate(sampleRate);
    for (EnvelopeModulationSource& envelope : envelopes)
        envelope.setSampleRate(sampleRate);
    pitch.setSampleRate(sampleRate);
    for (LaneProcessor& lane : laneProcessors)
        lane.setSampleRate(sampleRate);
}

void HostDsp::prepare(float rate)
{
    setSampleRates(rate);
    reset(); // the driver's first-block state, then clearState
}

void HostDsp::clearSharedState() noexcept
{
    for (LaneProcessor& lane : laneProcessors)
        lane.reset();
    midi.clear();
    for (EnvelopeModulationSource& envelope : envelopes)
        envelope.reset();
    for (LfoModulationSource& lfo : lfos)
        lfo.reset();
    pitch.reset();
    host.resetSourceRings(index);
    asleep = false;
    // Forgets both reads, so the next pass fills the records again even if the model was not
    // written to meanwhile.
    lanesRead = sourcesRead = false;
}

void HostDsp::readLanes() noexcept
{
    // Only equality counts, so the counter may wrap. The flag is needed because lanesReadAt starts
    // at 0 and would match a counter still at 0. After a read at 7, the lanes are skipped while
    // the counter is 7 and read again at 8.
    if (lanesRead && host.valuesWritten == lanesReadAt)
        return;
    for (LaneDspModel& lane : host.laneList())
        lane.read();
    lanesRead = true;
    lanesReadAt = host.valuesWritten;
}

void HostDsp::readSources() noexcept
{
    // True when a record still shows the chosen input and plot. A single source that fails this
    // has them all read again.
    const auto stands = [](const auto& source) {
        return source.record.source == source.selection.getCurrent() && source.record.plot == source.plot.get();
    };
    if (sourcesRead && host.valuesWritten == sourcesReadAt && std::all_of(host.lfos.begin(), host.lfos.end(), stands)
        && std::all_of(host.envelopes.begin(), host.envelopes.end(), stands) && stands(host.pitch))
        return;
    for (LfoDspModel& lfo : host.lfos)
        lfo.read();
    for (EnvelopeDspModel& envelope : host.envelopes)
        envelope.read();
    host.pitch.read();
    sourcesRead = true;
    sourcesReadAt = host.valuesWritten;
}

ProcessContext& HostDsp::beginControlPass(ProcessContext& context) noexcept
{
    ProcessContext& linked = control.begin(context);
    // Pending changes go in before the reads: they bring the module lists and the sources' input
    // selections up to date, and readSources later compares its records with those selections.
    host.applyPendingChanges();
    readLanes();
    return linked;
}

void HostDsp::finishControlPass(ProcessContext& linked) noexcept
{
    control.applyMacroGroups(linked, host.rings, index);
    // The records are refreshed after the macro groups and before the evaluation, so that what
    // those groups changed counts in this same pass. The other groups come last, once the sources
    // have been evaluated.
    readSources();
    control.evaluateSources(linked, host.rings, index, sampleRate, midi, host.onlyRoutedSources);
    control.applyOtherGroups(linked, host.rings, index);
    // Only a route to an own state changes the lanes' values after the first read.
    if (control.modulatesOwnStates())
        readLanes();
}

void HostDsp::wakeLanes(ProcessContext& context) noexcept
{
    const std::span<LaneDspModel> models = host.laneList();
    // The model's lanes set the range, so each of them needs a lane processor attached.
    for (size_t k = 0; k < models.size(); ++k) {
        const LaneDspModel& lane = models[k];
        if (!lane.record.enabled) {
            laneProcessors[k].reset();
            continue;
        }
        // A module's MIDI bindings act on events only: the usual sub-block has none.
        if (context.eventCount <= 0)
            continue;
        for (int m = 0; m < lane.modules.size(); ++m)
            if (TipletInstance* module = lane.modules.get(m))
                module->processMidi(context);
    }
}

void HostDsp::runSourcesAfterAudio(int frames, bool publish) noexcept
{
    const auto count = static_cast<int>(inputSources.size());
    // With onlyRoutedSources set, a source that no route uses is left out; otherwise they all
    // listen.
    const auto runs = [this](int32_t source) { return !host.onlyRoutedSources || control.isRouted(source); };
    for (int k = 0; k < kLfoCount; ++k)
        if (runs(SourceNumber::firstLfo + k))
            lfos[static_cast<size_t>(k)].detectRetrigger(inputSources.data(), count, frames, publish);
    // Envelopes on one input (both on the side-chain by default) take its peak in one pass.
    InputPeaks peaks;
    for (int k = 0; k < kEnvelopeCount; ++k)
        if (runs(SourceNumber::firstEnvelope + k))
            envelopes[static_cast<size_t>(k)].detect(inputSources.data(), count, frames, publish, &peaks);
    if (runs(SourceNumber::pitch))
        pitch.process(inputSources.data(), count, frames, publish);
}

uint32_t HostDsp::heardInputs() noexcept
{
    // Only the module count is asked, so a disabled lane that holds modules still makes every
    // input heard.
    for (const LaneDspModel& lane : host.laneList())
        if (lane.modules.size() > 0)
            return ~0u;
    uint32_t heard = 0;
    // Shifting a 32-bit value by a negative amount or by 32 and more is undefined, so such an
    // input sets no bit. Both LFOs and the pitch on input 0 with both envelopes on input 1 give 3.
    const auto hear = [&heard](int32_t input) {
        if (input >= 0 && input < 32)
            heard |= 1u << input;
    };
    for (const LfoModulationSource& lfo : lfos)
        hear(lfo.record.source);
    for (const EnvelopeModulationSource& envelope : envelopes)
        hear(envelope.record.source);
    hear(pitch.record.source);
    return heard;
}

// A level's flag is cleared as the level is handed over, so it goes out once per change and an
// unchanged one is not published.
void HostDsp::publishMeters() noexcept
{
    for (LaneDspModel& lane : host.laneList())
        if (lane.record.vuChanged) {
            lane.record.vuChanged = false;
            host.publishOutput(lane.vuLevel, lane.record.vuLevel);
        }
    const auto level = [this](DspParameterState& state, SourceOutput& output) {
        if (output.changed) {
            output.changed = false;
            host.publishOutput(state, output.value);
        }
    };
    for (LfoDspModel& lfo : host.lfos)
        level(lfo.states[LfoParameter::inputLevel], lfo.record.inputLevel);
    for (EnvelopeDspModel& envelope : host.envelopes)
        level(envelope.states[EnvelopeParameter::inputLevel], envelope.record.inputLevel);
    level(host.pitch.states[PitchParameter::inputLevel], host.pitch.record.inputLevel);
}

} // namespace corvid::modular
