#pragma once

// What the two equalisers share: their spectrum and channel-mode choices with the texts a
// host shows for them, and the zero-page storage of their analysis rings.

#include "engine/core/DataStream.h"
#include "engine/core/ParameterFormatter.h"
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

// "Left/Right", "Mid/Side".
class EqModeFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// "Off", "Slow", "Medium", "Fast".
class SpectrumFalloffFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// "Exact", "Semitone", "1/3 Octave", "Octave".
class SpectrumViewModeFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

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
