#pragma once

#include "engine/core/ParameterRawData.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvid {

// Turns a parameter's value into display text and typed text back into a value.
// Formatters are immutable after construction and shared between parameters.
class RawParameterFormatter
{
public:
    virtual ~RawParameterFormatter() = default;

    virtual std::wstring formatRaw(ParameterRawData raw) const = 0;
    // Leaves *out as it was when the text cannot be read (see tryParse).
    virtual void parseRaw(const std::wstring& text, ParameterRawData* out) const = 0;
};

template <typename T>
class ParameterFormatter : public RawParameterFormatter
{
public:
    virtual std::wstring format(T value) const = 0;
    // Never fails: text that holds no number gives 0.
    virtual T parse(const std::wstring& text) const = 0;
    // Whether the text says something parse can read (a number formatter needs a number).
    virtual bool readable(const std::wstring&) const { return true; }
    // What typing the text sets: empty for text the formatter refuses, so that it changes
    // nothing instead of reading as 0. Formatters with rules beyond `readable` override it.
    virtual std::optional<T> tryParse(const std::wstring& text) const
    {
        if (!readable(text))
            return std::nullopt;
        return parse(text);
    }

    std::wstring formatRaw(ParameterRawData raw) const override { return format(fromRawData<T>(raw)); }

    void parseRaw(const std::wstring& text, ParameterRawData* out) const override
    {
        if (!out)
            return;
        if (const std::optional<T> value = tryParse(text))
            *out = toRawData(*value);
    }
};

// For internal parameters that are never shown.
template <typename T>
class NullFormatter : public ParameterFormatter<T>
{
public:
    std::wstring format(T) const override { return {}; }
    T parse(const std::wstring&) const override { return T{}; }
};

// The number with fixed decimals and an optional unit.
template <typename T>
class RawFormatter : public ParameterFormatter<T>
{
public:
    RawFormatter(bool showPlus, int32_t decimals, std::wstring unit)
        : showPlus(showPlus), decimals(decimals), unit(std::move(unit))
    {
    }

    std::wstring format(T value) const override;
    T parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;

    const bool showPlus;
    const int32_t decimals;
    const std::wstring unit;
};

// A truth value held as an integer, shown as "true" or "false".
template <>
class RawFormatter<bool> : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;
};

// Shows one of two words; typed text selects the one it is a prefix of.
class BoolFormatter : public ParameterFormatter<int32_t>
{
public:
    BoolFormatter(const std::wstring& onText, const std::wstring& offText);

    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;

    // Both held lower-cased.
    const std::wstring onText;
    const std::wstring offText;
};

template <typename T>
class PercentFormatter;
template <typename T>
class DbFormatter;
template <typename T>
class HzFormatter;
template <typename T>
class MsFormatter;
template <typename T>
class PhaseFormatter;
template <typename T>
class PanFormatter;

// A 0..1 fraction as a whole percentage.
template <>
class PercentFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;
};

// A linear gain in decibels; gains at or below -1000 dB (and 0) show as "−Inf dB".
template <>
class DbFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;
};

// A frequency with three significant digits, kHz from 1000 up.
template <>
class HzFormatter<float> : public ParameterFormatter<float>
{
public:
    explicit HzFormatter(bool showPlus = false) : showPlus(showPlus) {}
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;

    const bool showPlus;
};

// A time held in seconds, shown in ms below one second; typed numbers are milliseconds
// unless followed by the unit "s".
template <>
class MsFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;
};

// A phase held in cycles, shown in whole degrees.
template <>
class PhaseFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;
};

// A pan position from -1 (left) to 1 (right): "25 % R", "100 % L", "<C>".
template <>
class PanFormatter<float> : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override;
    float parse(const std::wstring& text) const override;
    bool readable(const std::wstring& text) const override;
};

extern template class RawFormatter<float>;
extern template class RawFormatter<int32_t>;

} // namespace corvid
