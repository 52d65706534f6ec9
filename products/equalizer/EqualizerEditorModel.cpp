/*
 * Defines what the editor knows about each equaliser parameter: its default, range, text form and
 * help. Each filter section sets up its own nine values as it is constructed, so the sections are
 * complete before the model's constructor body runs. That body sets up the global values, then
 * binds them to the parameter table together with the sections and the reference as children. The
 * lookups at the end give access to the reference's name and data block by index.
 */
#include "products/equalizer/EqualizerEditorModel.h"

#include "engine/core/SharedText.h"
#include "engine/core/model/PersistentName.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace corvid::equalizer {

namespace {

using S = FilterSectionConstants;

} // namespace

// The array holds the addresses of this object's own members, so a memberwise copy of a section
// would point into the original. Its order is the index order of parameterAt.
FilterSectionEditorModel::FilterSectionEditorModel()
    : parameters{&active, &enabled, &sortOrder, &type, &rollOff, &cutoff, &q, &gain, &stereo}
{
    // Ranges, texts and names are immutable and alike in all 32 sections of every instance:
    // made once per process.
    static const auto switchRange = std::make_shared<BoolMapper>();
    // Each static is initialised once, even when two threads construct their first section
    // together. As every section then uses the same object, a range or text that should differ in
    // one section needs an object of its own.
    static const auto switchText = std::make_shared<BoolFormatter>(L"", L"");
    static const auto sortRange = std::make_shared<LinearMapper<int32_t>>(S::sortOrderMin, S::sortOrderMax);
    static const auto sortText = std::make_shared<RawFormatter<int32_t>>(false, 3, L"");
    static const auto typeRange = std::make_shared<EnumMapper<S::Type>>(S::typeCount);
    static const auto typeText = std::make_shared<TypeFormatter>();
    static const auto orderRange = std::make_shared<EnumMapper<S::Order>>(S::orderCount);
    static const auto orderText = std::make_shared<OrderFormatter>();
    // An exponential range cannot span zero, so the lower cutoff limit has to stay above it.
    static const auto cutoffRange = std::make_shared<ExponentialMapper<float>>(S::cutoffMin, S::cutoffMax);
    static const auto cutoffText = std::make_shared<HzFormatter<float>>(false);
    // Q is held as a position from 0 to 1 and shown as a percentage, so its default of 0.5 is the
    // middle of the range.
    static const auto qRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto qText = std::make_shared<PercentFormatter<float>>();
    static const auto gainRange = std::make_shared<LinearMapper<float>>(S::gainMin, S::gainMax);
    static const auto gainText = std::make_shared<RawFormatter<float>>(true, 2, L"dB");
    static const auto stereoRange = std::make_shared<EnumMapper<S::StereoMode>>(S::stereoModeCount);
    static const auto stereoText = std::make_shared<StereoModeFormatter>();
    static const SharedText none = SharedText::intern(L"");
    static const SharedText activeName = SharedText::intern(L"Active");
    static const SharedText enabledName = SharedText::intern(L"Enabled");
    static const SharedText sortName = SharedText::intern(L"Sort Order");
    static const SharedText typeName = SharedText::intern(L"Type");
    static const SharedText typeHelp = SharedText::intern(
        L"The type of filter. Select between low pass, band pass, high pass, notch, low shelf, peak and high shelf "
        L"filters.");
    static const SharedText orderName = SharedText::intern(L"Roll-off");
    static const SharedText orderHelp =
        SharedText::intern(L"The order of the filter, essentially controlling the steepness of the frequency cuts.");
    static const SharedText cutoffName = SharedText::intern(L"Cutoff");
    static const SharedText cutoffHelp = SharedText::intern(L"The filter cutoff frequency.");
    static const SharedText qName = SharedText::intern(L"Q");
    static const SharedText qHelp = SharedText::intern(
        L"The filter Q setting. High values for Q will make the filter resonate at the cutoff frequency.");
    static const SharedText gainName = SharedText::intern(L"Gain");
    static const SharedText gainHelp =
        SharedText::intern(L"The gain value for the low shelf, peak and high shelf filter types.");
    static const SharedText stereoName = SharedText::intern(L"Stereo");
    static const SharedText stereoHelp = SharedText::intern(L"Which channel(s) the filter operates on.");

    // Every section value is an input, stored in host state and presets, and undoable.
    active.setupInterned(activeName, 0, switchRange, switchText, false, none, false, 1, 2, true);
    // Enabled starts at 1 while active starts at 0: a fresh section is inactive, and setting
    // active alone leaves it with both switches on.
    enabled.setupInterned(enabledName, 1, switchRange, switchText, false, none, false, 1, 2, true);
    // All sections start at the lowest sort order, so equal values are normal and a sort order
    // alone does not identify a section.
    sortOrder.setupInterned(sortName, S::sortOrderMin, sortRange, sortText, false, none, false, 1, 2, true);
    type.setupInterned(typeName, S::highCut, typeRange, typeText, false, typeHelp, false, 1, 2, true);
    rollOff.setupInterned(orderName, S::slope12, orderRange, orderText, false, orderHelp, false, 1, 2, true);
    cutoff.setupInterned(cutoffName, S::defaultCutoff, cutoffRange, cutoffText, true, cutoffHelp, false, 1, 2, true);
    q.setupInterned(qName, 0.5f, qRange, qText, true, qHelp, false, 1, 2, true);
    gain.setupInterned(gainName, 0.0f, gainRange, gainText, true, gainHelp, false, 1, 2, true);
    stereo.setupInterned(stereoName, S::stereo, stereoRange, stereoText, false, stereoHelp, false, 1, 2, true);
}

ParameterBase* FilterSectionEditorModel::parameterAt(int i)
{
    // The range test comes first because a negative index cast to size_t would become a huge one.
    // Index 0 gives active, 5 cutoff and 8 stereo; -1 or parameterCount gives null.
    return i >= 0 && i < parameterCount ? parameters[static_cast<size_t>(i)] : nullptr;
}

// The base class receives the table before any member of this class exists, so the parameters can
// only be attached in the body, by bindTable.
EqualizerEditorModel::EqualizerEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(equalizerParameterTable(), descriptor, context)
{
    // The 3 counts the oversampling choices; unlike the sections' enum ranges it comes from no
    // named constant, so a new choice needs it raised here.
    static const auto oversampleRange = std::make_shared<EnumMapper<C::Oversample>>(3);
    static const auto oversampleText = std::make_shared<OversampleFormatter>();
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto offsetRange = std::make_shared<LinearMapper<float>>(C::offsetMin, C::offsetMax);
    static const auto offsetText = std::make_shared<RawFormatter<float>>(true, 2, L"semis");
    // The gain axis spans zero, which no exponential mapping can; nothing reads its
    // normalised form, so linear.
    static const auto viewGainRange = std::make_shared<LinearMapper<float>>(C::viewGainMin, C::viewGainMax);
    static const auto viewFrequencyRange =
        std::make_shared<LinearMapper<float>>(C::viewFrequencyMin, C::viewFrequencyMax);
    static const auto plainFloat = std::make_shared<RawFormatter<float>>(false, 3, L"");

    oversample.setup(L"Oversample", C::automatic, oversampleRange, oversampleText, false,
                     L"Oversamples the signal in order to achive a better filter response at high cutoffs.", false, 1,
                     2, true);
    // The default of 1 applies the gains in full. The DSP scales the output gain by this value
    // too: 6 dB at a mix of 0.5 comes out as 3 dB.
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"Scales the effect of peak and shelf filters, to quickly tune the amount of EQ applied.", false, 1, 2,
              true);
    // The list is matched by position, with the meters going mean square then peak for the left
    // channel, then the same for the right. Swapping two entries of one type would still compile
    // and exchange their setups.
    setupEqualizerSharedParameters(
        {msLeft, peakLeft, msRight, peakRight, eqMode, falloff, spectrum, configuration, gain});
    // One value moves all sections: the DSP turns it into a single frequency factor for the whole
    // bank, and by the definition of a semitone +12 doubles a cutoff and -12 halves it.
    offset.setup(L"Offset", 0.0f, offsetRange, offsetText, true,
                 L"Adds a global offset to all filter cutoff frequencies, in semitones. This offset has double the "
                 L"range of most frequency settings, so halve modulations accordingly to match.",
                 false, 1, 2, true);
    // A view range whose Min is not below its Max stands for none stored. Zooming and panning
    // are not edits: the four never mark the preset edited.
    viewGainMin.setup(L"Y Axis Min", C::viewGainMax, viewGainRange, plainFloat, false, L"", true, 1, 1, true);
    // Each default is the opposite end of the range: Min starts at the highest value and Max at
    // the lowest, so the test Min < Max fails until a real range is written. The frequency pair
    // works the same way.
    viewGainMax.setup(L"Y Axis Max", C::viewGainMin, viewGainRange, plainFloat, false, L"", true, 1, 1, true);
    viewFrequencyMin.setup(L"Y Axis Min", C::viewFrequencyMax, viewFrequencyRange, plainFloat, false, L"", true, 1,
                           1, true);
    viewFrequencyMax.setup(L"Y Axis Max", C::viewFrequencyMin, viewFrequencyRange, plainFloat, false, L"", true, 1,
                           1, true);

    // The list holds plain pointers to members of this model, which keeps ownership of them. The
    // sections come first, in index order, and the reference takes the last place, which is the
    // extra one reserved.
    std::vector<EditorModelComponent*> children;
    children.reserve(C::sectionCount + 1);
    for (int32_t s = 0; s < C::sectionCount; ++s) {
        // Each section gets its index before bindTable receives it.
        sections[static_cast<size_t>(s)].setIndex(s);
        children.push_back(&sections[static_cast<size_t>(s)]);
    }
    children.push_back(&reference);
    bindTable({&oversample, &mix, &msLeft, &peakLeft, &msRight, &peakRight, &eqMode, &falloff, &spectrum,
               &configuration, &gain, &offset, &viewGainMin, &viewGainMax, &viewFrequencyMin, &viewFrequencyMax},
              std::move(children));
    // Names count from one while indices count from zero, so section 0 is "Filter 1" and section
    // 31 is "Filter 32".
    for (int32_t s = 0; s < C::sectionCount; ++s)
        sections[static_cast<size_t>(s)].setName(L"Filter " + std::to_wstring(s + 1));
    reference.referenceName->setVersionRanges({ParameterVersionRange{1002, C::stateVersion, 1}});
    reference.referenceName->setRevision(1);
    // The id equals the index under which getPersistentName returns this name.
    reference.referenceName->setId(0);
}

EqualizerEditorModel::~EqualizerEditorModel()
{
    // The destructor body runs before any member is destroyed, so the streams are released in this
    // order while the parameters, sections and reference still exist.
    sidechainStream.reset();
    processedStream.reset();
    monoStream.reset();
}

std::shared_ptr<PersistentName> EqualizerEditorModel::getPersistentName(int i)
{
    // The reference's name is the only one here, so any other index, negative ones included, gives
    // null and callers have to check for it.
    return i == 0 ? reference.referenceName : nullptr;
}

std::shared_ptr<DataBlockBase> EqualizerEditorModel::getDataBlock(int i)
{
    // The same rule as for names: index 0 is the reference's data block, and any other index gives
    // null.
    return i == 0 ? std::shared_ptr<DataBlockBase>(referenceBlock) : nullptr;
}

} // namespace corvid::equalizer
