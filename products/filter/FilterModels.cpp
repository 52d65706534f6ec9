/*
 * Sets up the filter's five parameters for both sides of the product: the editor model gets
 * ranges, texts and descriptions, the DSP model raw values with their mappers. One table, built on
 * first use, describes how they are stored and shown to the host. Both models bind to it with
 * their parameters in the same order, type, cutoff, Q, gain and slope, which is what the table's
 * own indices 0 to 4 refer to. The memory for the spectrum's analysis data is also made here.
 */
#include "products/filter/FilterModels.h"

#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <memory>
#include <new>
#include <string_view>

#include <sys/mman.h>

namespace corvid::filter {

namespace {

// An entry's position in typeNames is the type's number, so the array must keep the order of the
// constants.
struct TypeName
{
    const wchar_t* text;
    const wchar_t* key; // lower-cased, what typed text is matched against
};

constexpr TypeName typeNames[FilterConstants::typeCount] = {
    {L"Low pass", L"low pass"},   {L"Band pass", L"band pass"}, {L"High pass", L"high pass"}, {L"Notch", L"notch"},
    {L"Low shelf", L"low shelf"}, {L"Peak", L"peak"},           {L"High shelf", L"high shelf"},
};

// Typed text picks the first type whose name it begins, else "Low pass".
class TypeFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override
    {
        // Values outside the table give an empty text instead of reading past it.
        if (value < 0 || value >= FilterConstants::typeCount)
            return {};
        return typeNames[value].text;
    }

    int32_t parse(const std::wstring& text) const override
    {
        // Only the typed text is lowered here, so the keys must already be lower case. The first
        // match wins: "high" gives High pass, and "high s" is needed for High shelf. Empty text
        // begins every name and so gives Low pass, as does text longer than the name, such as
        // "notch filter".
        const std::wstring lower = toLower(text);
        for (int32_t t = 0; t < FilterConstants::typeCount; ++t)
            if (std::wstring_view(typeNames[t].key).starts_with(lower))
                return t;
        return FilterConstants::lowPass;
    }
};

} // namespace

// A value of 2 reads "× 2".
std::wstring SlopeFormatter<int32_t>::format(int32_t value) const
{
    return L"\u00D7 " + std::to_wstring(value);
}

std::shared_ptr<FilterAnalysis> makeFilterAnalysis()
{
    // Anonymous pages read as zero without being touched, which the ring relies on.
    void* memory = ::mmap(nullptr, sizeof(FilterAnalysis), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mmap returns MAP_FAILED, not null, so a null test would miss it.
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    // Page by page: a huge page (the mapping merged into a neighbour that allows them) would
    // bring the whole ring in with the first write of its indexes. Advice only; failure is fine.
    ::madvise(memory, sizeof(FilterAnalysis), MADV_NOHUGEPAGE);
    auto* analysis = new (memory) FilterAnalysis;
    // Should the owner fail to be made, the deleter has already run.
    return std::shared_ptr<FilterAnalysis>(analysis, [](FilterAnalysis* gone) {
        // The object was made by placement new in mapped pages, so delete must not be used: the
        // destructor is run by hand, and then the same size is unmapped.
        gone->~FilterAnalysis();
        ::munmap(gone, sizeof(FilterAnalysis));
    });
}

const ProductParameterTable& filterParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Built once, on the first call, and shared by every model after that. The Slope entry comes
    // last in the sequence although the host list places it right after Gain.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtfi"))
            .defaults(enabled)
            .own(0) // Type
            .own(1) // Cutoff
            .own(2) // Q
            .own(3) // Gain
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
            .slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .own(4) // Slope, stored from the version that added it
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2},
                   S{S::Group::own, 3}, S{S::Group::own, 4}})
            .build();
    return table;
}

FilterEditorModel::FilterEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(filterParameterTable(), descriptor, context)
{
    using C = FilterConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto typeRange = std::make_shared<EnumMapper<C::Type>>(C::typeCount);
    static const auto typeText = std::make_shared<TypeFormatter>();
    // Cutoff and Q move on an exponential scale, gain on a linear one.
    static const auto cutoffRange = std::make_shared<ExponentialMapper<float>>(C::cutoffMin, C::cutoffMax, 0.0f);
    static const auto cutoffText = std::make_shared<HzFormatter<float>>(false);
    static const auto qRange = std::make_shared<ExponentialMapper<float>>(C::qMin, C::qMax, 0.0f);
    static const auto qText = std::make_shared<RawFormatter<float>>(false, 3, L"");
    static const auto gainRange = std::make_shared<LinearMapper<float>>(C::gainMin, C::gainMax);
    static const auto gainText = std::make_shared<RawFormatter<float>>(true, 2, L"dB");
    static const auto slopeRange = std::make_shared<LinearMapper<int32_t>>(C::slopeMin, C::slopeMax);
    static const auto slopeText = std::make_shared<SlopeFormatter<int32_t>>();
    type.setup(L"Type", C::lowPass, typeRange, typeText, false,
               L"The type of filter. Select between low pass, band pass, high pass, notch, low shelf, peak and high "
               L"shelf filters.",
               false, 1, 2, true);
    cutoff.setup(L"Cutoff", C::defaultCutoff, cutoffRange, cutoffText, true, L"The filter cutoff frequency.", false, 1,
                 2, true);
    q.setup(L"Q", C::defaultQ, qRange, qText, true,
            L"The filter Q setting. High values for Q will make the filter resonate at the cutoff frequency.", false, 1,
            2, true);
    gain.setup(L"Gain", 0.0f, gainRange, gainText, true,
               L"The gain value for the low shelf, peak and high shelf filter types.", false, 1, 2, true);
    slope.setup(L"Slope", C::slopeMin, slopeRange, slopeText, false,
                L"The slope of the filter cutoff, with 1x representing a classic 2-pole filter.", false, 1, 2, true);
    // The position in this list is the index used by own() in the table: type is 0 and slope is 4.
    // Reordering it would attach parameters to the wrong entries.
    bindTable({&type, &cutoff, &q, &gain, &slope});
}

FilterEditorModel::~FilterEditorModel()
{
    // Drops this model's hold on the shared analysis objects before the base class is torn down.
    analysisStream.reset();
    panelAttached.reset();
}


FilterDspModel::FilterDspModel(HostContext)
{
    using C = FilterConstants;
    // The mapper is kept by address, so it has to outlive the state. One flag switches both
    // ramping and modulation.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool controlled) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = controlled;
        s.modulated = controlled;
    };
    // The braces fix the raw bits as those of an int32_t, which is how FilterDsp reads type and
    // slope back.
    init(type, typeMapper, toRawData(int32_t{C::lowPass}), false); // structure changes crossfade instead
    init(cutoff, cutoffMapper, toRawData(C::defaultCutoff), true);
    init(q, qMapper, toRawData(C::defaultQ), true);
    init(gain, gainMapper, toRawData(0.0f), true);
    init(slope, slopeMapper, toRawData(int32_t{C::slopeMin}), false);
    // The list must match the editor model's order, so that both sides mean the same parameter by
    // an index.
    filterParameterTable().bind(*this, {&type, &cutoff, &q, &gain, &slope}, defaults, globals);
}

FilterDspModel::~FilterDspModel()
{
    analysisStream.reset();
    panelAttached.reset();
}


} // namespace corvid::filter
