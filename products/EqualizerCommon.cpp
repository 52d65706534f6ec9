/*
 * Gives the equalisers' shared parameters their names, defaults, ranges, texts and help. The
 * caller passes references to its own parameters, and each setup call fills in one of them. The
 * mappers and formatters are function statics, built at the first call and shared by later
 * instances, so they must hold nothing that belongs to one instance.
 */
#include "products/EqualizerCommon.h"

namespace corvid {

void setupEqualizerSharedParameters(const EqualizerSharedParameters& p)
{
    using C = EqualizerViewConstants;
    // Ranges and texts are immutable and alike in every instance: made once per process.
    static const auto meterRange = std::make_shared<LinearMapper<float>>(0.0f, 200.0f);
    static const auto dbText = std::make_shared<DbFormatter<float>>();
    // The counts given to the EnumMappers, 2, 4 and 4, equal the numbers of enumerators and texts
    // in the header; a new choice has to be added in all those places.
    static const auto eqModeRange = std::make_shared<EnumMapper<C::EqMode>>(2);
    static const auto eqModeText = std::make_shared<EqModeFormatter>();
    static const auto falloffRange = std::make_shared<EnumMapper<C::SpectrumFalloff>>(4);
    static const auto falloffText = std::make_shared<SpectrumFalloffFormatter>();
    static const auto viewModeRange = std::make_shared<EnumMapper<C::SpectrumViewMode>>(4);
    static const auto viewModeText = std::make_shared<SpectrumViewModeFormatter>();
    static const auto configurationRange = std::make_shared<LinearMapper<int32_t>>(0, 1);
    static const auto plainInt = std::make_shared<RawFormatter<int32_t>>(false, 3, L"");
    static const auto gainRange = std::make_shared<LinearMapper<float>>(-30.0f, 30.0f);
    static const auto gainText = std::make_shared<RawFormatter<float>>(true, 2, L"dB");

    p.msLeft.setup(L"Current MS Left", 0.0f, meterRange, dbText, false, L"Displays the current output MS level.",
                   false, 2, 0, false);
    p.peakLeft.setup(L"Current Peak Left", 0.0f, meterRange, dbText, false,
                     L"Displays the current output peak level.", false, 2, 0, false);
    p.msRight.setup(L"Current MS Right", 0.0f, meterRange, dbText, false, L"Displays the current output MS level.",
                    false, 2, 0, false);
    p.peakRight.setup(L"Current Peak Right", 0.0f, meterRange, dbText, false,
                      L"Displays the current output peak level.", false, 2, 0, false);
    // The default midSide is 1, shown as "Mid/Side". Typing "m" matches the keyword "mid/side" and
    // gives 1; unmatched text gives 0, "Left/Right".
    p.eqMode.setup(L"EQ Mode", C::midSide, eqModeRange, eqModeText, false,
                   L"Switch between Left/Right and Mid/Side mode.", false, 1, 2, true);
    p.falloff.setup(L"Falloff", C::medium, falloffRange, falloffText, false,
                    L"Adjusts falloff speed of the spectrum analyzer.", false, 1, 1, true);
    p.spectrum.setup(L"Spectrum", C::thirdOctave, viewModeRange, viewModeText, false,
                     L"Adjusts frequency resolution of the spectrum analyzer.", false, 1, 1, true);
    // The help text is empty here; ConfigurationControls sets its own on the picker.
    p.configuration.setup(L"Configuration", 0, configurationRange, plainInt, false, L"", false, 1, 1, true);
    p.gain.setup(L"Gain", 0.0f, gainRange, gainText, true, L"Master output gain adjustment.", false, 1, 2, true);
}

} // namespace corvid
