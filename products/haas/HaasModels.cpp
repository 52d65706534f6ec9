/*
 * Builds the Haas product's parameter table and binds the editor and processing models to it. The
 * table is made once, on first use, and both constructors hand over their own parameters as
 * channel, then delay, which must match own entries 0 and 1. The editor side sets up ranges, texts
 * and defaults, while the processing side holds the raw values that HaasDsp reads in each block
 * with signal.
 */
#include "products/haas/HaasModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::haas {

const ProductParameterTable& haasParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // The order of these calls is the order of the list: enabled, channel and delay come first to
    // match positions 0, 1 and 2 in HaasIndex. The host list names just those three.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtha"))
            .defaults(enabled)
            .own(0) // Channel
            .own(1) // Delay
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
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}, S{S::Group::own, 1}})
            .build();
    return table;
}

HaasEditorModel::HaasEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(haasParameterTable(), descriptor, context)
{
    using C = HaasConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto channelRange = std::make_shared<BoolMapper>();
    static const auto channelText = std::make_shared<BoolFormatter>(L"Right", L"Left");
    static const auto delayRange = std::make_shared<ExponentialMapper<float>>(C::delayMin, C::delayMax, 0.0f);
    static const auto delayText = std::make_shared<MsFormatter<float>>();
    channel.setup(L"Channel", C::right, channelRange, channelText, true, L"Which channel to delay.", false, 1, 2, true);
    delay.setup(L"Delay", C::defaultDelay, delayRange, delayText, true, L"The delay time.", false, 1, 2, true);
    bindTable({&channel, &delay});
}

HaasEditorModel::~HaasEditorModel() = default;


HaasDspModel::HaasDspModel(HostContext)
{
    // Raw values must be stored as the type their reader uses: HaasDsp takes channel as int32_t
    // and delay as float.
    channel.raw = toRawData(int32_t{HaasConstants::right});
    // The state points at a mapper inside this object, so the model must stay at its address while
    // the state is in use.
    channel.mapper = &channelMapper;
    channel.modulated = true;
    delay.raw = toRawData(HaasConstants::defaultDelay);
    delay.mapper = &delayMapper;
    delay.modulated = true;
    haasParameterTable().bind(*this, {&channel, &delay}, defaults, globals);
}

HaasDspModel::~HaasDspModel() = default;


} // namespace corvid::haas
