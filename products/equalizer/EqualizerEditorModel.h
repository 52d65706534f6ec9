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

inline constexpr std::array<const wchar_t*, 6> typeTexts{L"High cut", L"Low cut", L"Notch",
                                                         L"Low shelf", L"Peak", L"High shelf"};
inline constexpr std::array<const wchar_t*, 6> typeKeywords{L"high cut", L"low cut", L"notch",
                                                            L"low shelf", L"peak", L"high shelf"};
inline constexpr std::array<const wchar_t*, 8> orderTexts{L"6 dB/oct", L"12 dB/oct", L"18 dB/oct", L"24 dB/oct",
                                                          L"36 dB/oct", L"48 dB/oct", L"72 dB/oct", L"96 dB/oct"};
inline constexpr std::array<const wchar_t*, 8> orderKeywords{L"6 db/oct", L"12 db/oct", L"18 db/oct", L"24 db/oct",
                                                             L"36 db/oct", L"48 db/oct", L"72 db/oct", L"96 db/oct"};
inline constexpr std::array<const wchar_t*, 3> stereoTexts{L"Stereo", L"A", L"B"};
inline constexpr std::array<const wchar_t*, 3> stereoKeywords{L"stereo", L"a", L"b"};
inline constexpr std::array<const wchar_t*, 3> oversampleTexts{L"Off", L"x2", L"Auto"};
inline constexpr std::array<const wchar_t*, 3> oversampleKeywords{L"off", L"x2", L"auto"};

// A section's filter type, roll-off and channels, and the product's oversampling. Typed text
// picks the first choice whose lower-case text begins with it; none picks the first.
class TypeFormatter : public ListedFormatter<typeTexts, typeKeywords>
{
};
class OrderFormatter : public ListedFormatter<orderTexts, orderKeywords>
{
};
class StereoModeFormatter : public ListedFormatter<stereoTexts, stereoKeywords>
{
};
class OversampleFormatter : public ListedFormatter<oversampleTexts, oversampleKeywords>
{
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
