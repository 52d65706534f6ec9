/*
 * Builds an equaliser instance whose editor parameters are derived at run time from a throwaway
 * processing model. The editor's constructor makes that model, and setupLike takes each state's
 * range and current raw value over into a parameter the editor owns. The editor then passes its
 * own parameters and its children to bindTable as ordered lists of raw pointers. Position ties the
 * two sides together, so the order of these lists matters as much as their contents.
 */
#pragma once

// The parametric equaliser's instance for processing tests while its own editor side is still
// to come: a plain editor model on the product's parameter table (same indices, ranges and
// defaults as the processing model), the processing model with its three streams and the
// processors, built in the product factory's order.

#include "engine/control/Controller.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/model/ReferenceEditorModel.h"
#include "products/ProductFactory.h"
#include "products/equalizer/EqualizerDsp.h"
#include "products/equalizer/EqualizerModels.h"
#include "products/equalizer/EqualizerProduct.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

// Editor-side mirror of one processing state: the processing model's mapper range, its raw
// default and its type (float or int).
inline void setupLike(Parameter<float, false>& p, const std::wstring& name, const DspParameterState& s)
{
    // The cast is unchecked: a state whose mapper works on another value type would have its
    // bounds misread, so the overload must match the state's real type.
    const auto* mapper = static_cast<const ParameterMapper<float>*>(s.mapper);
    // The raw value is the default only while the state is untouched, so s has to come from a
    // freshly constructed model. The bounds go by value into a new mapper, which leaves the
    // parameter independent of the model's own mapper.
    p.setup(name, fromRawData<float>(s.raw),
            std::make_shared<LinearMapper<float>>(mapper->min, mapper->max),
            std::make_shared<RawFormatter<float>>(false, 2, L""), false, L"", false, 1, 2, true);
}
inline void setupLike(Parameter<int32_t, false>& p, const std::wstring& name, const DspParameterState& s)
{
    const auto* mapper = static_cast<const ParameterMapper<int32_t>*>(s.mapper);
    p.setup(name, fromRawData<int32_t>(s.raw),
            std::make_shared<LinearMapper<int32_t>>(mapper->min, mapper->max),
            std::make_shared<RawFormatter<int32_t>>(false, 0, L""), false, L"", false, 1, 2, true);
}

class EqualizerSectionStandIn : public EditorModelComponent
{
public:
    // Reads s only during construction and keeps no reference to it, so the model it belongs to
    // may be temporary.
    explicit EqualizerSectionStandIn(equalizer::FilterSectionDspModel& s)
    {
        // The member's declared type selects the setupLike overload, and with it the mapper cast.
        setupLike(active, L"Active", s.active);
        setupLike(enabled, L"Enabled", s.enabled);
        setupLike(sortOrder, L"Sort Order", s.sortOrder);
        setupLike(type, L"Type", s.type);
        setupLike(rollOff, L"Roll-off", s.rollOff);
        setupLike(cutoff, L"Cutoff", s.cutoff);
        setupLike(q, L"Q", s.q);
        setupLike(gain, L"Gain", s.gain);
        setupLike(stereo, L"Stereo", s.stereo);
    }

    std::shared_ptr<ParameterBase> getParameter(int i) override { return share(parameterAt(i)); }
    int getParameterCount() override { return equalizer::EqualizerIndex::sectionSlotCount; }
    std::shared_ptr<ParameterBase> getOutput(int) override { return {}; }
    int getOutputCount() override { return 0; }
    int getChildCount() override { return 0; }
    std::shared_ptr<EditorModelComponent> getChild(int) override { return {}; }

    // Changing a type here also changes how the matching state's raw value and mapper are read.
    Parameter<int32_t, false> active, enabled, sortOrder, type, rollOff;
    Parameter<float, false> cutoff, q, gain;
    Parameter<int32_t, false> stereo;

protected:
    ParameterBase* parameterAt(int i) override
    {
        // The position in this list is the slot index, so it must hold sectionSlotCount entries in
        // slot order. Index 5, for example, gives cutoff.
        ParameterBase* list[] = {&active, &enabled, &sortOrder, &type, &rollOff, &cutoff, &q, &gain, &stereo};
        // An index outside the slots gives null instead of reading past the list.
        return i >= 0 && i < equalizer::EqualizerIndex::sectionSlotCount ? list[i] : nullptr;
    }
};

class EqualizerEditorStandIn : public ProductEditorModel
{
public:
    EqualizerEditorStandIn(const PluginDescriptor& descriptor, HostContext context)
        : ProductEditorModel(equalizer::equalizerParameterTable(), descriptor, context)
    {
        // The processing model knows every range and default.
        equalizer::EqualizerDspModel like(context);
        // The array position decides both the order given to bindTable and, below, the value type.
        const std::array<std::pair<const wchar_t*, DspParameterState*>, 16> own{{
            {L"Oversample", &like.oversample},
            {L"Mix", &like.mix},
            {L"Current MS Left", &like.msLeft},
            {L"Current Peak Left", &like.peakLeft},
            {L"Current MS Right", &like.msRight},
            {L"Current Peak Right", &like.peakRight},
            {L"EQ Mode", &like.eqMode},
            {L"Falloff", &like.falloff},
            {L"Spectrum", &like.spectrum},
            {L"Configuration", &like.configuration},
            {L"Gain", &like.gain},
            {L"Offset", &like.offset},
            {L"Y Axis Min", &like.viewGainMin},
            {L"Y Axis Max", &like.viewGainMax},
            {L"Y Axis Min", &like.viewFrequencyMin},
            {L"Y Axis Max", &like.viewFrequencyMax},
        }};
        std::vector<ParameterBase*> ownList;
        for (size_t i = 0; i < own.size(); ++i) {
            // Positions 0 and 6 to 9 are int states: Oversample, EQ Mode, Falloff, Spectrum and
            // Configuration. The other eleven are float. Inserting or moving an entry above means
            // adjusting these numbers too, or a state is read as the wrong type.
            const bool integral = i == 0 || (i >= 6 && i <= 9);
            if (integral) {
                ints.push_back(std::make_unique<Parameter<int32_t, false>>());
                setupLike(*ints.back(), own[i].first, *own[i].second);
                // The pointer targets the heap object, not the vector's slot, so it stays valid
                // when ints grows.
                ownList.push_back(ints.back().get());
            } else {
                floats.push_back(std::make_unique<Parameter<float, false>>());
                setupLike(*floats.back(), own[i].first, *own[i].second);
                ownList.push_back(floats.back().get());
            }
        }
        std::vector<EditorModelComponent*> children;
        for (auto& s : like.sections) {
            sections.push_back(std::make_unique<EqualizerSectionStandIn>(s));
            children.push_back(sections.back().get());
        }
        // The reference model follows all the sections in the child order. It is a member, so its
        // address holds only as long as this editor object stays in place.
        children.push_back(&reference);
        bindTable(ownList, children);
    }

    std::vector<std::unique_ptr<Parameter<int32_t, false>>> ints;
    std::vector<std::unique_ptr<Parameter<float, false>>> floats;
    std::vector<std::unique_ptr<EqualizerSectionStandIn>> sections;
    ReferenceEditorModel reference;
};

// The instance with its three streams, as the product's factory will build it.
inline PluginInstance createEqualizerStandIn(HostContext context)
{
    using namespace equalizer;
    return buildProductInstance<EqualizerDspModel, EqualizerEditorStandIn, Controller, EqualizerDsp>(
        context, makePluginDescriptor(context), L"wpeq.midi",
        [](const std::shared_ptr<EqualizerDspModel>& dspModel, EqualizerEditorStandIn&) {
            // Each stream comes from its own call, so the processed and sidechain signals never
            // share a buffer object.
            dspModel->monoStream = makeMonoStream();
            dspModel->processedStream = makeFrameStream();
            dspModel->sidechainStream = makeFrameStream();
        });
}

} // namespace corvid::test
