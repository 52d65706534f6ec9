#pragma once

#include "engine/core/DataBlock.h"
#include "engine/core/DataStream.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/dsp/StereoMatrix.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/model/ReferenceDspModel.h"
#include "engine/core/model/ReferenceEditorModel.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/EqualizerCommon.h"
#include "products/ModelStorage.h"
#include "products/ProductDspModel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace corvid::graphiceq {

struct GraphicEqConstants : EqualizerViewConstants
{
    static constexpr int32_t bandCount = 31;
    // Band gains, dB.
    static constexpr float bandMin = -16.0f;
    static constexpr float bandMax = 16.0f;
    // "Gain", dB.
    static constexpr float gainMin = -30.0f;
    static constexpr float gainMax = 30.0f;
    // "Y Axis Min" and "Y Axis Max": a pair whose minimum is not below its maximum means that
    // no range was saved, which the defaults say.
    static constexpr float axisLimit = 31.5f;
    static constexpr int32_t stateVersion = 1023;
};

// Positions in the complete parameter list (and the processing model's states).
namespace GraphicEqIndex {
inline constexpr int32_t mix = 0;
inline constexpr int32_t modulationConfigurationVersion = 1;
inline constexpr int32_t enabled = 406;
inline constexpr int32_t unused = 407;
inline constexpr int32_t minimized = 408;
constexpr int32_t bandA(int32_t band) { return 409 + band; }
inline constexpr int32_t msLeft = 440;
inline constexpr int32_t peakLeft = 441;
inline constexpr int32_t msRight = 442;
inline constexpr int32_t peakRight = 443;
inline constexpr int32_t eqMode = 444;
inline constexpr int32_t falloff = 445;
inline constexpr int32_t spectrum = 446;
inline constexpr int32_t configuration = 447;
inline constexpr int32_t gain = 448;
constexpr int32_t bandB(int32_t band) { return 449 + band; }
inline constexpr int32_t referenceMode = 480;
inline constexpr int32_t available = 481;
inline constexpr int32_t measuring = 482;
inline constexpr int32_t referenceStereo = 483;
inline constexpr int32_t axisMin = 488;
inline constexpr int32_t axisMax = 489;
inline constexpr int32_t count = 490;
} // namespace GraphicEqIndex

// The graphic equaliser's complete list, host list and save order.
const ProductParameterTable& graphicEqParameterTable();

// The analysis objects one instance shares between its processor and its views.
using MonoStream = DataStream<float, 65536>;
using PairStream = DataStream<StereoFrame, 65536>;
// Four power spectra of 4097 bins: left, right, mid, side.
using SpectrumBlock = DataBlock<float, 16388>;

// Each on fresh zero pages of its own, so an instance whose views never open keeps the rings
// as address space only. Throw std::bad_alloc.
std::shared_ptr<MonoStream> makeMonoStream();
std::shared_ptr<PairStream> makePairStream();
// Saved in host state from version 1003 on; starts all zero.
std::shared_ptr<SpectrumBlock> makeSpectrumBlock();

using corvid::EqModeFormatter;
using corvid::SpectrumFalloffFormatter;
using corvid::SpectrumViewModeFormatter;

// One band of one set: its "Band Gain".
class BandEditorModel : public EditorModelComponent
{
public:
    BandEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return 1; }
    std::shared_ptr<ParameterBase> getOutput(int) override { return {}; }
    int getOutputCount() override { return 0; }
    int getChildCount() override { return 0; }
    std::shared_ptr<EditorModelComponent> getChild(int) override { return {}; }

    Parameter<float, false> gain;

protected:
    ParameterBase* parameterAt(int i) override;
};

// The input measurement of the match tool: "Available" (a measured profile is in the block)
// and "Measuring" (the processor hands the unprocessed input to the spectrum).
class ProfileEditorModel : public EditorModelComponent
{
public:
    ProfileEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return 2; }
    std::shared_ptr<ParameterBase> getOutput(int) override { return {}; }
    int getOutputCount() override { return 0; }
    int getChildCount() override { return 0; }
    std::shared_ptr<EditorModelComponent> getChild(int) override { return {}; }

    Parameter<bool, false> available;
    Parameter<bool, false> measuring;
    std::shared_ptr<SpectrumBlock> profileBlock;

protected:
    ParameterBase* parameterAt(int i) override;
};

// Editor side. Own parameters in order: Mix, the four meters, EQ Mode, Falloff, Spectrum,
// Configuration, Gain, Y Axis Min, Y Axis Max. Children 2 .. 32 are band set A, 33 .. 63 band
// set B, 64 the reference and 65 the profile.
class GraphicEqEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    static constexpr int firstBandA = 2;
    static constexpr int firstBandB = 33;
    static constexpr int referenceChild = 64;
    static constexpr int profileChild = 65;

    GraphicEqEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~GraphicEqEditorModel() override;

    void initialize() override;
    std::shared_ptr<PersistentName> getPersistentName(int i) override;
    int getPersistentNameCount() override { return 1; }
    std::shared_ptr<DataBlockBase> getDataBlock(int i) override;
    int getDataBlockCount() override { return 2; }
    void readState(StateStream& s, int context) override;

    Parameter<float, false> mix;
    Parameter<float, false> msLeft;
    Parameter<float, false> peakLeft;
    Parameter<float, false> msRight;
    Parameter<float, false> peakRight;
    Parameter<GraphicEqConstants::EqMode, true> eqMode;
    Parameter<GraphicEqConstants::SpectrumFalloff, true> falloff;
    Parameter<GraphicEqConstants::SpectrumViewMode, true> spectrum;
    Parameter<int32_t, false> configuration;
    Parameter<float, false> gain;
    Parameter<float, false> axisMin;
    Parameter<float, false> axisMax;

    std::array<BandEditorModel, GraphicEqConstants::bandCount> bandsA;
    std::array<BandEditorModel, GraphicEqConstants::bandCount> bandsB;
    ReferenceEditorModel reference;
    ProfileEditorModel profile;

    // Set by the factory; the processing model holds the same objects.
    std::shared_ptr<SpectrumBlock> referenceBlock;
    std::shared_ptr<MonoStream> outputStream;
    std::shared_ptr<PairStream> spectrumStream;
    std::shared_ptr<PairStream> sidechainStream;
};

// Processing side: the shared sub-models, both band sets, the reference and profile switches,
// the own states and the three streams the processor writes.
class GraphicEqDspModel : public ProductDspModel<DspModel>
{
public:
    explicit GraphicEqDspModel(HostContext context = {});
    ~GraphicEqDspModel() override;

    LinearMapper<float> mixMapper{0.0f, 1.0f};
    LinearMapper<float> meterMapper{0.0f, 200.0f};
    EnumMapper<GraphicEqConstants::EqMode> eqModeMapper{2};
    EnumMapper<GraphicEqConstants::SpectrumFalloff> falloffMapper{4};
    EnumMapper<GraphicEqConstants::SpectrumViewMode> spectrumMapper{4};
    LinearMapper<int32_t> configurationMapper{0, 1};
    LinearMapper<float> gainMapper{GraphicEqConstants::gainMin, GraphicEqConstants::gainMax};
    LinearMapper<float> axisMapper{-GraphicEqConstants::axisLimit, GraphicEqConstants::axisLimit};
    LinearMapper<float> bandMapper{GraphicEqConstants::bandMin, GraphicEqConstants::bandMax};
    BoolMapper switchMapper;

    DspParameterState mix;
    DspParameterState msLeft;
    DspParameterState peakLeft;
    DspParameterState msRight;
    DspParameterState peakRight;
    DspParameterState eqMode;
    DspParameterState falloff;
    DspParameterState spectrum;
    DspParameterState configuration;
    DspParameterState gain;
    DspParameterState axisMin;
    DspParameterState axisMax;
    std::array<DspParameterState, GraphicEqConstants::bandCount> bandsA;
    std::array<DspParameterState, GraphicEqConstants::bandCount> bandsB;
    ReferenceDspModel reference;
    DspParameterState available;
    DspParameterState measuring;

    std::shared_ptr<SpectrumBlock> profileBlock;
    std::shared_ptr<MonoStream> outputStream;
    std::shared_ptr<PairStream> spectrumStream;
    std::shared_ptr<PairStream> sidechainStream;
};

} // namespace corvid::graphiceq
