#pragma once

#include "engine/core/DataBlock.h"
#include "engine/core/DataStream.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/dsp/StereoMatrix.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/model/ReferenceDspModel.h"
#include "engine/registry/HostContext.h"
#include "products/EqualizerCommon.h"
#include "products/ModelStorage.h"
#include "products/ProductDspModel.h"
#include "products/equalizer/EqualizerSections.h"

#include <cstdint>
#include <memory>

namespace corvid::equalizer {

struct EqualizerConstants : EqualizerViewConstants
{
    enum Oversample : int32_t
    {
        off = 0,
        x2 = 1,
        automatic = 2,
    };

    static constexpr int32_t sectionCount = 32;
    static constexpr int32_t parameterCount = 718;
    static constexpr int32_t stateVersion = 1021;
    // "Auto" oversamples below this host rate.
    static constexpr float autoOversampleBelow = equalizer::autoOversampleBelow;
    static constexpr float offsetMin = -120.0f;
    static constexpr float offsetMax = 120.0f;
    static constexpr float meterMax = 200.0f;
    static constexpr float viewGainMin = -31.5f;
    static constexpr float viewGainMax = 31.5f;
    static constexpr float viewFrequencyMin = 19.0f;
    static constexpr float viewFrequencyMax = 21000.0f;
};

// The views' streams: the output's mono mix, and the processed and side-chain frames.
using MonoStream = DataStream<float, 65536>;
using FrameStream = DataStream<StereoFrame, 65536>;

// Each on fresh zero pages of its own: an instance whose views never open keeps a ring as
// address space only. Throw std::bad_alloc.
std::shared_ptr<MonoStream> makeMonoStream();
std::shared_ptr<FrameStream> makeFrameStream();

// The stored reference spectrum: all zero at first, kept in host state from version 1002 on.
using ReferenceBlock = DataBlock<float, 16388>;
std::shared_ptr<ReferenceBlock> makeReferenceBlock();

// Positions in the complete parameter list (and the processing model's states).
namespace EqualizerIndex {
inline constexpr int32_t oversample = 0;
inline constexpr int32_t enabled = 406;
inline constexpr int32_t mix = 473;
inline constexpr int32_t msLeft = 474;
inline constexpr int32_t peakLeft = 475;
inline constexpr int32_t msRight = 476;
inline constexpr int32_t peakRight = 477;
inline constexpr int32_t eqMode = 478;
inline constexpr int32_t falloff = 479;
inline constexpr int32_t spectrum = 480;
inline constexpr int32_t configuration = 481;
inline constexpr int32_t gain = 482;
inline constexpr int32_t referenceMode = 707;
inline constexpr int32_t referenceStereo = 708;
inline constexpr int32_t offset = 713;
inline constexpr int32_t viewGainMin = 714;
inline constexpr int32_t viewGainMax = 715;
inline constexpr int32_t viewFrequencyMin = 716;
inline constexpr int32_t viewFrequencyMax = 717;
inline constexpr int32_t count = 718;

// A section's parameters, in record order.
enum SectionSlot : int32_t
{
    active = 0,
    sectionEnabled = 1,
    sortOrder = 2,
    type = 3,
    rollOff = 4,
    cutoff = 5,
    q = 6,
    sectionGain = 7,
    stereo = 8,
};
inline constexpr int32_t sectionSlotCount = 9;

// The position of slot `slot` of section `section` (0..31): the first eight sections'
// "Stereo" came later than their other slots and sits apart from them.
constexpr int32_t section(int32_t section, int32_t slot) noexcept
{
    if (section < 8)
        return slot == stereo ? 483 + section : 409 + 8 * section + slot;
    return 491 + 9 * (section - 8) + slot;
}
} // namespace EqualizerIndex

// The equaliser's complete list, host list and save order. Own parameters 0..15: "Oversample",
// "Mix", the four meters, "EQ Mode", "Falloff", "Spectrum", "Configuration", "Gain", "Offset"
// and the four view ranges. Children 2..33 are the sections, child 34 the reference settings.
const ProductParameterTable& equalizerParameterTable();

// One filter section's values as the processing reads them.
struct FilterSectionDspModel
{
    FilterSectionDspModel();
    FilterSectionDspModel(const FilterSectionDspModel&) = delete;
    FilterSectionDspModel& operator=(const FilterSectionDspModel&) = delete;

    DspParameterState* state(int32_t slot) noexcept;

    // Filters only with both on.
    bool isOn() const noexcept { return fromRawData<int32_t>(active.raw) != 0 && fromRawData<int32_t>(enabled.raw) != 0; }

    DspParameterState active;
    DspParameterState enabled;
    DspParameterState sortOrder;
    DspParameterState type;
    DspParameterState rollOff;
    DspParameterState cutoff;
    DspParameterState q;
    DspParameterState gain;
    DspParameterState stereo;
    BoolMapper activeMapper;
    BoolMapper enabledMapper;
    LinearMapper<int32_t> sortOrderMapper{FilterSectionConstants::sortOrderMin, FilterSectionConstants::sortOrderMax};
    EnumMapper<FilterSectionConstants::Type> typeMapper{FilterSectionConstants::typeCount};
    EnumMapper<FilterSectionConstants::Order> rollOffMapper{FilterSectionConstants::orderCount};
    ExponentialMapper<float> cutoffMapper{FilterSectionConstants::cutoffMin, FilterSectionConstants::cutoffMax};
    LinearMapper<float> qMapper{0.0f, 1.0f};
    LinearMapper<float> gainMapper{FilterSectionConstants::gainMin, FilterSectionConstants::gainMax};
    EnumMapper<FilterSectionConstants::StereoMode> stereoMapper{FilterSectionConstants::stereoModeCount};
};

// Processing side: 32 sections, the sixteen globals, the reference settings and the three
// streams the processor feeds (set by the factory before the first block).
class EqualizerDspModel : public ProductDspModel<DspModel>
{
public:
    using C = EqualizerConstants;

    explicit EqualizerDspModel(HostContext context = {});
    ~EqualizerDspModel() override;

    FilterSectionDspModel sections[C::sectionCount];
    ReferenceDspModel reference;

    DspParameterState oversample;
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
    DspParameterState offset;
    DspParameterState viewGainMin;
    DspParameterState viewGainMax;
    DspParameterState viewFrequencyMin;
    DspParameterState viewFrequencyMax;

    EnumMapper<C::Oversample> oversampleMapper{3};
    LinearMapper<float> mixMapper{0.0f, 1.0f};
    LinearMapper<float> msLeftMapper{0.0f, C::meterMax};
    LinearMapper<float> peakLeftMapper{0.0f, C::meterMax};
    LinearMapper<float> msRightMapper{0.0f, C::meterMax};
    LinearMapper<float> peakRightMapper{0.0f, C::meterMax};
    EnumMapper<C::EqMode> eqModeMapper{2};
    EnumMapper<C::SpectrumFalloff> falloffMapper{4};
    EnumMapper<C::SpectrumViewMode> spectrumMapper{4};
    LinearMapper<int32_t> configurationMapper{0, 1};
    LinearMapper<float> gainMapper{FilterSectionConstants::gainMin, FilterSectionConstants::gainMax};
    LinearMapper<float> offsetMapper{C::offsetMin, C::offsetMax};
    // The gain axis spans zero, which no exponential mapping can: linear.
    LinearMapper<float> viewGainMinMapper{C::viewGainMin, C::viewGainMax};
    LinearMapper<float> viewGainMaxMapper{C::viewGainMin, C::viewGainMax};
    LinearMapper<float> viewFrequencyMinMapper{C::viewFrequencyMin, C::viewFrequencyMax};
    LinearMapper<float> viewFrequencyMaxMapper{C::viewFrequencyMin, C::viewFrequencyMax};

    std::shared_ptr<MonoStream> monoStream;
    std::shared_ptr<FrameStream> processedStream;
    std::shared_ptr<FrameStream> sidechainStream;
};

} // namespace corvid::equalizer
