#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/model/EditorModelComponent.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/model/ReferenceEditorModel.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/EqualizerCommon.h"
#include "products/ModelStorage.h"
#include "products/equalizer/EqualizerModels.h"
#include "products/equalizer/EqualizerSections.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid::equalizer {

// "High cut", "Low cut", "Notch", "Low shelf", "Peak", "High shelf". Typed text picks the
// first whose lower-case text begins with it; none picks "High cut".
class TypeFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// "6 dB/oct" to "96 dB/oct", parsed the same way.
class OrderFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// "Stereo", "A", "B", parsed the same way.
class StereoModeFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// "Off", "x2", "Auto", parsed the same way.
class OversampleFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

using corvid::EqModeFormatter;
using corvid::SpectrumFalloffFormatter;
using corvid::SpectrumViewModeFormatter;

// One filter section as the editor, the undo history, the saved state and the host see it.
class FilterSectionEditorModel : public EditorModelComponent
{
public:
    static constexpr int parameterCount = EqualizerIndex::sectionSlotCount;

    FilterSectionEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) override { return share(parameterAt(i)); }
    int getParameterCount() override { return parameterCount; }
    std::shared_ptr<ParameterBase> getOutput(int) override { return {}; }
    int getOutputCount() override { return 0; }
    int getChildCount() override { return 0; }
    std::shared_ptr<EditorModelComponent> getChild(int) override { return {}; }

    Parameter<bool, false> active;
    Parameter<bool, false> enabled;
    Parameter<int32_t, false> sortOrder;
    Parameter<FilterSectionConstants::Type, true> type;
    Parameter<FilterSectionConstants::Order, true> rollOff;
    Parameter<float, false> cutoff;
    Parameter<float, false> q;
    Parameter<float, false> gain;
    Parameter<FilterSectionConstants::StereoMode, true> stereo;

protected:
    ParameterBase* parameterAt(int i) override;

private:
    std::array<ParameterBase*, parameterCount> parameters;
};

// Editor side of the parametric equaliser. Own parameters in order: "Oversample", "Mix", the
// four meters, "EQ Mode", "Falloff", "Spectrum", "Configuration", "Gain", "Offset", the gain
// view range ("Y Axis Min", "Y Axis Max") and the frequency view range (the same names).
// Children 2..33 are the sections "Filter 1".."Filter 32", child 34 the reference settings.
class EqualizerEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    using C = EqualizerConstants;
    static constexpr int firstSectionChild = 2;
    static constexpr int referenceChild = firstSectionChild + C::sectionCount;

    EqualizerEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~EqualizerEditorModel() override;

    std::shared_ptr<PersistentName> getPersistentName(int i) override;
    int getPersistentNameCount() override { return 1; }
    std::shared_ptr<DataBlockBase> getDataBlock(int i) override;
    int getDataBlockCount() override { return 1; }

    Parameter<C::Oversample, true> oversample;
    Parameter<float, false> mix;
    Parameter<float, false> msLeft;
    Parameter<float, false> peakLeft;
    Parameter<float, false> msRight;
    Parameter<float, false> peakRight;
    Parameter<C::EqMode, true> eqMode;
    Parameter<C::SpectrumFalloff, true> falloff;
    Parameter<C::SpectrumViewMode, true> spectrum;
    Parameter<int32_t, false> configuration;
    Parameter<float, false> gain;
    Parameter<float, false> offset;
    Parameter<float, false> viewGainMin;
    Parameter<float, false> viewGainMax;
    Parameter<float, false> viewFrequencyMin;
    Parameter<float, false> viewFrequencyMax;

    std::array<FilterSectionEditorModel, C::sectionCount> sections;
    ReferenceEditorModel reference;

    // Set by the factory before initialize; the processing model holds the same objects.
    std::shared_ptr<ReferenceBlock> referenceBlock;
    std::shared_ptr<MonoStream> monoStream;
    std::shared_ptr<FrameStream> processedStream;
    std::shared_ptr<FrameStream> sidechainStream;
};

} // namespace corvid::equalizer
