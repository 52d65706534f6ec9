/*
 * Sets up the effect's parameters twice: for the editor with names, ranges and display texts, and
 * for processing with raw values and mappers. Both sides bind their six parameters to the one
 * shared table in the same order, so a position means the same parameter on each. Ranges and
 * defaults are given separately on the two sides, and a change to one has to be made to the other.
 */
#include "products/phasedistortion/PhaseDistortionModels.h"

#include "engine/registry/ProductTable.h"
#include "products/ParameterLayouts.h"

#include <memory>

namespace corvid::phasedistortion {

const ProductParameterTable& phaseDistortionParameterTable()
{
    // Built on the first call and shared from then on. Bias is the last own position, so bias + 1
    // gives 6, the number of own parameters; one added after it has to move both counts.
    static const ProductParameterTable table = ownFirstParameterTable(
        productId("wtpd"), PhaseDistortionIndex::bias + 1, PhaseDistortionIndex::bias + 1);
    return table;
}

PhaseDistortionEditorModel::PhaseDistortionEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(phaseDistortionParameterTable(), descriptor, context)
{
    using C = PhaseDistortionConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto spreadRange = std::make_shared<LinearMapper<float>>(0.0f, C::spreadMax);
    static const auto toneRange = std::make_shared<ExponentialMapper<float>>(C::toneMin, C::toneMax, 0.0f);
    static const auto biasRange = std::make_shared<LinearMapper<float>>(C::biasMin, C::biasMax);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto phaseText = std::make_shared<PhaseFormatter<float>>();
    static const auto hzText = std::make_shared<HzFormatter<float>>(false);
    drive.setup(L"Drive", 0.0f, unitRange, percentText, true, L"Amount of distortion.", false, 1, 2, true);
    spread.setup(L"Spread", 0.0f, spreadRange, phaseText, true, L"Spreads phase offset for left and right channels.",
                 false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    normalize.setup(L"Normalize", 0.0f, unitRange, percentText, true,
                    L"Normalizes the signal, making the effect insensitive to input gain.", false, 1, 2, true);
    tone.setup(L"Tone", C::defaultTone, toneRange, hzText, true, L"Filters the modulation.", false, 1, 2, true);
    bias.setup(L"Bias", 0.0f, biasRange, phaseText, true, L"Adds a constant phase offset.", false, 1, 2, true);
    addSidechainSelector({ParameterVersionRange{C::firstVersionWithKeyInput, C::stateVersion, 2}});
    // The order follows PhaseDistortionIndex, not the order of the knobs on the panel.
    bindTable({&drive, &spread, &mix, &normalize, &tone, &bias});
}

PhaseDistortionEditorModel::~PhaseDistortionEditorModel() = default;


PhaseDistortionDspModel::PhaseDistortionDspModel(HostContext)
{
    using C = PhaseDistortionConstants;
    // The state keeps the mapper's address, which holds because mappers and states are members of
    // the same model.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, float raw) {
        s.raw = toRawData(raw);
        s.mapper = &mapper;
        s.ramped = true;
        s.modulated = true;
    };
    // With Drive, Spread and Bias at 0 the rotation angle is 0, so the wet signal starts out as
    // the unrotated real part.
    init(drive, driveMapper, 0.0f);
    init(spread, spreadMapper, 0.0f);
    init(mix, mixMapper, 1.0f);
    init(normalize, normalizeMapper, 0.0f);
    init(tone, toneMapper, C::defaultTone);
    init(bias, biasMapper, 0.0f);
    phaseDistortionParameterTable().bind(*this, {&drive, &spread, &mix, &normalize, &tone, &bias}, defaults, globals);
}

PhaseDistortionDspModel::~PhaseDistortionDspModel() = default;


} // namespace corvid::phasedistortion
