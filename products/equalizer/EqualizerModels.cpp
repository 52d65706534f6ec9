/*
 * Lays out the equaliser's parameter list and host list, and builds the processing model that
 * holds the values. The table is made once and shared; each model's constructor sets start values
 * and mappers, then binds its own states to the table's entries. The Own numbers, the order of the
 * state lists and the positions in EqualizerIndex therefore have to change together. The factories
 * make the streams and the reference block that the processing model shares with the editor's
 * model.
 */
#include "products/equalizer/EqualizerModels.h"

#include "engine/registry/ProductTable.h"

#include <utility>
#include <vector>

namespace corvid::equalizer {

namespace {

using C = EqualizerConstants;
using S = FilterSectionConstants;

constexpr int32_t firstSectionChild = 2;
constexpr int32_t referenceChild = firstSectionChild + C::sectionCount;

// Own parameters in their list order: "Oversample", "Mix", the four meters, "EQ Mode",
// "Falloff", "Spectrum", "Configuration", "Gain", "Offset", the four view ranges.
namespace Own {
constexpr int32_t oversample = 0;
constexpr int32_t mix = 1;
// Entries 2 to 5 and 7 to 9 need no name: the loop from mix to gain adds them.
constexpr int32_t eqMode = 6;
constexpr int32_t gain = 10;
constexpr int32_t offset = 11;
constexpr int32_t viewRanges = 12; // four
} // namespace Own

} // namespace

std::shared_ptr<MonoStream> makeMonoStream() { return makeOnZeroPages<MonoStream>(); }
std::shared_ptr<FrameStream> makeFrameStream() { return makeOnZeroPages<FrameStream>(); }

std::shared_ptr<ReferenceBlock> makeReferenceBlock()
{
    auto block = std::make_shared<ReferenceBlock>();
    block->stateMode = 1;
    // The upper bound is stateVersion itself, so it moves along when that constant is raised.
    block->stateVersions = {ParameterVersionRange{1002, C::stateVersion, 1}};
    return block;
}

const ProductParameterTable& equalizerParameterTable()
{
    using E = ParameterEntry;
    using namespace SharedParameter;
    // Built on the first call, with concurrent callers waiting for it, and then shared unchanged
    // by every model.
    static const ProductParameterTable table = [] {
        ProductParameterTable::Builder b(productId("wpeq"));
        // The order of these calls decides the positions: oversample lands at 0, enabled at 406
        // and minimized at 408. Inserting or moving a call shifts everything after it away from
        // EqualizerIndex.
        b.own(Own::oversample)
            .global(modulationConfigurationVersion)
            .global(activeModulations)
            .global(selectedSource)
            .global(highlightedSource)
            .global(highlightedTarget)
            .slots()
            .defaults(enabled)
            .empty()
            .defaults(minimized);
        // Eight slots each, without "Stereo", from 409: section 7's gain is 409 + 8 * 7 + 7 = 472,
        // right before "Mix".
        for (int32_t s = 0; s < 8; ++s)
            for (int32_t p = 0; p < EqualizerIndex::stereo; ++p)
                b.child(firstSectionChild + s, p);
        // Ten own entries, 1 to 10, at positions 473 to 482.
        for (int32_t i = Own::mix; i <= Own::gain; ++i)
            b.own(i);
        for (int32_t s = 0; s < 8; ++s)
            b.child(firstSectionChild + s, EqualizerIndex::stereo);
        // These sections keep all nine slots together from 491, so the last one's "Stereo" is 491
        // + 9 * 23 + 8 = 706 and the reference settings follow at 707.
        for (int32_t s = 8; s < C::sectionCount; ++s)
            for (int32_t p = 0; p < EqualizerIndex::sectionSlotCount; ++p)
                b.child(firstSectionChild + s, p);
        b.child(referenceChild, 0)
            .child(referenceChild, 1)
            .defaults(lowPrecisionWorkaround)
            .defaults(heldState)
            .global(sourceMaxedOut)
            .defaults(locked)
            .own(Own::offset);
        for (int32_t i = 0; i < 4; ++i)
            b.own(Own::viewRanges + i);

        // Hosts see the switches, the sections' shaping values and the globals that shape sound.
        const auto section = [](int32_t s, int32_t p) { return E{E::Group::child, p, firstSectionChild + s}; };
        // The host list has an order of its own, also fixed by position: the first eight sections'
        // shaping values take 2 to 41, "Mix", "EQ Mode" and "Gain" 42 to 44, and those sections'
        // "Stereo" 45 to 52.
        std::vector<ParameterEntry> host{E{E::Group::own, Own::oversample}, E{E::Group::defaults, enabled}};
        const int32_t shaping[] = {EqualizerIndex::sectionEnabled, EqualizerIndex::rollOff, EqualizerIndex::cutoff,
                                   EqualizerIndex::q, EqualizerIndex::sectionGain};
        for (int32_t s = 0; s < 8; ++s)
            for (int32_t p : shaping)
                host.push_back(section(s, p));
        host.push_back(E{E::Group::own, Own::mix});
        host.push_back(E{E::Group::own, Own::eqMode});
        host.push_back(E{E::Group::own, Own::gain});
        for (int32_t s = 0; s < 8; ++s)
            host.push_back(section(s, EqualizerIndex::stereo));
        // From here a section's "Stereo" directly follows its shaping values, six entries per
        // section: section 8 starts at 53, and "Offset" ends the list at 197.
        for (int32_t s = 8; s < C::sectionCount; ++s) {
            for (int32_t p : shaping)
                host.push_back(section(s, p));
            host.push_back(section(s, EqualizerIndex::stereo));
        }
        host.push_back(E{E::Group::own, Own::offset});
        return b.host(std::move(host)).build();
    }();
    return table;
}

// Each state keeps a pointer to a mapper in the same object, which is why the model can't be
// copied. A new section is enabled but not active, so isOn is false until active is set. Only
// cutoff, Q and gain are ramped and modulated; the rest are switches or whole numbers.
FilterSectionDspModel::FilterSectionDspModel()
{
    const auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw,
                         bool continuous) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = continuous;
        s.modulated = continuous;
    };
    init(active, activeMapper, toRawData(int32_t{0}), false);
    init(enabled, enabledMapper, toRawData(int32_t{1}), false);
    init(sortOrder, sortOrderMapper, toRawData(int32_t{1}), false);
    init(type, typeMapper, toRawData(int32_t{S::highCut}), false);
    init(rollOff, rollOffMapper, toRawData(int32_t{S::slope12}), false);
    init(cutoff, cutoffMapper, toRawData(S::defaultCutoff), true);
    // A position, not a Q: halfway gives the default high cut a Q of 1.
    init(q, qMapper, toRawData(0.5f), true);
    init(gain, gainMapper, toRawData(0.0f), true);
    init(stereo, stereoMapper, toRawData(int32_t{S::stereo}), false);
}

// The array follows SectionSlot's order, so a new slot needs its place in both. A slot outside 0
// to 8 gives null.
DspParameterState* FilterSectionDspModel::state(int32_t slot) noexcept
{
    DspParameterState* states[] = {&active, &enabled, &sortOrder, &type, &rollOff, &cutoff, &q, &gain, &stereo};
    return slot >= 0 && slot < EqualizerIndex::sectionSlotCount ? states[slot] : nullptr;
}

EqualizerDspModel::EqualizerDspModel(HostContext)
{
    // Ramping and modulation are set apart here because the view ranges ramp without being
    // modulated, while "Mix", "Gain" and "Offset" do both.
    const auto init = [](DspParameterState& s, const RawParameterMapper& mapper, ParameterRawData raw, bool ramped,
                         bool modulated) {
        s.raw = raw;
        s.mapper = &mapper;
        s.ramped = ramped;
        s.modulated = modulated;
    };
    init(oversample, oversampleMapper, toRawData(int32_t{C::automatic}), false, false);
    init(mix, mixMapper, toRawData(1.0f), true, true);
    init(msLeft, msLeftMapper, toRawData(0.0f), false, false);
    init(peakLeft, peakLeftMapper, toRawData(0.0f), false, false);
    init(msRight, msRightMapper, toRawData(0.0f), false, false);
    init(peakRight, peakRightMapper, toRawData(0.0f), false, false);
    init(eqMode, eqModeMapper, toRawData(int32_t{C::midSide}), false, false);
    init(falloff, falloffMapper, toRawData(int32_t{C::medium}), false, false);
    init(spectrum, spectrumMapper, toRawData(int32_t{C::thirdOctave}), false, false);
    init(configuration, configurationMapper, toRawData(int32_t{0}), false, false);
    init(gain, gainMapper, toRawData(0.0f), true, true);
    init(offset, offsetMapper, toRawData(0.0f), true, true);
    init(viewGainMin, viewGainMinMapper, toRawData(C::viewGainMax), true, false);
    init(viewGainMax, viewGainMaxMapper, toRawData(C::viewGainMin), true, false);
    init(viewFrequencyMin, viewFrequencyMinMapper, toRawData(C::viewFrequencyMax), true, false);
    init(viewFrequencyMax, viewFrequencyMaxMapper, toRawData(C::viewFrequencyMin), true, false);

    // Every parameter may be modulated, and the four meters are listed once per hand-over.
    modulatedParameters.reserve(C::parameterCount);
    // Reserved up front so that adding up to this many entries later doesn't allocate.
    outputChanges.reserve(4);

    // The braces list the own states by their Own number, 0 to 15; swapping two would silently
    // attach values to the wrong parameters. The lambda resolves the child entries.
    equalizerParameterTable().bind(
        *this,
        {&oversample, &mix, &msLeft, &peakLeft, &msRight, &peakRight, &eqMode, &falloff, &spectrum, &configuration,
         &gain, &offset, &viewGainMin, &viewGainMax, &viewFrequencyMin, &viewFrequencyMax},
        defaults, globals, [this](const ParameterEntry& e) -> DspParameterState* {
            if (e.child == referenceChild)
                return e.index == 0 ? &reference.mode : &reference.stereo;
            // Child 2 is sections[0] and child 33 is sections[31]. Nothing checks the range, so
            // the table must not list other children.
            return sections[e.child - firstSectionChild].state(e.index);
        });
}

// Gives up only this model's shares: the editor's model holds the same objects, which live until
// their last owner lets go.
EqualizerDspModel::~EqualizerDspModel()
{
    sidechainStream.reset();
    processedStream.reset();
    monoStream.reset();
    reference.referenceBlock.reset();
}

} // namespace corvid::equalizer
