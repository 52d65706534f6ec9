/*
 * Sets up the formant filter's parameters for the editor and for the audio processing, and binds
 * both models to one shared table. The table refers to the product's own parameters by number, so
 * both constructors must list them in the same order: X, Y, Q, Lows, Highs. Ranges and defaults
 * come from the same constants on both sides, which keeps a value's meaning equal in the two.
 */
#include "products/vocalfilter/VocalFilterModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::vocalfilter {

const ProductParameterTable& vocalFilterParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // The order of the calls sets the positions: `enabled` takes 0 and own parameters 0 to 4 take
    // 1 to 5, as `VocalFilterIndex` expects. Inserting or moving an entry shifts those after it.
    // The table is built on the first call and shared from then on.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtvf"))
            .defaults(enabled)
            .own(0) // X
            .own(1) // Y
            .own(2) // Q
            .own(3) // Lows
            .own(4) // Highs
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
            .slotMultipliers()
            .empty() // two places stored states have always left empty
            .empty()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2},
                   S{S::Group::own, 3}, S{S::Group::own, 4}})
            .build();
    return table;
}

VocalFilterEditorModel::VocalFilterEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(vocalFilterParameterTable(), descriptor, context)
{
    using C = VocalFilterConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto xRange = std::make_shared<LinearMapper<float>>(C::xMin, C::xMax);
    static const auto yRange = std::make_shared<LinearMapper<float>>(C::yMin, C::yMax);
    static const auto qRange = std::make_shared<LinearMapper<float>>(C::qMin, C::qMax);
    static const auto switchRange = std::make_shared<BoolMapper>();
    static const auto hzText = std::make_shared<HzFormatter<float>>(false);
    static const auto qText = std::make_shared<RawFormatter<float>>(false, 3, L"");
    static const auto switchText = std::make_shared<BoolFormatter>(L"On", L"Off");
    const wchar_t* formantHelp = L"Selects two frequencies to boost.";
    x.setup(L"X", C::defaultX, xRange, hzText, true, formantHelp, false, 1, 2, true);
    y.setup(L"Y", C::defaultY, yRange, hzText, true, formantHelp, false, 1, 2, true);
    q.setup(L"Q", C::defaultQ, qRange, qText, true, L"Adjust how powerful and narrow the frequency boost is.", false,
            1, 2, true);
    lows.setup(L"Lows", 1, switchRange, switchText, true, L"Allow low frequencies through the filter.", false, 1, 2,
               true);
    highs.setup(L"Highs", 1, switchRange, switchText, true, L"Allow high frequencies through the filter.", false, 1,
                2, true);
    // Five parameters and two empty places make up the seven of `ownCount`.
    bindTable({&x, &y, &q, &lows, &highs, nullptr, nullptr});
}

VocalFilterEditorModel::~VocalFilterEditorModel() = default;


VocalFilterDspModel::VocalFilterDspModel(HostContext)
{
    using C = VocalFilterConstants;
    // The state keeps a pointer to a mapper that is a member of this same model, so a state must
    // not be used after its model is gone.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool ramped) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = ramped;
        s.modulated = true;
    };
    // The type stored here must be the one `VocalFilterDsp::design` reads back: float for X, Y and
    // Q, int32_t for the switches.
    init(x, xMapper, toRawData(C::defaultX), true);
    init(y, yMapper, toRawData(C::defaultY), true);
    init(q, qMapper, toRawData(C::defaultQ), true);
    init(lows, lowsMapper, toRawData(int32_t{1}), false); // a switch jumps at the next sub-block
    init(highs, highsMapper, toRawData(int32_t{1}), false);
    // The position in this list is the number given to `own` in the table; swapping two would tie
    // each state to the other's parameter.
    vocalFilterParameterTable().bind(*this, {&x, &y, &q, &lows, &highs}, defaults, globals);
}

VocalFilterDspModel::~VocalFilterDspModel() = default;


} // namespace corvid::vocalfilter
