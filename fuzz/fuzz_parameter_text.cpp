// Arbitrary typed text through every formatter's parse and the number-text readers.
#include "engine/core/NumberText.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/SyncFormatters.h"
#include "engine/platform/TextConversions.h"
#include "fuzz/FuzzSeeds.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/unison/UnisonModels.h"
#include "products/flanger/FlangerModels.h"
#include "products/frequencyshifter/FrequencyShifterModels.h"
#include "products/gondra/GondraEditorModel.h"
#include "products/modular/SourceEditorModels.h"
#include "products/pitchshift/PitchShiftModels.h"
#include "products/resonator/ResonatorModels.h"
#include "products/trancegate/TranceGateModels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const std::vector<std::shared_ptr<corvid::RawParameterFormatter>>& allFormatters()
{
    using namespace corvid;
    static const std::vector<std::shared_ptr<RawParameterFormatter>> formatters = {
        std::make_shared<NullFormatter<int32_t>>(),
        std::make_shared<NullFormatter<ModulationSourceId>>(),
        std::make_shared<NullFormatter<ModulationTargetId>>(),
        std::make_shared<RawFormatter<float>>(true, 2, L"dB"),
        std::make_shared<RawFormatter<int32_t>>(false, 0, L"st"),
        std::make_shared<RawFormatter<bool>>(),
        std::make_shared<BoolFormatter>(L"On", L"Off"),
        std::make_shared<PercentFormatter<float>>(),
        std::make_shared<DbFormatter<float>>(),
        std::make_shared<HzFormatter<float>>(true),
        std::make_shared<MsFormatter<float>>(),
        std::make_shared<PhaseFormatter<float>>(),
        std::make_shared<PanFormatter<float>>(),
        std::make_shared<dynamics::RatioFormatter<float>>(),
        // The chorus' voices, the phaser's order and the frequencies of the phaser and the
        // frequency shifter.
        std::make_shared<BoolFormatter>(L"3", L"2"),
        std::make_shared<RawFormatter<int32_t>>(false, 3, L""),
        std::make_shared<HzFormatter<float>>(false),
        // The ensemble's voice count and motion pattern.
        std::make_shared<RawFormatter<int32_t>>(false, 3, L"voices"),
        std::make_shared<unison::MotionFormatter>(),
        // The flanger's "Scroll".
        std::make_shared<BoolFormatter>(L"on", L"off"),
        // The delay's and the reverser's time mode and note value.
        std::make_shared<SyncModeFormatter>(),
        std::make_shared<SyncDenominatorFormatter>(),
        // The reverb's "Dampen".
        std::make_shared<RawFormatter<float>>(false, 1, L"dB/s"),
        // The dual delay's "Ratio".
        std::make_shared<RawFormatter<float>>(false, 3, L""),
        // The pitch shifter's "Pitch", "Algorithm" and "Latency Compensation".
        std::make_shared<pitchshift::PitchFormatter<float>>(),
        std::make_shared<pitchshift::AlgorithmFormatter>(),
        std::make_shared<pitchshift::LatencyModeFormatter>(),
        // The trance gate's "Resolution".
        std::make_shared<trancegate::RateFormatter>(),
        // The resonator's note names and its "Timbre".
        std::make_shared<resonator::PitchFormatter<float>>(),
        std::make_shared<BoolFormatter>(L"Sqr", L"Saw"),
        // The comb filter's "Polarity" ("Stereo" is the on/off pair above).
        std::make_shared<BoolFormatter>(L"Minus", L"Plus"),
        // The dispersion's "Amount", "Pinch" and its unread switch.
        std::make_shared<RawFormatter<int32_t>>(false, 0, L""),
        std::make_shared<RawFormatter<float>>(false, 2, L""),
        std::make_shared<BoolFormatter>(L"wut", L"lol"),
        // The tape stop's "Play".
        std::make_shared<BoolFormatter>(L"play", L"pause"),
        // The modular hosts' notes, choices and lane meter, and the multiband host's "Output Mode".
        std::make_shared<modular::PitchLimitFormatter>(),
        std::make_shared<modular::PitchRootFormatter>(),
        std::make_shared<modular::ChoiceFormatter>(std::vector<std::wstring>{L"Sine", L"Triangle", L"S & H"}),
        std::make_shared<modular::PowerDbFormatter>(),
        std::make_shared<gondra::OutputModeFormatter>(),
    };
    return formatters;
}

// The flanger's two curved knobs, the ring modulator's Frequency (its texts are the Hz and
// percent formatters above), the frequency shifter's "Shift" and the tape stop's times, with
// whatever a text gave: both ways, clamped and not.
void throughCurves(corvid::ParameterRawData raw)
{
    using namespace corvid;
    static const flanger::ScrollMapper<float> motion(-10.0f, 10.0f);
    static const flanger::FeedbackMapper<float> feedback(-0.98f, 0.98f);
    static const ExponentialMapper<float> ringFrequency(10.0f, 10240.0f, 0.0f);
    using Shift = frequencyshifter::FrequencyShifterConstants;
    static const LinearMapper<float> shift(Shift::shiftMin, Shift::shiftMax);
    // The tape stop's Start and Stop Time.
    static const ExponentialMapper<float> tapeTime(0.0f, 2.0f, 0.1f);
    for (const RawParameterMapper* mapper : {static_cast<const RawParameterMapper*>(&motion),
                                             static_cast<const RawParameterMapper*>(&feedback),
                                             static_cast<const RawParameterMapper*>(&ringFrequency),
                                             static_cast<const RawParameterMapper*>(&shift),
                                             static_cast<const RawParameterMapper*>(&tapeTime)}) {
        ParameterRawData out = 0;
        mapper->normalisedToRaw(mapper->rawToNormalised(raw), &out);
        mapper->normalisedToRawUnclamped(mapper->rawToNormalisedUnclamped(raw), &out);
        mapper->normalisedToRaw(fromRawData<float>(raw), &out);
    }
}

void parseWithAll(const std::wstring& text)
{
    using namespace corvid;
    for (const auto& formatter : allFormatters()) {
        ParameterRawData raw = 0;
        formatter->parseRaw(text, &raw);
        formatter->formatRaw(raw); // whatever was parsed must also display
        throughCurves(raw);
    }
    splitNumberAndUnit<float>(text);
    splitNumberAndUnit<int32_t>(text);
    parseNumber<float>(text);
    parseNumber<int32_t>(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    parseWithAll(corvid::fromUtf8(bytes));

    // The same bytes as raw 32-bit characters, including values outside Unicode.
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    if (!wide.empty())
        std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
    parseWithAll(wide);
    return 0;
}

// What the formatters display for a few values (read as floats and as integers): the
// texts a user edits, each once.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    using namespace corvid;
    std::set<std::string> texts{"+6.0 dB", "1.5 kHz", "-12"};
    for (const auto& formatter : allFormatters()) {
        for (const float value : {0.0f, 0.5f, -6.0f, 440.0f, 1.0f})
            texts.insert(toUtf8(formatter->formatRaw(toRawData(value))));
        for (const int32_t value : {0, 1, -7, 12})
            texts.insert(toUtf8(formatter->formatRaw(toRawData(value))));
    }
    texts.erase("");
    std::vector<Seed> out;
    for (const auto& text : texts)
        out.push_back({"text-" + std::to_string(out.size()), text});
    return out;
}
