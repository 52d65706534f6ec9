/*
 * Lays out the saturator's parameter list once and builds the two models that share it.
 * torvaxParameterTable() fixes the order of the entries; the editor model binds its parameters to
 * those places and the processing model binds its states to them. Both bind calls must list their
 * members in the same order, or an edit would reach the wrong state. Starting values and ranges
 * are written on both sides as well and have to agree.
 */
#include "products/torvax/TorvaxModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::torvax {

const ProductParameterTable& torvaxParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        // Same literal as kProductId in TorvaxProduct.h; the two have to stay equal.
        ProductParameterTable::Builder b(productId("wtvx"));
        for (int32_t i = 0; i < 7; ++i)
            b.own(i); // places 5 and 6 stay empty
        // The order of these calls is the order of the list, which TorvaxIndex mirrors: own places
        // 0 to 6, five globals at 7 to 11, slot triples from 12 up to enabled at 312.
        b.global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .defaults(enabled);
        // Each meter takes an empty place and its two levels: after enabled at 312, child 2 fills
        // 313 to 315 and child 3 fills 316 to 318.
        for (int32_t meter : {2, 3})
            b.empty().child(meter, 1).child(meter, 2);
        return b.slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host({S{S::Group::own, 0}, S{S::Group::own, 1}, S{S::Group::own, 2}, S{S::Group::own, 3},
                   S{S::Group::own, 4}, S{S::Group::defaults, enabled}})
            .build();
    }();
    return table;
}

VuEditorModel::VuEditorModel()
{
    static const auto range = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto text = std::make_shared<PercentFormatter<float>>();
    left.setup(L"VU Left", 0.0f, range, text, false, L"", false, 2, 0, false);
    right.setup(L"VU Right", 0.0f, range, text, false, L"", false, 2, 0, false);
}

std::shared_ptr<ParameterBase> VuEditorModel::getParameter(int i) { return share(parameterAt(i)); }

ParameterBase* VuEditorModel::parameterAt(int i)
{
    // Place 0 yields null, as does an index out of range, although it is included in the count of
    // 3.
    if (i == 1)
        return &left;
    if (i == 2)
        return &right;
    return nullptr;
}

TorvaxEditorModel::TorvaxEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(torvaxParameterTable(), descriptor, context)
{
    using C = TorvaxConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto unit = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto signedUnit = std::make_shared<LinearMapper<float>>(-1.0f, 1.0f);
    // At half travel Color is 50 + 1950 · 0.25 = 537.5 Hz.
    static const auto colorRange = std::make_shared<PowMapper<float>>(C::colorMin, C::colorMax, C::colorPower);
    static const auto percent = std::make_shared<PercentFormatter<float>>();
    static const auto pan = std::make_shared<PanFormatter<float>>();
    static const auto hz = std::make_shared<HzFormatter<float>>(false);
    drive.setup(L"Drive", 0.0f, unit, percent, true, L"", false, 1, 2, true);
    fuzz.setup(L"Fuzz", 0.0f, unit, percent, true, L"", false, 1, 2, true);
    width.setup(L"Width", 0.0f, signedUnit, pan, true, L"", false, 1, 2, true);
    color.setup(L"Color", C::colorMin, colorRange, hz, true, L"", false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unit, percent, true, L"", false, 1, 2, true);
    // The position in the first list is the place in the table, so the two nulls hold 5 and 6.
    bindTable({&drive, &fuzz, &width, &color, &mix, nullptr, nullptr}, {&inputMeter, &outputMeter});
}

TorvaxEditorModel::~TorvaxEditorModel() = default;


TorvaxDspModel::TorvaxDspModel(HostContext)
{
    // The state keeps the address of a mapper that is a member of this model, so both have to live
    // and stay in place together.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, float raw) {
        s.raw = toRawData(raw);
        s.mapper = &mapper;
        s.ramped = true;
        s.modulated = true;
    };
    init(drive, driveMapper, 0.0f);
    init(fuzz, fuzzMapper, 0.0f);
    init(width, widthMapper, 0.0f);
    init(color, colorMapper, TorvaxConstants::colorMin);
    init(mix, mixMapper, 1.0f);
    std::vector<std::vector<DspParameterState*>> meters;
    for (VuDspModel* meter : {&inputMeter, &outputMeter}) {
        for (int k = 0; k < 3; ++k) {
            meter->levels[k].raw = toRawData(0.0f);
            meter->levels[k].mapper = &meter->mappers[k];
        }
        // Level 0 gets a value and a mapper above but is bound as null, matching the empty place
        // that starts each meter in the table.
        meters.push_back({nullptr, &meter->levels[1], &meter->levels[2]});
    }
    torvaxParameterTable().bind(*this, {&drive, &fuzz, &width, &color, &mix, nullptr, nullptr}, defaults, globals,
                                meters);
    outputChanges.reserve(4); // the four levels, each listed at most once per hand-over
}

TorvaxDspModel::~TorvaxDspModel() = default;

} // namespace corvid::torvax
