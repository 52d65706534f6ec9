/*
 * Builds the gate's parameters twice, as editor models with names, ranges and texts and as a
 * processing model of raw states, and ties both to one table. The table numbers the own parameters
 * 0 to 7 and the patterns as children from 2, so the lists given to bindTable and bind must keep
 * that order. On the editor side a pattern's members are found by index through parameterAt and
 * childAt; on the processing side the function handed to bind resolves them. Step switches read
 * from a saved state are cut to their lowest bit on the way in.
 */
#include "products/trancegate/TranceGateModels.h"

#include "engine/core/SharedText.h"
#include "engine/platform/TextUtils.h"
#include "engine/registry/ProductTable.h"

#include <istream>
#include <memory>
#include <string_view>
#include <vector>

namespace corvid::trancegate {

namespace {

using C = TranceGateConstants;

// Indexed by C::Rate, so the order must match the enum. It also decides what parse finds: "1/8"
// stands before "1/8T", so the shorter text selects the plain note.
constexpr std::wstring_view rateTexts[C::rateCount] = {L"1/8", L"1/8T", L"1/16", L"1/16T", L"1/32", L"1/32T", L"1/64"};

} // namespace

// Built on the first call and shared from then on. The order of the builder calls sets each
// parameter's position, which TranceGateIndex repeats as numbers: "enabled" at 0, the own
// parameters at 1 to 8, the patterns from 9. Change both together.
const ProductParameterTable& tranceGateParameterTable()
{
    using S = ParameterEntry;
    using namespace SharedParameter;
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wttg"));
        b.defaults(enabled);
        for (int32_t i = 0; i < 8; ++i)
            b.own(i);
        // Child 2 + p is pattern p: its "Length", then each step's "On" and "Tie".
        for (int32_t p = 0; p < C::patternCount; ++p) {
            // For pattern 3, p is 2 and the child is 4: its "Length" lands at 9 + 129 * 2 = 267,
            // and the first step's "On" and "Tie" follow at 268 and 269.
            b.child(2 + p, 0);
            for (int32_t s = 0; s < C::stepCount; ++s)
                b.child(2 + p, s, 0).child(2 + p, s, 1);
        }
        // The host gets "enabled" and own parameters 0 to 6. Number 7, "Position", is left out
        // because the processor publishes it.
        std::vector<ParameterEntry> host{S{S::Group::defaults, enabled}};
        for (int32_t i = 0; i < 7; ++i)
            host.push_back(S{S::Group::own, i});
        return b.global(activeModulations)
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
            .host(std::move(host))
            .build();
    }();
    return table;
}

std::wstring RateFormatter::format(int32_t value) const
{
    // An unknown value gives an empty text; without the check it would index past rateTexts.
    if (value < 0 || value >= C::rateCount)
        return {};
    return std::wstring(rateTexts[value]);
}

// Both sides are lowered before comparing, so "1/16t" finds value 3, while "1/3" stops at "1/32",
// value 4. Empty text begins every entry and so selects value 0, as does text that matches
// nothing.
int32_t RateFormatter::parse(const std::wstring& text) const
{
    const std::wstring lower = toLower(text);
    for (int32_t v = 0; v < C::rateCount; ++v)
        if (toLower(std::wstring(rateTexts[v])).starts_with(lower))
            return v;
    return 0;
}

void StepSwitch::setRaw(ParameterRawData bits, int32_t source)
{
    // The source is tested as a flag, and bits from other sources pass unchanged. From a state, 3
    // becomes 1 and 2 becomes 0, which is what lowestBit in the processor would play.
    if ((source & ParameterSource::state) != 0)
        bits &= 1u;
    Parameter<bool, false>::setRaw(bits, source);
}

void StepSwitch::readState(std::istream& in)
{
    // All four stored bytes are consumed although one is used, so that the next value in the
    // stream is read from its right place.
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    // A stream that ends early leaves the bytes incomplete, so the default is taken instead of a
    // partial value.
    if (in.fail() || in.bad()) {
        resetToDefault(ParameterSource::state);
        return;
    }
    // Only the lowest bit is ever played; the higher bytes need not be read.
    setRaw(static_cast<ParameterRawData>(bytes[0]), ParameterSource::state);
}

TranceGateStepEditorModel::TranceGateStepEditorModel()
{
    // A model holds 8 * 64 = 512 steps, so names and formatter are made once and shared, not built
    // again for 1024 switches.
    static const SharedText onName = SharedText::intern(L"On");
    static const SharedText tieName = SharedText::intern(L"Tie");
    static const SharedText noHelp = SharedText::intern(L"");
    static const auto text = std::make_shared<RawFormatter<bool>>();
    on.setupInterned(onName, 0, nullptr, text, false, noHelp, false, 1, 2, true);
    tie.setupInterned(tieName, 0, nullptr, text, false, noHelp, false, 1, 2, true);
}

std::shared_ptr<ParameterBase> TranceGateStepEditorModel::getParameter(int i) { return share(parameterAt(i)); }

// The indices are those of the table's step entries, 0 for "On" and 1 for "Tie"; other indices
// give null.
ParameterBase* TranceGateStepEditorModel::parameterAt(int i)
{
    if (i == 0)
        return &on;
    if (i == 1)
        return &tie;
    return nullptr;
}

TranceGatePatternEditorModel::TranceGatePatternEditorModel()
{
    static const SharedText lengthName = SharedText::intern(L"Length");
    static const SharedText lengthHelp = SharedText::intern(L"The length of the current pattern.");
    static const auto range = std::make_shared<LinearMapper<int32_t>>(C::minLength, C::stepCount);
    static const auto text = std::make_shared<RawFormatter<int32_t>>(false, 3, L"");
    length.setupInterned(lengthName, C::defaultLength, range, text, false, lengthHelp, false, 1, 2, true);
    // Each step learns its place, 0 to 63, the same number the table gives it within its pattern.
    for (int32_t s = 0; s < C::stepCount; ++s)
        steps[s].setIndex(s);
}

std::shared_ptr<ParameterBase> TranceGatePatternEditorModel::getParameter(int i) { return share(parameterAt(i)); }

std::shared_ptr<EditorModelComponent> TranceGatePatternEditorModel::getChild(int i) { return share(childAt(i)); }

ParameterBase* TranceGatePatternEditorModel::parameterAt(int i) { return i == 0 ? &length : nullptr; }

EditorModelComponent* TranceGatePatternEditorModel::childAt(int i)
{
    return i >= 0 && i < C::stepCount ? &steps[i] : nullptr;
}

TranceGateEditorModel::TranceGateEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(tranceGateParameterTable(), descriptor, context)
{
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto timeRange = std::make_shared<ExponentialMapper<float>>(C::timeMin, C::timeMax, 0.0f);
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto rateRange = std::make_shared<EnumMapper<C::Rate>>(C::rateCount);
    static const auto patternRange = std::make_shared<LinearMapper<int32_t>>(1, C::patternCount);
    static const auto msText = std::make_shared<MsFormatter<float>>();
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto rateText = std::make_shared<RateFormatter>();
    static const auto plainText = std::make_shared<RawFormatter<int32_t>>(false, 3, L"");
    // Times are in seconds and shown through the millisecond formatter. The defaults from here to
    // "Pattern" are repeated in TranceGateDspModel's constructor; changing one alone would start
    // the two sides from different values.
    attack.setup(L"Attack", 0.02f, timeRange, msText, true, L"Attack time for the amplitude ADSR envelope.", false, 1,
                 2, true);
    decay.setup(L"Decay", 0.1f, timeRange, msText, true, L"Decay time for the amplitude ADSR envelope.", false, 1, 2,
                true);
    sustain.setup(L"Sustain", 1.0f, unitRange, percentText, true, L"Sustain level for the amplitude ADSR envelope.",
                  false, 1, 2, true);
    release.setup(L"Release", 0.02f, timeRange, msText, true, L"Release time for the amplitude ADSR envelope.", false,
                  1, 2, true);
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"The dry/wet mix of this effect. A lower value will let some of the unmodified signal through.", false,
              1, 2, true);
    resolution.setup(L"Resolution", C::thirtySecond, rateRange, rateText, false,
                     L"Length of one step in the sequencer.", false, 1, 2, true);
    pattern.setup(L"Pattern", 1, patternRange, plainText, false,
                  L"Switches between the eight different pattern slots.", false, 1, 2, true);
    // Published by the processor: the step it plays. Never stored, never an edit.
    position.setup(L"Position", C::defaultLength, nullptr, plainText, false, L"", false, 2, 0, false);
    std::vector<EditorModelComponent*> children;
    for (int32_t p = 0; p < C::patternCount; ++p) {
        patterns[p].setIndex(p);
        children.push_back(&patterns[p]);
    }
    // The place in this list is the own number in the table, from Attack at 0 to Position at 7,
    // and the children go in pattern order.
    bindTable({&attack, &decay, &sustain, &release, &mix, &resolution, &pattern, &position}, std::move(children));
}

TranceGateEditorModel::~TranceGateEditorModel() = default;

TranceGatePatternEditorModel& TranceGateEditorModel::selectedPattern()
{
    // "Pattern" counts from 1 and the array from 0: 3 gives patterns[2], while 0 gives patterns[0]
    // and 9 gives patterns[7].
    const int32_t p = pattern.value < 1 ? 1 : (pattern.value > C::patternCount ? C::patternCount : pattern.value);
    return patterns[p - 1];
}


TranceGateDspModel::TranceGateDspModel(HostContext)
{
    // One flag sets both ramped and modulated: true for the five continuous values, false for
    // choices, counts, switches and the published position.
    auto init = [](DspParameterState& s, const RawParameterMapper* mapper, ParameterRawData raw, bool ramped) {
        s.raw = raw;
        s.mapper = mapper;
        s.ramped = ramped;
        s.modulated = ramped;
    };
    init(attack, &attackMapper, toRawData(0.02f), true);
    init(decay, &decayMapper, toRawData(0.1f), true);
    init(sustain, &sustainMapper, toRawData(1.0f), true);
    init(release, &releaseMapper, toRawData(0.02f), true);
    init(mix, &mixMapper, toRawData(1.0f), true);
    init(resolution, &resolutionMapper, toRawData(int32_t{C::thirtySecond}), false);
    init(pattern, &patternMapper, toRawData(int32_t{1}), false);
    init(position, nullptr, toRawData(int32_t{C::defaultLength}), false);
    for (TranceGatePatternDspModel& p : patterns) {
        init(p.length, &p.lengthMapper, toRawData(int32_t{C::defaultLength}), false);
        for (TranceGateStepDspModel& step : p.steps) {
            init(step.on, nullptr, toRawData(int32_t{0}), false);
            init(step.tie, nullptr, toRawData(int32_t{0}), false);
        }
    }
    tranceGateParameterTable().bind(*this, {&attack, &decay, &sustain, &release, &mix, &resolution, &pattern, &position},
                                    defaults, globals, [this](const ParameterEntry& e) -> DspParameterState* {
                                        // Child numbers start at 2, so child 4, grandchild 5,
                                        // index 1 is patterns[2].steps[5].tie. Nothing is
                                        // range-checked here: the table must hold no child entries
                                        // beyond those 8 patterns of 64 steps.
                                        TranceGatePatternDspModel& p = patterns[e.child - 2];
                                        // A negative grandchild marks the entry made without a
                                        // step number, the pattern's "Length".
                                        if (e.grandchild < 0)
                                            return &p.length;
                                        TranceGateStepDspModel& step = p.steps[e.grandchild];
                                        return e.index == 0 ? &step.on : &step.tie;
                                    });
    outputChanges.reserve(1); // "Position", listed at most once per hand-over
}

TranceGateDspModel::~TranceGateDspModel() = default;

} // namespace corvid::trancegate
