#pragma once

#include "engine/core/DataStream.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "products/ModelStorage.h"
#include "products/ProductDspModel.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace corvid::filter {

struct FilterConstants
{
    enum Type : int32_t
    {
        lowPass = 0,
        bandPass = 1,
        highPass = 2,
        notch = 3,
        lowShelf = 4,
        peak = 5,
        highShelf = 6,
    };
    static constexpr int32_t typeCount = 7;
    // "Cutoff", Hz.
    static constexpr float cutoffMin = 20.0f;
    static constexpr float cutoffMax = 20480.0f;
    static constexpr float defaultCutoff = 440.0f;
    static constexpr float qMin = 0.1f;
    static constexpr float qMax = 12.0f;
    static constexpr float defaultQ = 0.707f;
    // "Gain", dB: used by the shelves and the peak.
    static constexpr float gainMin = -12.0f;
    static constexpr float gainMax = 12.0f;
    // "Slope": how many second-order sections run in series.
    static constexpr int32_t slopeMin = 1;
    static constexpr int32_t slopeMax = 6;
};

// The processed audio on its way to the panel's spectrum view.
using FilterAnalysisStream = DataStream<float, 65536>;

// The stream and whether a panel reads it, made once per instance and shared by both models
// (each holds its own view of one allocation). Nobody listening, nothing is written.
// Made only by makeFilterAnalysis, on fresh pages of its own: an instance whose panel never
// opens keeps the ring's 256 kB as address space only. Throws std::bad_alloc when the pages
// cannot be had.
struct FilterAnalysis;
std::shared_ptr<FilterAnalysis> makeFilterAnalysis();

struct FilterAnalysis
{
    std::atomic<bool> panelAttached{false};
    FilterAnalysisStream stream;

private:
    // The pages read as zero: the ring's values are left as they are.
    FilterAnalysis() noexcept : stream(ZeroFilledStorage{}) {}
    friend std::shared_ptr<FilterAnalysis> makeFilterAnalysis();
};

// Positions in the complete parameter list (and the processing model's states).
namespace FilterIndex {
inline constexpr int32_t enabled = 0;
inline constexpr int32_t type = 1;
inline constexpr int32_t cutoff = 2;
inline constexpr int32_t q = 3;
inline constexpr int32_t gain = 4;
inline constexpr int32_t slope = 415;
inline constexpr int32_t count = 416;
} // namespace FilterIndex

// The filter's complete list, host list and save order.
const ProductParameterTable& filterParameterTable();

// "× 1" to "× 6"; typed text reads as a plain integer.
template <typename T>
class SlopeFormatter;

template <>
class SlopeFormatter<int32_t> : public RawFormatter<int32_t>
{
public:
    SlopeFormatter() : RawFormatter<int32_t>(false, 3, L"") {}
    std::wstring format(int32_t value) const override;
};

// Editor side. Own parameters in order: Type, Cutoff, Q, Gain, Slope.
class FilterEditorModel : public ProductEditorModel, public InModelStorage
{
public:
    FilterEditorModel(const PluginDescriptor& descriptor, HostContext context);
    ~FilterEditorModel() override;

    Parameter<FilterConstants::Type, true> type;
    Parameter<float, false> cutoff;
    Parameter<float, false> q;
    Parameter<float, false> gain;
    Parameter<int32_t, false> slope;
    // Set by the factory before initialize; the processing model holds the same stream.
    std::shared_ptr<FilterAnalysisStream> analysisStream;
    std::shared_ptr<std::atomic<bool>> panelAttached;
};

// Processing side: the shared sub-models and the five own states with their own mappers.
class FilterDspModel : public ProductDspModel<DspModel>
{
public:
    explicit FilterDspModel(HostContext context);
    ~FilterDspModel() override;

    EnumMapper<FilterConstants::Type> typeMapper{FilterConstants::typeCount};
    ExponentialMapper<float> cutoffMapper{FilterConstants::cutoffMin, FilterConstants::cutoffMax, 0.0f};
    ExponentialMapper<float> qMapper{FilterConstants::qMin, FilterConstants::qMax, 0.0f};
    LinearMapper<float> gainMapper{FilterConstants::gainMin, FilterConstants::gainMax};
    LinearMapper<int32_t> slopeMapper{FilterConstants::slopeMin, FilterConstants::slopeMax};
    DspParameterState type;
    DspParameterState cutoff;
    DspParameterState q;
    DspParameterState gain;
    DspParameterState slope;
    std::shared_ptr<FilterAnalysisStream> analysisStream;
    std::shared_ptr<std::atomic<bool>> panelAttached;
};

} // namespace corvid::filter
