/*
 * Defines the product's parameter list once and builds both the editor's and the processor's model
 * on it. The order of the builder calls fixes the positions, and the four own parameters are
 * passed to bindTable() and bind() in that same order. Both models use the same ranges and
 * starting values, so a normalised value means the same on either side. The analysis blocks are
 * plain members that stay empty until someone assigns them.
 */
#include "products/ravelon/RavelonModels.h"

#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <memory>
#include <stdexcept>

namespace corvid::ravelon {

// Built on the first call and shared by every model afterwards. Moving a builder line shifts the
// positions behind it, which would no longer agree with RavelonIndex or with the save order. The
// host list is much shorter: the four own parameters and the enabled switch.
const ProductParameterTable& ravelonParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wrvl"))
            .own(0) // Amount
            .own(1) // Frequency
            .own(2) // Pinch
            .own(3) // Please Ignore :(
            .global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .defaults(enabled)
            .slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host({S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2}, S{S::Group::own, 3},
                   S{S::Group::defaults, enabled}})
            .build();
    return table;
}

RavelonEditorModel::RavelonEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(ravelonParameterTable(), descriptor, context)
{
    using C = RavelonConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto amountRange = std::make_shared<LinearMapper<int32_t>>(0, C::maxSections);
    static const auto frequencyRange = std::make_shared<ExponentialMapper<float>>(C::frequencyMin, C::frequencyMax, 0.0f);
    // The fourth power gives the low values most of the travel: halfway, 0.5 + 15.5 × 0.0625 =
    // 1.46875.
    static const auto pinchRange = std::make_shared<PowMapper<float>>(C::pinchMin, C::pinchMax, C::pinchPower);
    static const auto switchRange = std::make_shared<BoolMapper>();
    static const auto amountText = std::make_shared<RawFormatter<int32_t>>(false, 0, L"");
    static const auto hzText = std::make_shared<HzFormatter<float>>(false);
    static const auto pinchText = std::make_shared<RawFormatter<float>>(false, 2, L"");
    static const auto switchText = std::make_shared<BoolFormatter>(toLower(L"Wut"), toLower(L"Lol"));
    amount.setup(L"Amount", C::defaultSections, amountRange, amountText, true, L"", false, 1, 2, true);
    frequency.setup(L"Frequency", C::defaultFrequency, frequencyRange, hzText, true, L"", false, 1, 2, true);
    pinch.setup(L"Pinch", C::pinchMin, pinchRange, pinchText, true, L"", false, 1, 2, true);
    pleaseIgnore.setup(L"Please Ignore :(", 1, switchRange, switchText, true, L"", false, 1, 2, true);
    // The order must match own(0) to own(3) in the table.
    bindTable({&amount, &frequency, &pinch, &pleaseIgnore});
}

RavelonEditorModel::~RavelonEditorModel() = default;

// Index 0 is the input block and 1 the output block; other indices give an empty pointer.
std::shared_ptr<DataBlockBase> RavelonEditorModel::getDataBlock(int i)
{
    if (i == 0)
        return share<DataBlockBase>(inputBlock.get());
    if (i == 1)
        return share<DataBlockBase>(outputBlock.get());
    return {};
}

RavelonDspModel::RavelonDspModel(HostContext)
{
    using C = RavelonConstants;
    // The state keeps the mapper's address, which is a member of this same model, so mapper and
    // state have to live and stay in place together.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool ramped) {
        s.raw = raw;
        s.mapper = &mapper;
        s.modulated = true;
        s.ramped = ramped;
    };
    // A section count cannot glide: it changes at the start of a host block.
    init(amount, amountMapper, toRawData(int32_t{C::defaultSections}), false);
    // Frequency and quality factor are continuous and are marked as ramped, unlike the section
    // count and the switch.
    init(frequency, frequencyMapper, toRawData(C::defaultFrequency), true);
    init(pinch, pinchMapper, toRawData(C::pinchMin), true);
    init(pleaseIgnore, pleaseIgnoreMapper, toRawData(int32_t{1}), false);
    // Bound last, once the four states hold their mapper and starting value, in the table's own
    // order.
    ravelonParameterTable().bind(*this, {&amount, &frequency, &pinch, &pleaseIgnore}, defaults, globals);
}

RavelonDspModel::~RavelonDspModel() = default;

} // namespace corvid::ravelon
