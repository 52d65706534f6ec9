#pragma once

// What the two equalisers share: their spectrum and channel-mode choices with the texts a
// host shows for them, and the zero-page storage of their analysis rings.

#include "engine/core/DataStream.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/platform/TextUtils.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <sys/mman.h>

namespace corvid {

struct EqualizerViewConstants
{
    enum EqMode : int32_t
    {
        leftRight = 0,
        midSide = 1,
    };
    enum SpectrumFalloff : int32_t
    {
        falloffOff = 0,
        slow = 1,
        medium = 2,
        fast = 3,
    };
    enum SpectrumViewMode : int32_t
    {
        exact = 0,
        semitone = 1,
        thirdOctave = 2,
        octave = 3,
    };
};

// The text of choice `value`; empty outside the list.
template <size_t N>
std::wstring formatListed(const std::array<const wchar_t*, N>& texts, int32_t value)
{
    if (value < 0 || value >= static_cast<int32_t>(N))
        return {};
    return texts[static_cast<size_t>(value)];
}

// Typed text picks the first keyword (lower case) that begins with it, in any letter case and
// untrimmed; text that begins none picks the first choice.
template <size_t N>
int32_t parseListed(const std::array<const wchar_t*, N>& keywords, const std::wstring& text)
{
    const std::wstring typed = toLower(text);
    for (size_t i = 0; i < N; ++i)
        if (std::wstring_view(keywords[i]).starts_with(typed))
            return static_cast<int32_t>(i);
    return 0;
}

// A choice among fixed texts: `Texts` shown, `Keywords` (their lower-case forms) read by
// parseListed.
template <const auto& Texts, const auto& Keywords>
class ListedFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override { return formatListed(Texts, value); }
    int32_t parse(const std::wstring& text) const override { return parseListed(Keywords, text); }
};

inline constexpr std::array<const wchar_t*, 2> eqModeTexts{L"Left/Right", L"Mid/Side"};
inline constexpr std::array<const wchar_t*, 2> eqModeKeywords{L"left/right", L"mid/side"};
inline constexpr std::array<const wchar_t*, 4> falloffTexts{L"Off", L"Slow", L"Medium", L"Fast"};
inline constexpr std::array<const wchar_t*, 4> falloffKeywords{L"off", L"slow", L"medium", L"fast"};
inline constexpr std::array<const wchar_t*, 4> viewModeTexts{L"Exact", L"Semitone", L"1/3 Octave", L"Octave"};
inline constexpr std::array<const wchar_t*, 4> viewModeKeywords{L"exact", L"semitone", L"1/3 octave", L"octave"};

class EqModeFormatter : public ListedFormatter<eqModeTexts, eqModeKeywords>
{
};
class SpectrumFalloffFormatter : public ListedFormatter<falloffTexts, falloffKeywords>
{
};
class SpectrumViewModeFormatter : public ListedFormatter<viewModeTexts, viewModeKeywords>
{
};

// The parameters both equalisers have alike: the four output meters (written by the
// processor, never stored or undone), "EQ Mode", "Falloff", "Spectrum" (the last two kept in
// host state only), "Configuration" (0 A, 1 B) and the output "Gain".
struct EqualizerSharedParameters
{
    Parameter<float, false>& msLeft;
    Parameter<float, false>& peakLeft;
    Parameter<float, false>& msRight;
    Parameter<float, false>& peakRight;
    Parameter<EqualizerViewConstants::EqMode, true>& eqMode;
    Parameter<EqualizerViewConstants::SpectrumFalloff, true>& falloff;
    Parameter<EqualizerViewConstants::SpectrumViewMode, true>& spectrum;
    Parameter<int32_t, false>& configuration;
    Parameter<float, false>& gain;
};
void setupEqualizerSharedParameters(const EqualizerSharedParameters& p);

// An object on fresh anonymous pages, which read as zero without being touched: an instance
// whose views never open keeps its rings as address space only. Throws std::bad_alloc.
template <typename T>
std::shared_ptr<T> makeOnZeroPages()
{
    void* memory = ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
    // Page by page: a huge page would bring the whole ring in with the first write. Advice only.
    ::madvise(memory, sizeof(T), MADV_NOHUGEPAGE);
    T* object = new (memory) T(ZeroFilledStorage{});
    return std::shared_ptr<T>(object, [](T* gone) {
        gone->~T();
        ::munmap(gone, sizeof(T));
    });
}

} // namespace corvid
