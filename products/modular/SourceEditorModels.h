#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/model/EditorModelComponent.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/core/model/PersistentName.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/core/model/TipletList.h"
#include "products/modular/EnvelopeModulationSource.h"
#include "products/modular/HostConstants.h"
#include "products/modular/LfoModulationSource.h"
#include "products/modular/ModulationRecords.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The editor-side lane and modulation source components both modular hosts are built from.
// They are alike in both products; what differs (how many, their names, indexes and the
// state versions that hold them) the owning model gives them.

namespace corvid::modular {

// The id a source's "Source" selector picks before the controller offers the inputs.
inline constexpr int32_t kMainInputId = 0x6D61696E; // 'main'

// One of a few named choices. Typed text selects the first name (any case) it begins, the
// empty text included; text that begins none of them selects 0. Values outside the names
// show as the empty text.
class ChoiceFormatter : public ParameterFormatter<int32_t>
{
public:
    explicit ChoiceFormatter(std::vector<std::wstring> names);

    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;

private:
    std::vector<std::wstring> names;
    std::vector<std::wstring> lowered;
};

// A mean power (not an amplitude) in decibels: 10·log10, with the dB formatter's texts.
class PowerDbFormatter : public DbFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
};

// A MIDI note number as its name and octave ("C#4"). Typed text: a letter, an optional '#'
// or 'b' and an octave (4 when none is given, 0 when what follows is no number).
class PitchLimitFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// The note's name followed by its equal-tempered frequency: "A4 (440.0 Hz)".
class PitchRootFormatter : public PitchLimitFormatter
{
public:
    std::wstring format(int32_t value) const override;
};

// One lane of a modular host: its mix controls, its level meter and its module chain.
class LaneEditorModel : public EditorModelComponent
{
public:
    static constexpr int parameterCount = 8;

    LaneEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return parameterCount; }

    Parameter<bool, false> enabled;
    Parameter<float, false> gain;
    Parameter<float, false> pan;
    Parameter<float, false> mix;
    Parameter<float, false> post;
    Parameter<bool, false> mute;
    Parameter<bool, false> solo;
    Parameter<float, false> vuLevel; // the lane input's mean power, written by the processor
    MasterTipletList modules;

protected:
    ParameterBase* parameterAt(int i) override;

private:
    std::array<ParameterBase*, parameterCount> parameters;
};

// A source with a single value parameter and its record among the model's sources.
class SingleValueSourceEditorModel : public EditorModelComponent
{
public:
    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return 1; }
    Parameter<float, false> value;
    // The source's record among the model's sources (outputs here are parameters, so the
    // model's source table hands it out, not getOutput).
    ModulationSourceInfo source;

protected:
    ParameterBase* parameterAt(int i) override { return i == 0 ? &value : nullptr; }
};

// A macro knob: modulatable and live (moving it never marks the preset edited), with the
// name the user gives it.
class MacroModulationSourceEditorModel : public SingleValueSourceEditorModel
{
public:
    MacroModulationSourceEditorModel();

    PersistentName persistentName;
};

class MidiModWheelModulationSourceEditorModel : public SingleValueSourceEditorModel
{
public:
    MidiModWheelModulationSourceEditorModel();
};

class MidiPitchWheelModulationSourceEditorModel : public SingleValueSourceEditorModel
{
public:
    MidiPitchWheelModulationSourceEditorModel();
};

// Note, velocity, pressure or a learnable controller.
class MidiModulationSourceEditorModel : public SingleValueSourceEditorModel
{
public:
    MidiModulationSourceEditorModel();
};

// A value the processor computes from MIDI and shows; never edited, stored or undone.
class MidiModulationSourceOutputEditorModel : public EditorModelComponent
{
public:
    MidiModulationSourceOutputEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return 1; }

    Parameter<float, false> value;

protected:
    ParameterBase* parameterAt(int i) override { return i == 0 ? &value : nullptr; }
};

// Mod wheel, pitch wheel, the nine MIDI sources and the three outputs, as children.
class MidiEditorModel : public EditorModelComponent
{
public:
    static constexpr int sourceCount = 9;
    static constexpr int outputCount = 3;
    static constexpr int childCount = 2 + sourceCount + outputCount;

    MidiEditorModel();

    int getChildCount() override { return childCount; }
    std::shared_ptr<EditorModelComponent> getChild(int i) override;

    MidiModWheelModulationSourceEditorModel modWheel;
    MidiPitchWheelModulationSourceEditorModel pitchWheel;
    std::array<MidiModulationSourceEditorModel, sourceCount> sources;
    std::array<MidiModulationSourceOutputEditorModel, outputCount> outputs;

protected:
    EditorModelComponent* childAt(int i) override;
};

// The common part of the sources fed by audio: parameters, the "Source" input selector, the
// plot the processor writes and the record among the model's sources.
template <int N>
class InputSourceEditorModel : public EditorModelComponent
{
public:
    static constexpr int parameterCount = N;

    std::shared_ptr<ParameterBase> getParameter(int i) override
    {
        return share(parameterAt(i));
    }
    int getParameterCount() override { return N; }

    std::shared_ptr<SourcePlot> plot; // set by the instance factory
    SidechainSelector selector;
    ModulationSourceInfo source; // handed out by the model's source table

protected:
    ParameterBase* parameterAt(int i) override
    {
        return i >= 0 && i < N ? parameters[static_cast<size_t>(i)] : nullptr;
    }

    std::array<ParameterBase*, N> parameters{};
};

class LfoModulationSourceEditorModel : public InputSourceEditorModel<10>
{
public:
    LfoModulationSourceEditorModel();

    Parameter<float, false> rate;
    Parameter<int32_t, false> rateNumerator;
    Parameter<LfoModulationSourceConstants::SyncDenominator, true> rateDenominator;
    Parameter<LfoModulationSourceConstants::SyncMode, true> syncMode;
    Parameter<float, false> depth;
    Parameter<LfoModulationSourceConstants::Shape, true> shape;
    Parameter<float, false> phase;
    Parameter<float, false> threshold;
    Parameter<LfoModulationSourceConstants::RetriggerMode, true> retrigger;
    Parameter<float, false> inputLevel;
};

class EnvelopeModulationSourceEditorModel : public InputSourceEditorModel<10>
{
public:
    EnvelopeModulationSourceEditorModel();

    Parameter<float, false> attack;
    Parameter<float, false> decay;
    Parameter<float, false> sustain;
    Parameter<float, false> release;
    Parameter<float, false> depth;
    Parameter<float, false> threshold;
    Parameter<bool, false> linear;
    Parameter<bool, false> legato;
    Parameter<EnvelopeModulationSourceConstants::RetriggerMode, true> mode;
    Parameter<float, false> inputLevel;
};

class PitchModulationSourceEditorModel : public InputSourceEditorModel<7>
{
public:
    PitchModulationSourceEditorModel();

    Parameter<int32_t, false> lowestNote;
    Parameter<int32_t, false> highestNote;
    Parameter<float, false> sensitivity;
    Parameter<int32_t, false> root;
    Parameter<float, false> threshold;
    Parameter<float, false> inputLevel;
    Parameter<bool, false> visible; // no mapper: set through its raw value only
};

// The sources a modular host owns, as its editor model holds them.
struct HostSourceModels
{
    std::span<MacroModulationSourceEditorModel, kMacroCount> macros;
    std::span<LfoModulationSourceEditorModel, kLfoCount> lfos;
    std::span<EnvelopeModulationSourceEditorModel, kEnvelopeCount> envelopes;
    PitchModulationSourceEditorModel& pitch;
    MidiEditorModel& midi;
};

// What a host decides for its sources: the state versions that hold their input choices
// and macro names, and the name its LFO records start with.
struct HostSourceSetup
{
    ParameterVersionRange inputChoices; // the LFOs' and envelopes'
    ParameterVersionRange pitchChoice;
    ParameterVersionRange macroNames;
    std::wstring lfoBaseName;
};

// Gives every source its index, name and state ranges, fills `sources` in source-number
// order and `selectors` in the order LFO 1, LFO 2, envelope 1, envelope 2, pitch.
void setUpHostSources(const HostSourceModels& m, const HostSourceSetup& setup,
                      std::array<ModulationSourceInfo*, kSourceCount>& sources,
                      std::array<SidechainSelector*, kSelectableSourceCount>& selectors);

} // namespace corvid::modular
