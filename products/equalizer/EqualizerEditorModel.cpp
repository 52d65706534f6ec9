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

constexpr std::array<const wchar_t*, 6> typeTexts{L"High cut", L"Low cut", L"Notch",
                                                  L"Low shelf", L"Peak", L"High shelf"};
constexpr std::array<const wchar_t*, 6> typeKeywords{L"high cut", L"low cut", L"notch",
                                                     L"low shelf", L"peak", L"high shelf"};
constexpr std::array<const wchar_t*, 8> orderTexts{L"6 dB/oct", L"12 dB/oct", L"18 dB/oct", L"24 dB/oct",
                                                   L"36 dB/oct", L"48 dB/oct", L"72 dB/oct", L"96 dB/oct"};
constexpr std::array<const wchar_t*, 8> orderKeywords{L"6 db/oct", L"12 db/oct", L"18 db/oct", L"24 db/oct",
                                                      L"36 db/oct", L"48 db/oct", L"72 db/oct", L"96 db/oct"};
constexpr std::array<const wchar_t*, 3> stereoTexts{L"Stereo", L"A", L"B"};
constexpr std::array<const wchar_t*, 3> stereoKeywords{L"stereo", L"a", L"b"};
constexpr std::array<const wchar_t*, 3> oversampleTexts{L"Off", L"x2", L"Auto"};
constexpr std::array<const wchar_t*, 3> oversampleKeywords{L"off", L"x2", L"auto"};

} // namespace

std::wstring TypeFormatter::format(int32_t value) const { return formatListed(typeTexts, value); }
int32_t TypeFormatter::parse(const std::wstring& text) const { return parseListed(typeKeywords, text); }
std::wstring OrderFormatter::format(int32_t value) const { return formatListed(orderTexts, value); }
int32_t OrderFormatter::parse(const std::wstring& text) const { return parseListed(orderKeywords, text); }
std::wstring StereoModeFormatter::format(int32_t value) const { return formatListed(stereoTexts, value); }
int32_t StereoModeFormatter::parse(const std::wstring& text) const { return parseListed(stereoKeywords, text); }
std::wstring OversampleFormatter::format(int32_t value) const { return formatListed(oversampleTexts, value); }
int32_t OversampleFormatter::parse(const std::wstring& text) const { return parseListed(oversampleKeywords, text); }

FilterSectionEditorModel::FilterSectionEditorModel()
    : parameters{&active, &enabled, &sortOrder, &type, &rollOff, &cutoff, &q, &gain, &stereo}
{
    // Ranges, texts and names are immutable and alike in all 32 sections of every instance:
    // made once per process.
    static const auto switchRange = std::make_shared<BoolMapper>();
    static const auto switchText = std::make_shared<BoolFormatter>(L"", L"");
    static const auto sortRange = std::make_shared<LinearMapper<int32_t>>(S::sortOrderMin, S::sortOrderMax);
    static const auto sortText = std::make_shared<RawFormatter<int32_t>>(false, 3, L"");
    static const auto typeRange = std::make_shared<EnumMapper<S::Type>>(S::typeCount);
    static const auto typeText = std::make_shared<TypeFormatter>();
    static const auto orderRange = std::make_shared<EnumMapper<S::Order>>(S::orderCount);
    static const auto orderText = std::make_shared<OrderFormatter>();
    static const auto cutoffRange = std::make_shared<ExponentialMapper<float>>(S::cutoffMin, S::cutoffMax);
    static const auto cutoffText = std::make_shared<HzFormatter<float>>(false);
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
    enabled.setupInterned(enabledName, 1, switchRange, switchText, false, none, false, 1, 2, true);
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
    return i >= 0 && i < parameterCount ? parameters[static_cast<size_t>(i)] : nullptr;
}

EqualizerEditorModel::EqualizerEditorModel(const PluginDescriptor& descriptor, HostContext context)
    : ProductEditorModel(equalizerParameterTable(), descriptor, context)
{
    static const auto oversampleRange = std::make_shared<EnumMapper<C::Oversample>>(3);
    static const auto oversampleText = std::make_shared<OversampleFormatter>();
    static const auto unitRange = std::make_shared<LinearMapper<float>>(0.0f, 1.0f);
    static const auto percentText = std::make_shared<PercentFormatter<float>>();
    static const auto meterRange = std::make_shared<LinearMapper<float>>(0.0f, C::meterMax);
    static const auto dbText = std::make_shared<DbFormatter<float>>();
    static const auto eqModeRange = std::make_shared<EnumMapper<C::EqMode>>(2);
    static const auto eqModeText = std::make_shared<EqModeFormatter>();
    static const auto falloffRange = std::make_shared<EnumMapper<C::SpectrumFalloff>>(4);
    static const auto falloffText = std::make_shared<SpectrumFalloffFormatter>();
    static const auto viewModeRange = std::make_shared<EnumMapper<C::SpectrumViewMode>>(4);
    static const auto viewModeText = std::make_shared<SpectrumViewModeFormatter>();
    static const auto configurationRange = std::make_shared<LinearMapper<int32_t>>(0, 1);
    static const auto plainInt = std::make_shared<RawFormatter<int32_t>>(false, 3, L"");
    static const auto gainRange = std::make_shared<LinearMapper<float>>(S::gainMin, S::gainMax);
    static const auto gainText = std::make_shared<RawFormatter<float>>(true, 2, L"dB");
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
    mix.setup(L"Mix", 1.0f, unitRange, percentText, true,
              L"Scales the effect of peak and shelf filters, to quickly tune the amount of EQ applied.", false, 1, 2,
              true);
    msLeft.setup(L"Current MS Left", 0.0f, meterRange, dbText, false, L"Displays the current output MS level.", false,
                 2, 0, false);
    peakLeft.setup(L"Current Peak Left", 0.0f, meterRange, dbText, false, L"Displays the current output peak level.",
                   false, 2, 0, false);
    msRight.setup(L"Current MS Right", 0.0f, meterRange, dbText, false, L"Displays the current output MS level.",
                  false, 2, 0, false);
    peakRight.setup(L"Current Peak Right", 0.0f, meterRange, dbText, false,
                    L"Displays the current output peak level.", false, 2, 0, false);
    eqMode.setup(L"EQ Mode", C::midSide, eqModeRange, eqModeText, false,
                 L"Switch between Left/Right and Mid/Side mode.", false, 1, 2, true);
    falloff.setup(L"Falloff", C::medium, falloffRange, falloffText, false,
                  L"Adjusts falloff speed of the spectrum analyzer.", false, 1, 1, true);
    spectrum.setup(L"Spectrum", C::thirdOctave, viewModeRange, viewModeText, false,
                   L"Adjusts frequency resolution of the spectrum analyzer.", false, 1, 1, true);
    configuration.setup(L"Configuration", 0, configurationRange, plainInt, false, L"", false, 1, 1, true);
    gain.setup(L"Gain", 0.0f, gainRange, gainText, true, L"Master output gain adjustment.", false, 1, 2, true);
    offset.setup(L"Offset", 0.0f, offsetRange, offsetText, true,
                 L"Adds a global offset to all filter cutoff frequencies, in semitones. This offset has double the "
                 L"range of most frequency settings, so halve modulations accordingly to match.",
                 false, 1, 2, true);
    // A view range whose Min is not below its Max stands for none stored.
    viewGainMin.setup(L"Y Axis Min", C::viewGainMax, viewGainRange, plainFloat, false, L"", false, 1, 1, true);
    viewGainMax.setup(L"Y Axis Max", C::viewGainMin, viewGainRange, plainFloat, false, L"", false, 1, 1, true);
    viewFrequencyMin.setup(L"Y Axis Min", C::viewFrequencyMax, viewFrequencyRange, plainFloat, false, L"", false, 1,
                           1, true);
    viewFrequencyMax.setup(L"Y Axis Max", C::viewFrequencyMin, viewFrequencyRange, plainFloat, false, L"", false, 1,
                           1, true);

    std::vector<EditorModelComponent*> children;
    children.reserve(C::sectionCount + 1);
    for (int32_t s = 0; s < C::sectionCount; ++s) {
        sections[static_cast<size_t>(s)].setIndex(s);
        children.push_back(&sections[static_cast<size_t>(s)]);
    }
    children.push_back(&reference);
    bindTable({&oversample, &mix, &msLeft, &peakLeft, &msRight, &peakRight, &eqMode, &falloff, &spectrum,
               &configuration, &gain, &offset, &viewGainMin, &viewGainMax, &viewFrequencyMin, &viewFrequencyMax},
              std::move(children));
    for (int32_t s = 0; s < C::sectionCount; ++s)
        sections[static_cast<size_t>(s)].setName(L"Filter " + std::to_wstring(s + 1));
    reference.referenceName->setVersionRanges({ParameterVersionRange{1002, C::stateVersion, 1}});
    reference.referenceName->setRevision(1);
    reference.referenceName->setId(0);
}

EqualizerEditorModel::~EqualizerEditorModel()
{
    sidechainStream.reset();
    processedStream.reset();
    monoStream.reset();
}

std::shared_ptr<PersistentName> EqualizerEditorModel::getPersistentName(int i)
{
    return i == 0 ? reference.referenceName : nullptr;
}

std::shared_ptr<DataBlockBase> EqualizerEditorModel::getDataBlock(int i)
{
    return i == 0 ? std::shared_ptr<DataBlockBase>(referenceBlock) : nullptr;
}

} // namespace corvid::equalizer
