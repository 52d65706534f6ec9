/*
 * Describes the product's parameters for both sides: the editor model gives them names, ranges and
 * formatters, the processing model gives them raw states with mappers of their own. One table,
 * built on first use, places both sets in the same complete list. Both constructors must therefore
 * pass their eight parameters in the same order and agree on ranges. The inner chain is also set
 * up on both sides, and changes to the processing side's copy mark the modulation routing as out
 * of date.
 */
#include "products/vandrel/VandrelModels.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/model/EditorModelState.h"
#include "products/vandrel/VandrelProduct.h"

#include <stdexcept>

namespace corvid::vandrel {

namespace {

// Own parameters, in the editor model's order.
namespace Own {
// Places in the arrays given to bindTable and bind, not in the complete list: vuRms is 3 here but
// VandrelIndex::vuRms is 2, and trim is 2 here but 416 there. A new parameter needs the same place
// in both arrays.
constexpr int32_t midGlisk = 0;
constexpr int32_t highGlisk = 1;
constexpr int32_t trim = 2;
constexpr int32_t vuRms = 3;
constexpr int32_t vuPeak = 4;
constexpr int32_t configuration = 5;
constexpr int32_t link = 6;
constexpr int32_t clipCounter = 7;
} // namespace Own

// Shared by readState and writeState, so that what one writes the other can read.
constexpr EditorModelStateLayout kLayout{true};

} // namespace

const ProductParameterTable& vandrelParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // The order of these calls sets the positions in VandrelIndex: two own entries and VU RMS take
    // 0 to 2, six globals 3 to 8, the slots 9 to 408, five defaults 409 to 413, the remaining own
    // entries 414 to 418. An entry put in between shifts all that follow.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(kProductId)
            .own(Own::midGlisk)
            .own(Own::highGlisk)
            .own(Own::vuRms)
            .global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .global(sourceMaxedOut)
            .slots()
            .defaults(enabled)
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .defaults(locked)
            .own(Own::configuration)
            .own(Own::link)
            .own(Own::trim)
            .own(Own::vuPeak)
            .own(Own::clipCounter)
            .host({S{S::Group::own, Own::midGlisk}, S{S::Group::own, Own::highGlisk}, S{S::Group::defaults, enabled},
                   S{S::Group::own, Own::trim}})
            .build();
    return table;
}

VandrelEditorModel::VandrelEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(vandrelParameterTable(), descriptor, context)
{
    using C = VandrelConstants;
    auto unit = [] { return std::make_shared<LinearMapper<float>>(0.0f, 1.0f); };
    auto meter = [] { return std::make_shared<LinearMapper<float>>(0.0f, C::meterMax); };
    auto integer = [] { return std::make_shared<RawFormatter<int32_t>>(false, 3, L""); };
    midGlisk.setup(L"Mid Glisk", 0.0f, unit(), std::make_shared<PercentFormatter<float>>(), true, L"", false, 1, 2,
                   true);
    highGlisk.setup(L"High Glisk", 0.0f, unit(), std::make_shared<PercentFormatter<float>>(), true, L"", false, 1, 2,
                    true);
    // The default of 0 dB is the top of the range, so it normalises to 1, not 0, and −6 dB gives
    // 0.5. VandrelDsp sends this normalised value to the inner host's macro.
    trim.setup(L"Trim", 0.0f, std::make_shared<LinearMapper<float>>(C::trimMin, 0.0f),
               std::make_shared<RawFormatter<float>>(false, 1, L"dB"), true, L"", false, 1, 2, true);
    vuRms.setup(L"VU RMS", 0.0f, meter(), std::make_shared<DbFormatter<float>>(), false, L"", false, 2, 0, false);
    vuPeak.setup(L"VU Peak", 0.0f, meter(), std::make_shared<DbFormatter<float>>(), false, L"", false, 2, 0, false);
    configuration.setup(L"Configuration", 0, std::make_shared<LinearMapper<int32_t>>(0, 1), integer(), false, L"",
                        false, 1, 1, true);
    link.setup(L"Link", 0, std::make_shared<BoolMapper>(), std::make_shared<BoolFormatter>(L"On", L"Off"), false, L"",
               false, 1, 2, true);
    // The range ends where VandrelDsp::meter wraps: after 1000000 the next clip gives 0, so the
    // count stays within it.
    clipCounter.setup(L"Clip Counter", 0, std::make_shared<LinearMapper<int32_t>>(0, C::clipCounterMax), integer(),
                      false, L"", false, 2, 0, false);
    innerChain->setRevision(0);
    innerChain->setVersionRanges({});
    // VandrelController::loadInnerHost reads this back as the inner host's processor count, so it
    // must be set before a controller is built on the model.
    innerChain->setHostContextValue(context.processorCount);
    bindTable({&midGlisk, &highGlisk, &trim, &vuRms, &vuPeak, &configuration, &link, &clipCounter});
}

VandrelEditorModel::~VandrelEditorModel() = default;

std::shared_ptr<MasterTipletList> VandrelEditorModel::getTipletList(int i)
{
    // Another index gives null here, while the processing model's getTipletList throws
    // std::out_of_range.
    return i == 0 ? innerChain : nullptr;
}

void VandrelEditorModel::readState(StateStream& s, int context)
{
    readEditorModelState(*this, s, context, kLayout);
}

void VandrelEditorModel::writeState(StateStream& s)
{
    writeEditorModelState(*this, s, kLayout);
}


VandrelDspModel::VandrelDspModel(HostContext context)
{
    // Keeps the mapper's address, so the mapper must live as long as the state; here both are
    // members of the model. The last argument turns on ramping and modulation together, for the
    // three knobs only.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool controlled) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = controlled;
        s.modulated = controlled;
    };
    init(midGlisk, unitMapper, toRawData(0.0f), true);
    init(highGlisk, unitMapper, toRawData(0.0f), true);
    init(trim, trimMapper, toRawData(0.0f), true);
    init(vuRms, meterMapper, toRawData(0.0f), false);
    init(vuPeak, meterMapper, toRawData(0.0f), false);
    init(configuration, configurationMapper, toRawData(int32_t{0}), false);
    init(link, linkMapper, toRawData(int32_t{0}), false);
    // The raw value must be made from an int32_t, since VandrelDsp::meter reads it back as one.
    init(clipCounter, clipCounterMapper, toRawData(int32_t{0}), false);
    vandrelParameterTable().bind(
        *this, {&midGlisk, &highGlisk, &trim, &vuRms, &vuPeak, &configuration, &link, &clipCounter}, defaults, globals);
    // Reserved up front because outputs are listed on the audio thread, which must not allocate. A
    // further meter needs a larger number.
    outputChanges.reserve(3); // the three meters, each listed at most once per hand-over

    innerChain.setHostContextValue(context.processorCount);
    // An inner instance that comes or goes changes what the modulations can reach.
    innerChain.added.connect(listToken, [this](TipletList&, std::shared_ptr<TipletInstance>, int) {
        // Only sets a flag. VandrelDsp::updateParameters takes over chain changes before it
        // applies modulations, so the flag can be acted on in the same sub-block.
        routingChanged = true;
    });
    // Both handlers capture this and hang on listToken, which is declared after innerChain and so
    // is destroyed before it.
    innerChain.removed.connect(listToken, [this](TipletList&, std::shared_ptr<TipletInstance>, int) {
        routingChanged = true;
    });
}

VandrelDspModel::~VandrelDspModel() = default;

SlaveTipletList& VandrelDspModel::getTipletList(int i)
{
    if (i != 0)
        throw std::out_of_range("");
    return innerChain;
}

} // namespace corvid::vandrel
