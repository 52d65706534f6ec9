#pragma once

#include "engine/core/model/DspModel.h"

#include <array>
#include <bit>
#include <cstdint>

namespace corvid {

// Brings the processing states of one model to their first values at set-up (table binding,
// the synchroniser's first pass). Mappers are immutable, so alike states (the same mapper,
// value, modulation offset and flags, such as the hundred modulation slots) reach alike
// results: each kind is worked out once and its results are copied to the others. Only
// states whose every written field comes from their mapper are remembered; the others
// cost one mapper call at most and are settled the ordinary way.
class DspStateSettler
{
public:
    enum class Way : uint8_t
    {
        value, // DspModel::setParameterValue
        ramp,  // a ramp run to its end
    };

    // `settle` brings `s` to `value` the `way` named; it runs unless an alike state was
    // settled before by this settler.
    template <typename Settle>
    void settle(DspModel& model, DspParameterState& s, ParameterRawData value, Way way, Settle&& settle) noexcept
    {
        if (!s.mapper || s.normalisedOnly || !(s.modulated || s.ramped)) {
            settle();
            return;
        }
        const Kind kind{s.mapper, value, s.modulated ? std::bit_cast<uint32_t>(s.modulationOffset) : 0u, s.modulated,
                        s.ramped, way};
        for (const Remembered& r : remembered) {
            if (r.used && r.kind == kind) {
                // The fields the way writes for a state of this kind, and nothing else.
                ++model.valuesWritten;
                s.raw = r.raw;
                s.normalised = r.normalised;
                if (s.modulated) {
                    s.base = r.base;
                    s.baseRaw = r.baseRaw;
                }
                if (s.affectsRouting)
                    model.routingChanged = true;
                return;
            }
        }
        settle();
        remembered[next] = {kind, true, s.raw, s.baseRaw, s.base, s.normalised};
        next = (next + 1) % remembered.size();
    }

private:
    struct Kind
    {
        const RawParameterMapper* mapper = nullptr;
        ParameterRawData value = 0;
        uint32_t offset = 0;
        bool modulated = false;
        bool ramped = false;
        Way way = Way::value;

        bool operator==(const Kind&) const = default;
    };

    struct Remembered
    {
        Kind kind;
        bool used = false;
        ParameterRawData raw = 0;
        ParameterRawData baseRaw = 0;
        float base = 0.0f;
        float normalised = 0.0f;
    };

    std::array<Remembered, 4> remembered{};
    size_t next = 0;
};

} // namespace corvid
