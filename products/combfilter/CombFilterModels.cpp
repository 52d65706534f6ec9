/*
 * Describes the comb filter's parameters once and builds two models on that description. A single
 * table fixes the order of all entries and the part of them shown to the host. The editor model
 * gives its four parameters ranges, texts and defaults, while the processing model gives its four
 * states raw values, mappers and flags; each then binds its members to the same table. Defaults
 * and ranges are set separately on the two sides, so a change to one must be made to the other.
 */
#include "products/combfilter/CombFilterModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::combfilter {

// The table is a function-local static: the first call builds it, thread-safely, and later calls
// return the same object, so both models can keep using the reference.
const ProductParameterTable& combFilterParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // The order of these calls decides each entry's position, which CombFilterIndex repeats as
    // constants: enabled is 0, Cutoff to Stereo are 1 to 4, and the whole list has 415 entries.
    // Inserting or moving a line shifts the later positions and the save order.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtcf"))
            .defaults(enabled)
            .own(0) // Cutoff
            .own(1) // Mix
            .own(2) // Polarity
            .own(3) // Stereo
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
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2},
                   S{S::Group::own, 3}})
            .build();
    return table;
}

CombFilterEditorModel::CombFilterEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(combFilterParameterTable(), descriptor, context)
{
    using C = CombFilterConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto cutoffRange = std::make_shared<ExponentialMapper<float>>(C::cutoffMin, C::cutoffMax, 0.0f);
    // Only Mix uses this range, whereas the switch range below serves both Polarity and Stereo,
    // which differ only in their texts.
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto switchRange = std::make_shared<BoolMapper>();
    static const auto hzText = std::make_shared<HzFormatter<float>>(false);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto polarityText = std::make_shared<BoolFormatter>(L"Minus", L"Plus");
    static const auto stereoText = std::make_shared<BoolFormatter>(L"On", L"Off");
    cutoff.setup(L"Cutoff", C::defaultCutoff, cutoffRange, hzText, true,
                 L"Cutoff setting for the filter, the distance between each peak.", false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.",
              false, 1, 2, true);
    polarity.setup(L"Polarity", 0, switchRange, polarityText, true,
                   L"The polarity setting swaps troughs for peaks and vice versa, with the plus setting having a "
                   L"peak at 0 Hz, and the minus setting a trough at 0 Hz.",
                   false, 1, 2, true);
    stereo.setup(L"Stereo", 0, switchRange, stereoText, true,
                 L"The stereo setting flips the polarity setting for the right channel, allowing the the comb "
                 L"filter to be used for mono compatible stereo widening.",
                 false, 1, 2, true);
    // The list position is the number given to own() in the table, so Cutoff must stay first (0)
    // and Stereo last (3).
    bindTable({&cutoff, &mix, &polarity, &stereo});
}

CombFilterEditorModel::~CombFilterEditorModel() = default;


CombFilterDspModel::CombFilterDspModel(HostContext)
{
    using C = CombFilterConstants;
    // The state keeps a bare pointer to its mapper. That holds because mapper and state are
    // members of the same model and share its lifetime; a mapper local to the constructor would
    // leave the pointer dangling.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool ramped) {
        s.raw = raw;
        s.mapper = &mapper;
        s.modulated = true;
        s.ramped = ramped;
    };
    // The switches take a new value at the start of a block; the two levels move across it.
    init(cutoff, cutoffMapper, toRawData(C::defaultCutoff), true);
    init(mix, mixMapper, toRawData(1.0f), true);
    // Switches are stored as int32_t raw data, not as bool, so the initial zero is given that type
    // explicitly.
    init(polarity, polarityMapper, toRawData(int32_t{0}), false);
    init(stereo, stereoMapper, toRawData(int32_t{0}), false);
    combFilterParameterTable().bind(*this, {&cutoff, &mix, &polarity, &stereo}, defaults, globals);
}

CombFilterDspModel::~CombFilterDspModel() = default;

} // namespace corvid::combfilter
