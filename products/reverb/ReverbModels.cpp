/*
 * Builds the reverb's parameter table and ties both models to it. The table is made once and
 * shared; the editor model sets up six parameters with texts and ranges, the processing model six
 * states with mappers, and each then binds its six to the table in the same order. Defaults come
 * from ReverbConstants on both sides, so a new editor and a new processor start from equal values.
 */
#include "products/reverb/ReverbModels.h"

#include "engine/registry/ProductTable.h"

#include <memory>

namespace corvid::reverb {

const ProductParameterTable& reverbParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid; C++ runs this initialiser once even when several threads arrive together.
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wtrv"));
        for (int32_t i = 0; i < 6; ++i)
            b.own(i); // Size, Decay, Dampen, Width, Mix, Early
        // The order of these calls is part of the result: ReverbIndex holds fixed positions in the
        // complete list, such as 311 for enabled, so a call added, dropped or moved here means
        // checking those numbers. The host list is separate and names just the six own parameters
        // and enabled.
        return b.global(modulationConfigurationVersion)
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
                   S{S::Group::own, 4}, S{S::Group::own, 5}, S{S::Group::defaults, enabled}})
            .build();
    }();
    return table;
}

ReverbEditorModel::ReverbEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(reverbParameterTable(), descriptor, context)
{
    using C = ReverbConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto sizeRange = std::make_shared<ExponentialMapper<float>>(C::sizeMin, C::sizeMax, 0.0f);
    static const auto decayRange = std::make_shared<ExponentialMapper<float>>(C::decayMin, C::decayMax, 0.0f);
    static const auto dampenRange = std::make_shared<LinearMapper<float>>(0.0f, C::dampenMax);
    static const auto widthRange = std::make_shared<LinearMapper<float>>(0.0f, C::widthMax);
    // Shared by Mix and Early. These bounds are written out again in ReverbDspModel's mappers, so
    // a change here must be made there too, or the two sides would map the same position to
    // different values.
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto timeText = std::make_shared<MsFormatter<float>>();
    static const auto dampenText = std::make_shared<RawFormatter<float>>(false, 1, L"dB/s");
    size.setup(L"Size", C::defaultSize, sizeRange, percentText, true,
               L"Adjust the size of the virtual room that reverb simulates. Ranges from closet to church.", false, 1,
               2, true);
    decay.setup(L"Decay", C::defaultDecay, decayRange, timeText, true,
                L"The reverberation time, i.e. the time it takes for the reverb to go silent after sound has passed "
                L"through it.",
                false, 1, 2, true);
    dampen.setup(L"Dampen", C::defaultDampen, dampenRange, dampenText, true,
                 L"Adds damping to high frequencies so that they decay faster than low frequencies.", false, 1, 2,
                 true);
    width.setup(L"Width", C::defaultWidth, widthRange, percentText, true,
                L"Adjusts the stereo width of the reverb. At 100% the left and right channels are completely "
                L"uncorrelated in the wet sound.",
                false, 1, 2, true);
    mix.setup(L"Mix", C::defaultMix, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    early.setup(L"Early", C::defaultEarly, unitRange, percentText, true,
                L"Adjusts the balance between early and late reflections. A higher value will give a brighter and "
                L"more responsive reverb.",
                false, 1, 2, true);
    // Binding goes by position: this must stay the order of own entries 0 to 5, and the order
    // ReverbDspModel binds its states in.
    bindTable({&size, &decay, &dampen, &width, &mix, &early});
}

ReverbEditorModel::~ReverbEditorModel() = default;


ReverbDspModel::ReverbDspModel(HostContext)
{
    using C = ReverbConstants;
    // Gives a state its start value and mapper. The value is in the parameter's own unit (3.0 for
    // Decay means seconds), not a position from 0 to 1. The state keeps the mapper's address, so
    // the mapper must live as long as the state; here both are members of the same model.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, float raw) {
        s.raw = toRawData(raw);
        s.mapper = &mapper;
        // Host automation glides across a block's sub-blocks.
        s.ramped = true;
        s.modulated = true;
    };
    init(size, sizeMapper, C::defaultSize);
    init(decay, decayMapper, C::defaultDecay);
    init(dampen, dampenMapper, C::defaultDampen);
    init(width, widthMapper, C::defaultWidth);
    init(mix, mixMapper, C::defaultMix);
    init(early, earlyMapper, C::defaultEarly);
    // Comes after the states are filled in, and also hands over the inherited defaults and globals
    // sub-models, which hold the table's entries beyond the six own ones.
    reverbParameterTable().bind(*this, {&size, &decay, &dampen, &width, &mix, &early}, defaults, globals);
}

ReverbDspModel::~ReverbDspModel() = default;

} // namespace corvid::reverb
