#pragma once

#include "engine/core/model/DspModel.h"

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace corvid::modular {

// The history of every modulation source of a modular host, one block of histories per
// processor the instance was built with (at least one). Made at construction; the audio
// thread appends and reads without allocating. A processor number outside the blocks is
// given no histories and changes nothing.
//
// Most sources hold one value for long stretches (macros, wheels, idle envelopes), yet each
// sub-block appends to all of them. A sub-block's appends (`Block`) therefore only note a
// value that differs from the one before; a run of equal values is written into the history
// when it ends or when the history is read (`histories`, `settle`), with the times the
// entries would have had. What a reader finds is what appending every value would give.
class SourceRings
{
    // A source's values not yet written: the sub-blocks after `written` up to the
    // clock's latest all hold `held`.
    struct Run
    {
        uint32_t held = 0;       // the bits of the newest value
        int64_t written = 0;     // the sub-blocks written into the history so far
        int64_t writtenTime = 0; // the clock's time after sub-block `written`
        // A sine source's entries from sub-block `from` to `written` hold the sine's argument,
        // not yet its value `depth` · sin(2π argument) (bits of depth).
        bool deferred = false;
        uint32_t depth = 0;
        int64_t from = 0;
    };
    // The processor's sub-blocks of more than no frames, counted, with their end times.
    struct Clock
    {
        static constexpr int kept = 256; // a run's last 128 sub-blocks, before or after the current one
        int64_t blocks = 0;
        int64_t now = 0;
        // Moves on whenever something other than a sub-block's appends changes a run (a reset,
        // a lone append): a copy of the runs' values is good while it stays (`HeldCopy`).
        uint64_t stamp = 0;
        std::array<int64_t, kept> times{};
        int64_t at(int64_t block) const noexcept { return times[static_cast<size_t>(block & (kept - 1))]; }
    };

public:
    SourceRings(int processors, int sources);

    int processorCount() const noexcept { return static_cast<int>(rates.size()); }
    int sourceCount() const noexcept { return sources; }

    // Every history reset, at this rate.
    void setSampleRate(float rate) noexcept;
    // The processor's histories reset; their rate is kept.
    void reset(int processor) noexcept;
    // The processor's histories indexed by source number, brought up to date; null outside.
    ModulationHistory* histories(int processor) noexcept;
    // Brings up to date the histories of the sources in `mask` (bit s for source s, sources
    // from 32 on with bit 31) and returns the processor's histories, null outside.
    ModulationHistory* settle(int processor, uint32_t mask) noexcept;
    float sampleRate(int processor) const noexcept;
    // One value of one source for a block of `frames` samples, as ModulationHistory::append.
    void append(int processor, int source, float value, int frames) noexcept;

    // The bits one list of held sources was last given (Block::addHeld with a copy), so that
    // the next values are compared with these alone while nothing else has changed those
    // sources' runs. Made by the caller, who hands in the same list every sub-block.
    struct HeldCopy
    {
        static constexpr int capacity = 32;
        std::array<uint32_t, capacity> bits{};
        const SourceRings* rings = nullptr; // none: not yet made, or not to be used
        int processor = -1;
        uint64_t stamp = 0;
    };

    // One sub-block's appends to one processor's histories: every source is given one value
    // for the same `frames` samples.
    class Block
    {
    public:
        void add(int32_t source, float value) noexcept
        {
            if (source < 0 || source >= count)
                return;
            if (frames > 0 && !runs[source].deferred) {
                Run& run = runs[source];
                const uint32_t bits = std::bit_cast<uint32_t>(value);
                // The same bits as the run's value: nothing to write yet.
                if (bits == run.held)
                    return;
                // Nothing pending before this sub-block: appended as it comes.
                if (run.written == blocks - 1) {
                    histories[source].append(value, frames);
                    run.held = bits;
                    run.written = blocks;
                    run.writtenTime = now;
                    return;
                }
            }
            rings->change(processor, source, value, frames);
        }
        // add() for sources whose value is the bits a parameter holds: source `sources[k]`
        // takes `*raw[k]`; `highest` is the largest of `sources`, none below 0. A value that
        // repeats, the usual one, costs a compare.
        void addHeld(const uint32_t* const* raw, const int32_t* sources, int n, int32_t highest) noexcept
        {
            if (frames > 0 && highest < count) {
                for (int k = 0; k < n; ++k) {
                    const uint32_t bits = *raw[k];
                    const Run& run = runs[sources[k]];
                    if (bits != run.held || run.deferred)
                        add(sources[k], std::bit_cast<float>(bits));
                }
                return;
            }
            for (int k = 0; k < n; ++k)
                add(sources[k], std::bit_cast<float>(*raw[k]));
        }
        // The same, with `copy` kept by the caller from one sub-block to the next: a value
        // equal to the copy's is the run's value still and costs one compare, no run looked up.
        // True when the copy was good and every value repeated the one the copy last took.
        bool addHeld(const uint32_t* const* raw, const int32_t* sources, int n, int32_t highest,
                     HeldCopy& copy) noexcept
        {
            if (frames > 0 && copy.rings == rings && copy.processor == processor && copy.stamp == stamp &&
                n <= HeldCopy::capacity && highest < count) {
                // Usually every value repeats: one pass without a branch per value says so.
                uint32_t moved = 0;
                for (int k = 0; k < n; ++k)
                    moved |= *raw[k] ^ copy.bits[static_cast<size_t>(k)];
                if (moved == 0)
                    return true;
                for (int k = 0; k < n; ++k) {
                    const uint32_t bits = *raw[k];
                    if (bits != copy.bits[static_cast<size_t>(k)]) {
                        add(sources[k], std::bit_cast<float>(bits));
                        copy.bits[static_cast<size_t>(k)] = bits;
                    }
                }
                return false;
            }
            addHeld(raw, sources, n, highest);
            copy.rings = nullptr;
            if (n > HeldCopy::capacity || highest >= count)
                return false;
            // Every run of the list now holds the value it was given, none deferred.
            for (int k = 0; k < n; ++k)
                copy.bits[static_cast<size_t>(k)] = runs[sources[k]].held;
            copy.rings = rings;
            copy.processor = processor;
            copy.stamp = stamp;
            return false;
        }
        // A sine LFO's value, `depth` · lfoSine(`argument`), which no one reads before the
        // history is read: the argument is kept in its place and the sine taken then, for the
        // entries still in the history only. Same entries as add(source, value).
        void addSine(int32_t source, float argument, float depth) noexcept
        {
            if (source < 0 || source >= count)
                return;
            Run& run = runs[source];
            // Deferred up to the sub-block before, at this depth: appended as it comes. The
            // usual case (marked so: the compiler had laid it out for size, with a division).
            if (frames > 0 && run.deferred && run.written == blocks - 1 &&
                run.depth == std::bit_cast<uint32_t>(depth)) [[likely]] {
                histories[source].append(argument, frames);
                run.written = blocks;
                run.writtenTime = now;
                return;
            }
            rings->deferSine(processor, source, argument, depth, frames);
        }

    private:
        friend class SourceRings;
        SourceRings* rings = nullptr;
        Run* runs = nullptr;
        ModulationHistory* histories = nullptr;
        int64_t blocks = 0; // the clock's, with this sub-block
        int64_t now = 0;
        uint64_t stamp = 0; // the clock's
        int processor = 0;
        int32_t count = 0; // 0 outside the processors
        int frames = 0;
    };
    // Starts a sub-block of `frames` samples: every source of the processor should then be
    // given its value once.
    Block begin(int processor, int frames) noexcept;

private:
    void change(int processor, int32_t source, float value, int frames) noexcept;
    void deferSine(int processor, int32_t source, float argument, float depth, int frames) noexcept;
    // The deferred entries of a sine source given their values.
    void resolve(int processor, int32_t source) noexcept;
    // Writes the source's run up to sub-block `end` into its history.
    void write(int processor, int32_t source, int64_t end) noexcept;
    ModulationHistory* first(int processor) noexcept;

    int sources;
    std::vector<float> rates;
    std::vector<ModulationHistory> rings;
    std::vector<Run> runs;
    std::vector<Clock> clocks;
};

// Every sub-block of every processor begins here: inline, with the Block built in place.
inline ModulationHistory* SourceRings::first(int processor) noexcept
{
    if (processor < 0 || processor >= processorCount())
        return nullptr;
    return rings.data() + static_cast<size_t>(processor) * static_cast<size_t>(sources);
}

inline SourceRings::Block SourceRings::begin(int processor, int frames) noexcept
{
    Block block;
    ModulationHistory* const at = first(processor);
    if (!at)
        return block;
    Clock& clock = clocks[static_cast<size_t>(processor)];
    if (frames > 0) {
        ++clock.blocks;
        clock.now += frames;
        clock.times[static_cast<size_t>(clock.blocks & (Clock::kept - 1))] = clock.now;
    }
    block.rings = this;
    block.runs = runs.data() + static_cast<size_t>(processor) * static_cast<size_t>(sources);
    block.histories = at;
    block.blocks = clock.blocks;
    block.now = clock.now;
    block.stamp = clock.stamp;
    block.processor = processor;
    block.count = sources;
    block.frames = frames;
    return block;
}

} // namespace corvid::modular
