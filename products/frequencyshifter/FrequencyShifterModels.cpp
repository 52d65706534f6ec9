/*
 * Defines the frequency shifter's parameter list and the two models bound to it. The editor model
 * gives Shift a range, a text format and a label, while the processing model holds it as a raw
 * state in Hz. Both hand their Shift to the same table as its own entry 0, so a change to the
 * table's order reaches both sides.
 */
#include "products/frequencyshifter/FrequencyShifterModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::frequencyshifter {

const ProductParameterTable& frequencyShifterParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Built on the first call and shared from then on. The order of the calls sets the positions:
    // enabled comes first at 0 and Shift next at 1, as FrequencyShifterIndex has them.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtfs"))
            .defaults(enabled)
            .own(0) // Shift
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
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}})
            .build();
    return table;
}

FrequencyShifterEditorModel::FrequencyShifterEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(frequencyShifterParameterTable(), descriptor, context)
{
    using C = FrequencyShifterConstants;
    // Immutable and alike in every instance: made once per process.
    static const auto shiftRange = std::make_shared<LinearMapper<float>>(C::shiftMin, C::shiftMax);
    static const auto hzText = std::make_shared<HzFormatter<float>>(false);
    shift.setup(L"Shift", C::defaultShift, shiftRange, hzText, true, L"How much to shift all frequencies by.", false,
                1, 2, true);
    bindTable({&shift});
}

FrequencyShifterEditorModel::~FrequencyShifterEditorModel() = default;


FrequencyShifterDspModel::FrequencyShifterDspModel(HostContext)
{
    shift.raw = toRawData(FrequencyShifterConstants::defaultShift);
    // Points at this object's own member, which is declared before shift and so outlives it.
    shift.mapper = &shiftMapper;
    // The processor reads the modulated value; it ramps the frequency itself.
    shift.modulated = true;
    frequencyShifterParameterTable().bind(*this, {&shift}, defaults, globals);
}

FrequencyShifterDspModel::~FrequencyShifterDspModel() = default;

} // namespace corvid::frequencyshifter
