/*
 * Keeps each source's history ring in step with its Run, the short note of values not yet written
 * out. The Block that begin() returns handles the usual appends inline and passes the rest to
 * change() and deferSine(). These, append() and settle() rely on write(), which lays a pending run
 * into the ring after resolve() has turned kept sine arguments into values. Rings and runs share
 * one index, processor * sources + source, and the processor's Clock gives the sub-block numbers
 * and end times. Readers must come through histories() or settle(), or they find a ring that lags
 * behind.
 */
#include "products/modular/SourceRings.h"

#include "products/modular/LfoModulationSource.h"

#include <algorithm>
#include <bit>

namespace corvid::modular {

// The sizes build on one another in member order: rates fixes the processor count, rings is that
// count times the raised source count, and runs copies the size of rings. Two processors with 24
// sources give 48 of each.
SourceRings::SourceRings(int processors, int sources)
    : sources(std::max(1, sources)), rates(static_cast<size_t>(std::max(1, processors)), 1.0f),
      rings(rates.size() * static_cast<size_t>(this->sources)), runs(rings.size()), clocks(rates.size())
{
    for (ModulationHistory& ring : rings)
        ring.reset();
}

void SourceRings::setSampleRate(float rate) noexcept
{
    std::fill(rates.begin(), rates.end(), rate);
    for (int p = 0; p < processorCount(); ++p)
        reset(p);
}

void SourceRings::reset(int processor) noexcept
{
    ModulationHistory* at = first(processor);
    if (!at)
        return;
    for (int s = 0; s < sources; ++s)
        at[s].reset();
    std::fill_n(runs.begin() + static_cast<std::ptrdiff_t>(processor) * sources, sources, Run{});
    Clock& clock = clocks[static_cast<size_t>(processor)];
    // The stamp survives the reset and moves on by one, so a HeldCopy filled earlier fails its
    // check in the next Block and is compared with the cleared runs again.
    const uint64_t stamp = clock.stamp + 1;
    clock = Clock{};
    clock.stamp = stamp;
}

ModulationHistory* SourceRings::histories(int processor) noexcept
{
    return settle(processor, ~0u);
}

ModulationHistory* SourceRings::settle(int processor, uint32_t mask) noexcept
{
    ModulationHistory* at = first(processor);
    if (!at)
        return nullptr;
    const int64_t end = clocks[static_cast<size_t>(processor)].blocks;
    // Only the sources named: the routes read a few of the two dozen.
    for (uint32_t below = mask & 0x7fffffffu; below != 0; below &= below - 1) {
        // Each pass takes the lowest set bit and the loop step clears it: a mask of 20 gives
        // source 2, then source 4.
        const int32_t s = std::countr_zero(below);
        if (s < sources)
            write(processor, s, end);
    }
    // With 40 sources, bit 31 brings 31 to 39 up to date together.
    if (mask & 0x80000000u)
        for (int32_t s = 31; s < sources; ++s)
            write(processor, s, end);
    return at;
}

float SourceRings::sampleRate(int processor) const noexcept
{
    return processor >= 0 && processor < processorCount() ? rates[static_cast<size_t>(processor)] : 0.0f;
}

void SourceRings::append(int processor, int source, float value, int frames) noexcept
{
    ModulationHistory* at = first(processor);
    if (!at || source < 0 || source >= sources)
        return;
    Clock& clock = clocks[static_cast<size_t>(processor)];
    ++clock.stamp;
    // The pending run has to go in first, or older values would end up behind the lone one.
    write(processor, source, clock.blocks);
    at[source].append(value, frames);
    runs[static_cast<size_t>(processor) * static_cast<size_t>(sources) + static_cast<size_t>(source)].held =
        std::bit_cast<uint32_t>(value);
}

// Takes the cases Block::add() does not finish inline: no frames, deferred entries, or a run that
// is not written exactly up to the sub-block before. It checks no ranges, as its callers already
// have.
void SourceRings::change(int processor, int32_t source, float value, int frames) noexcept
{
    resolve(processor, source);
    const Clock& clock = clocks[static_cast<size_t>(processor)];
    Run& run = runs[static_cast<size_t>(processor) * static_cast<size_t>(sources) + static_cast<size_t>(source)];
    ModulationHistory& h = first(processor)[source];
    if (frames <= 0) {
        // A block of none replaces the newest value.
        write(processor, source, clock.blocks);
        h.append(value, frames);
    } else if (run.written >= clock.blocks) {
        // Read since this sub-block began: its entry is there, with the value before.
        constexpr int size = ModulationHistory::size;
        // The double modulo gives a valid index for a negative latest too: -1 becomes size - 1.
        // Only the value is replaced, since the entry already has this sub-block's end time.
        h.entries[static_cast<size_t>(((h.latest % size) + size) % size)].value = value;
    } else {
        // The run so far ends with the sub-block before this one; this one is appended as it
        // comes, so a source that changes every sub-block costs one append.
        write(processor, source, clock.blocks - 1);
        h.append(value, frames);
        run.written = clock.blocks;
        run.writtenTime = clock.now;
    }
    run.held = std::bit_cast<uint32_t>(value);
}

void SourceRings::deferSine(int processor, int32_t source, float argument, float depth, int frames) noexcept
{
    const size_t at = static_cast<size_t>(processor) * static_cast<size_t>(sources) + static_cast<size_t>(source);
    Run& run = runs[at];
    const Clock& clock = clocks[static_cast<size_t>(processor)];
    // Only one argument per sub-block of frames, one depth and no gap keep the entries countable.
    if (frames <= 0 || run.written >= clock.blocks ||
        (run.deferred && (run.depth != std::bit_cast<uint32_t>(depth) || run.written != clock.blocks - 1))) {
        change(processor, source, depth * lfoSine(argument), frames);
        return;
    }
    if (!run.deferred) {
        // Equal values still pending belong before the first argument. From here on one entry
        // stands for one sub-block, which is what lets resolve() count them.
        write(processor, source, clock.blocks - 1);
        run.deferred = true;
        run.depth = std::bit_cast<uint32_t>(depth);
        run.from = clock.blocks;
    }
    rings[at].append(argument, frames);
    run.written = clock.blocks;
    run.writtenTime = clock.now;
}

void SourceRings::resolve(int processor, int32_t source) noexcept
{
    const size_t at = static_cast<size_t>(processor) * static_cast<size_t>(sources) + static_cast<size_t>(source);
    Run& run = runs[at];
    if (!run.deferred)
        return;
    run.deferred = false;
    constexpr int size = ModulationHistory::size;
    ModulationHistory& h = rings[at];
    const float depth = std::bit_cast<float>(run.depth);
    // Sub-blocks 10 to 12 make 3 entries. A deferral longer than the ring has overwritten its
    // oldest arguments, so at most size are left to convert.
    const int64_t count = std::min<int64_t>(run.written - run.from + 1, size);
    int e = ((h.latest % size) + size) % size;
    for (int64_t k = 0; k < count; ++k) {
        float& value = h.entries[static_cast<size_t>(e)].value;
        value = depth * lfoSine(value);
        // The walk goes from newest to oldest, so the first value is the one the run holds from
        // now on.
        if (k == 0)
            run.held = std::bit_cast<uint32_t>(value);
        e = (e + size - 1) % size;
    }
}

void SourceRings::write(int processor, int32_t source, int64_t end) noexcept
{
    resolve(processor, source);
    const size_t at = static_cast<size_t>(processor) * static_cast<size_t>(sources) + static_cast<size_t>(source);
    Run& run = runs[at];
    const int64_t n = end - run.written;
    if (n <= 0)
        return;
    constexpr int size = ModulationHistory::size;
    const Clock& clock = clocks[static_cast<size_t>(processor)];
    ModulationHistory& h = rings[at];
    // The history's time may run ahead of the clock's by appends of this source alone.
    const int64_t offset = h.now - run.writtenTime;
    const float value = std::bit_cast<float>(run.held);
    // As many appends as the run is long: only the last `size` of them stay in the history.
    const int latest = static_cast<int>((((h.latest % size) + size) % size + n % size) % size);
    // However long the run, this makes at most size passes. It relies on the clock's kept end
    // times reaching back that far.
    for (int64_t k = std::max(run.written + 1, end - (size - 1)); k <= end; ++k) {
        const int e = static_cast<int>((latest - (end - k) + size) % size);
        h.entries[static_cast<size_t>(e)] = ModulationHistory::Entry{value, offset + clock.at(k)};
    }
    h.latest = latest;
    h.now = offset + clock.at(end);
    run.written = end;
    run.writtenTime = clock.at(end);
}

} // namespace corvid::modular
