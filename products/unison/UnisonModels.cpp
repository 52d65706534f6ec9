/*
 * Describes the unison effect's five parameters to both halves of the product: the editor model
 * gets names, ranges, texts and defaults, the audio-side model raw values with their mappers. Both
 * constructors bind through one shared table, whose own(n) entries stand for the n-th parameter,
 * counted from 0, in the list each model passes. That list therefore has to keep the order Voices,
 * Motion, Detune, Spread, Mix in both. Motion's text conversion sits here too, turning the choice
 * into its name and typed text back into a choice.
 */
#include "products/unison/UnisonModels.h"

#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <memory>
#include <string_view>

namespace corvid::unison {

std::wstring MotionFormatter::format(int32_t value) const
{
    switch (value) {
    case UnisonConstants::Random: return L"Random";
    case UnisonConstants::Symmetric: return L"Symmetric";
    case UnisonConstants::Sine: return L"Sine";
    // A value that is none of the three choices gives an empty text.
    default: return {};
    }
}

// Accepts a leading part of a name in either case: "SY" becomes "sy" and gives Symmetric, while
// "si" falls through to Sine. Text that fits no name gives Random, and so does empty text, since a
// name starts with it.
int32_t MotionFormatter::parse(const std::wstring& text) const
{
    const std::wstring lower = toLower(text);
    // "Symmetric" is tried before "Sine", so a lone "s" means it.
    if (std::wstring_view(L"random").starts_with(lower))
        return UnisonConstants::Random;
    if (std::wstring_view(L"symmetric").starts_with(lower))
        return UnisonConstants::Symmetric;
    if (std::wstring_view(L"sine").starts_with(lower))
        return UnisonConstants::Sine;
    return UnisonConstants::Random;
}

const ProductParameterTable& unisonParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    // Built on the first call and kept from then on, so both models bind against the same object.
    static const ProductParameterTable table =
        ProductParameterTable::Builder(productId("wtun"))
            .own(0) // Voices
            .own(2) // Detune
            .own(3) // Spread
            .own(4) // Mix
            .global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slots()
            .defaults(enabled)
            .defaults(minimized)
            .defaults(lowPrecisionWorkaround)
            .own(1) // Motion: added after the first release, so it sits behind the shared entries
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .host({S{S::Group::own, 0}, S{S::Group::own, 2}, S{S::Group::own, 3}, S{S::Group::own, 4},
                   S{S::Group::defaults, enabled}, S{S::Group::own, 1}})
            .build();
    return table;
}

UnisonEditorModel::UnisonEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(unisonParameterTable(), descriptor, context)
{
    using C = UnisonConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto voicesRange = std::make_shared<LinearMapper<int32_t>>(C::voicesMin, C::voicesMax);
    static const auto motionRange = std::make_shared<EnumMapper<C::Motion>>(C::motionCount);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto voicesText = std::make_shared<RawFormatter<int32_t>>(false, 3, L"voices");
    static const auto motionText = std::make_shared<MotionFormatter>();
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    voices.setup(L"Voices", C::defaultVoices, voicesRange, voicesText, false, L"Sets the number of unison voices.",
                 false, 1, 2, true);
    motion.setup(L"Motion", C::Random, motionRange, motionText, false,
                 L"Selects the pattern in which the voices are modulated.", false, 1, 2, true);
    detune.setup(L"Detune", 0.0f, unitRange, percentText, true,
                 L"Detunes unison voices by modulating their time delay.", false, 1, 2, true);
    spread.setup(L"Spread", 0.0f, unitRange, percentText, true,
                 L"Adds stereo width by panning unison voices left and right.", false, 1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.",
              false, 1, 2, true);
    bindTable({&voices, &motion, &detune, &spread, &mix});
}

UnisonEditorModel::~UnisonEditorModel() = default;


UnisonDspModel::UnisonDspModel(HostContext)
{
    using C = UnisonConstants;
    // Only the mapper's address is kept, so a mapper has to live as long as the state using it.
    auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool continuous) {
        s.raw = raw;
        s.mapper = &mapper;
        // The processor glides the gains, the centres and the rate itself.
        s.modulated = continuous;
    };
    // The braces make Voices and Motion int32_t, the type process() reads them back as; the other
    // three are read as floats.
    init(voices, voicesMapper, toRawData(int32_t{C::defaultVoices}), false);
    init(motion, motionMapper, toRawData(int32_t{C::Random}), false);
    init(detune, detuneMapper, toRawData(0.0f), true);
    // At Spread 0 each voice's pan angle is π/4, so its left and right gains are equal.
    init(spread, spreadMapper, toRawData(0.0f), true);
    // Starts where the editor's Mix does: the dry weight 1 − 1 is 0, so only the voices sound.
    init(mix, mixMapper, toRawData(1.0f), true);
    unisonParameterTable().bind(*this, {&voices, &motion, &detune, &spread, &mix}, defaults, globals);
}

UnisonDspModel::~UnisonDspModel() = default;

} // namespace corvid::unison
