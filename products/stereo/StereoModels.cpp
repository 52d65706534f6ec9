/*
 * Sets up the stereo product's five own parameters twice: as editor parameters with names, ranges
 * and texts, and as raw processing states with mappers. Both constructors hand their five to one
 * shared parameter table in the order Width, Mid, Pan, Pan Position, Correlation, and the table's
 * own(n) entries count into that order. The same ranges and defaults appear on both sides and have
 * to change together.
 */
#include "products/stereo/StereoModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::stereo {

namespace {

const wchar_t* const stereoMeterHelp =
    L"Displays the current balance and channel correlation. When the meter moves into the red area the "
    L"correlation is less than zero, which can cause problems with mono compatibility.";

} // namespace

// Built on the first call and shared by both models from then on. The builder calls run in list
// order, so moving or inserting one shifts the positions held in StereoIndex; this is why Mid, own
// number 1, stands after the slot triples.
const ProductParameterTable& stereoParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // The host list has an order of its own (enabled, Width, Pan, Mid) and leaves out the two
    // meter readings.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtst"))
            .defaults(enabled)
            .own(0) // Width
            .own(2) // Pan
            .own(3) // Pan Position
            .own(4) // Correlation
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slotTriples()
            .global(modulationConfigurationVersion)
            .own(1) // Mid, added later
            .slotMultipliers()
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host({S{S::Group::defaults, enabled}, S{S::Group::own, 0}, S{S::Group::own, 2}, S{S::Group::own, 1}})
            .build();
    return table;
}

StereoEditorModel::StereoEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(stereoParameterTable(), descriptor, context)
{
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto widthRange =
        std::make_shared<PowMapper<float>>(0.0f, StereoConstants::widthMax, StereoConstants::curve);
    static const auto midRange = std::make_shared<PowMapper<float>>(0.0f, 1.0f, StereoConstants::curve);
    // Correlation also runs from −1 to 1 and shares this range with Pan.
    static const auto panRange = std::make_shared<LinearMapper<float>>(-1.0f, 1.0f);
    static const auto balanceRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto panText = std::make_shared<PanFormatter<float>>();
    width.setup(L"Width", 1.0f, widthRange, percentText, true,
                L"Adjusts the stereo width. The input audio must have at least a little stereo information for this "
                L"knob to do anything.",
                false, 1, 2, true);
    mid.setup(L"Mid", 1.0f, midRange, percentText, true, L"Adjusts the gain of the mono content.", false, 1, 2, true);
    pan.setup(L"Pan", 0.0f, panRange, panText, true, L"Adjusts the panning.", false, 1, 2, true);
    panPosition.setup(L"Pan Position", 0.0f, balanceRange, percentText, false, stereoMeterHelp, false, 2, 0, false);
    correlation.setup(L"Correlation", 0.0f, panRange, percentText, false, stereoMeterHelp, false, 2, 0, false);
    // The place in this list is the number that own() uses: 0 is Width, 1 is Mid, 4 is
    // Correlation.
    bindTable({&width, &mid, &pan, &panPosition, &correlation});
}

StereoEditorModel::~StereoEditorModel() = default;


StereoDspModel::StereoDspModel(HostContext)
{
    // The state keeps a pointer to a mapper that is a member of this same model, so the pointer is
    // valid for as long as the model lives.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, float raw, bool control) {
        s.raw = toRawData(raw);
        s.mapper = &mapper;
        s.modulated = control;
    };
    // The start values match the editor's defaults: 1, 1, 0, 0, 0.
    init(width, widthMapper, 1.0f, true);
    init(mid, midMapper, 1.0f, true);
    init(pan, panMapper, 0.0f, true);
    // The two meter readings are results, not controls, so they are not marked as modulated.
    init(panPosition, panPositionMapper, 0.0f, false);
    init(correlation, correlationMapper, 0.0f, false);
    // Must list the states in the order of the editor's bindTable call, since both are resolved
    // against the same table.
    stereoParameterTable().bind(*this, {&width, &mid, &pan, &panPosition, &correlation}, defaults, globals);
    outputChanges.reserve(2); // the two meter readings, each listed at most once per hand-over
}

StereoDspModel::~StereoDspModel() = default;


} // namespace corvid::stereo
