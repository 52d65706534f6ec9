/*
 * Drives SourceRings side by side with one plain ModulationHistory per source and requires both to
 * hold the same bits whenever they are read. A sub-block goes to the rings through begin and then
 * add, addHeld or addSine, while the same value and length are appended to the reference. Reads
 * ask for all sources through histories or for those in a mask through settle. Resets and lone
 * appends must reach both sides, or later comparisons mean nothing.
 */
#include "products/modular/SourceRings.h"

#include "products/modular/LfoModulationSource.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace corvid;
using namespace corvid::modular;

namespace {

constexpr int kSources = 5;

// One way of driving the histories: each sub-block's length and every source's value in it,
// which sub-blocks are read at their end, and what else happens before a sub-block.
struct Pattern
{
    std::string name;
    int blocks = 0;
    std::function<int(int)> frames;
    // Called up to three times for the same block and source, so it must depend on its arguments
    // alone; a random or counting function would give the rings and the reference different
    // values.
    std::function<float(int, int)> value; // (block, source)
    std::function<bool(int)> readAfter;
    // Before block b: a lone append of source 2 (its time then runs ahead of the others'),
    // a read between the sub-block's start and its values, or a reset.
    std::function<bool(int)> loneAppendBefore = [](int) { return false; };
    std::function<bool(int)> readInside = [](int) { return false; };
    // The loop applies these in a fixed order: reset, lone append, start of the sub-block, read
    // inside it, values, read after it.
    std::function<bool(int)> resetBefore = [](int) { return false; };
};

// A failed ASSERT_EQ returns from this helper only, so the calling loop goes on to later sources
// and blocks. Entries are compared slot by slot, so equal contents stored in different slots count
// as different.
void expectSame(const ModulationHistory& got, const ModulationHistory& want, const std::string& where)
{
    ASSERT_EQ(got.latest, want.latest) << where;
    ASSERT_EQ(got.now, want.now) << where;
    for (size_t e = 0; e < want.entries.size(); ++e) {
        // Comparing as floats would go wrong both ways: NaN is not equal to itself, so a right
        // entry would fail, and 0.0f equals -0.0f, so a wrong sign would pass.
        ASSERT_EQ(std::bit_cast<uint32_t>(got.entries[e].value), std::bit_cast<uint32_t>(want.entries[e].value))
            << where << " entry " << e;
        ASSERT_EQ(got.entries[e].time, want.entries[e].time) << where << " entry " << e;
    }
}

// Whatever the order of appends and reads, a read finds what appending every value to a plain
// history gives, bit for bit; processor 1's histories stay untouched.
TEST(ModularSourceRings, ReadsFindEveryAppendedValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the change after 130 blocks, sources 1 to 4 flip their sign while source 0 stays at 0,
    // because -0 as an int is 0. Before block 10 of the lone-append pattern each source has had 10
    // * 64 = 640 frames, and the extra append brings source 2 to 680.
    const std::vector<Pattern> patterns = {
        {"constant far longer than the history", 400, [](int) { return 64; }, [](int, int s) { return 0.1f * float(s); },
         [](int b) { return b == 399; }},
        {"source 1 moving every block, read every 7", 300, [](int) { return 64; },
         [](int b, int s) { return s == 1 ? float(b) : 0.5f; }, [](int b) { return b % 7 == 6; }},
        {"a change after 130 still blocks", 140, [](int b) { return 17 + b % 3; },
         [](int b, int s) { return b < 130 ? float(s) : float(-s); }, [](int b) { return b == 134 || b == 139; }},
        {"blocks of no frames replace the newest value", 200, [](int b) { return b % 5 == 0 ? 0 : 33; },
         [](int b, int s) { return b % 10 == 0 ? float(s + 1) : float(s); }, [](int b) { return b % 23 == 0; }},
        {"no frames from the start", 20, [](int b) { return b < 3 ? 0 : 64; }, [](int, int) { return 0.0f; },
         [](int b) { return b == 1 || b == 19; }},
        {"signed zeros and NaN are different values", 180, [](int) { return 100; },
         [nan](int b, int s) { return s == 0 ? (b % 40 < 20 ? 0.0f : -0.0f) : (b % 60 < 30 ? nan : 1.0f); },
         [](int b) { return b % 50 == 49; }},
        {"a lone append between sub-blocks", 300, [](int) { return 64; },
         [](int b, int s) { return s == 2 && b > 150 ? 2.0f : 0.25f; }, [](int b) { return b == 140 || b == 299; },
         [](int b) { return b == 10 || b == 200; }},
        {"read after a sub-block starts, before its values", 150, [](int) { return 64; },
         [](int b, int s) { return b % 30 < 15 ? float(s) : 3.0f; }, [](int b) { return b == 149; },
         [](int) { return false; }, [](int b) { return b % 13 == 5; }},
        {"a reset in the middle of a run", 260, [](int b) { return 1 + b % 100; },
         [](int b, int s) { return b < 180 ? 0.75f : float(s); }, [](int b) { return b == 259; },
         [](int) { return false; }, [](int) { return false; }, [](int b) { return b == 90; }},
    };
    // Every pattern three ways: value by value; as parameters' bits in one list (addHeld);
    // and so with a copy of the bits kept from one sub-block to the next, which resets and
    // lone appends must make stale.
    enum Way
    {
        byValue,
        held,
        heldWithCopy,
    };
    const char* const wayNames[] = {"", " (held)", " (held, copy kept)"};
    for (const Way way : {byValue, held, heldWithCopy}) {
        for (const Pattern& p : patterns) {
            // Lives through all sub-blocks of one pattern and is made anew with its rings, so bits
            // remembered from other rings cannot be taken as current.
            SourceRings::HeldCopy copy;
            SourceRings rings(2, kSources);
            rings.setSampleRate(48000.0f);
            std::vector<ModulationHistory> want(kSources);
            for (ModulationHistory& h : want)
                h.reset();
            const ModulationHistory untouched = want[0];
            for (int b = 0; b < p.blocks; ++b) {
                const std::string where = p.name + wayNames[way] + ", block " + std::to_string(b);
                // The kept copy is not cleared here, so addHeld has to notice the reset itself. In
                // the reset pattern the value is 0.75 on both sides of block 90, so the bits alone
                // look unchanged.
                if (p.resetBefore(b)) {
                    rings.reset(0);
                    for (ModulationHistory& h : want)
                        h.reset();
                }
                // At block 10 the pattern's value for source 2 is still 0.25, but the newest
                // appended value is now 9.0, so skipping 0.25 as unchanged would lose it.
                if (p.loneAppendBefore(b)) {
                    rings.append(0, 2, 9.0f, 40);
                    want[2].append(9.0f, 40);
                }
                const int frames = p.frames(b);
                SourceRings::Block block = rings.begin(0, frames);
                if (p.readInside(b)) {
                    ASSERT_NE(rings.histories(0), nullptr); // the values this sub-block brings must still land
                }
                // These arrays end with the iteration, so the pointers in raw serve the addHeld
                // call below and must not be kept for a later sub-block.
                uint32_t bits[kSources];
                const uint32_t* raw[kSources];
                int32_t sources[kSources];
                for (int s = 0; s < kSources; ++s) {
                    bits[s] = std::bit_cast<uint32_t>(p.value(b, s));
                    raw[s] = &bits[s];
                    sources[s] = s;
                    if (way == byValue)
                        block.add(s, p.value(b, s));
                    want[static_cast<size_t>(s)].append(p.value(b, s), frames);
                }
                if (way == held)
                    block.addHeld(raw, sources, kSources, kSources - 1);
                if (way == heldWithCopy)
                    block.addHeld(raw, sources, kSources, kSources - 1, copy);
                if (p.readAfter(b)) {
                    const ModulationHistory* got = rings.histories(0);
                    ASSERT_NE(got, nullptr);
                    for (int s = 0; s < kSources; ++s)
                        expectSame(got[s], want[static_cast<size_t>(s)], where + ", source " + std::to_string(s));
                }
            }
            // Processor 1 is read only now, without a begin of its own, so values or time that
            // leaked over from processor 0 would show.
            const ModulationHistory* other = rings.histories(1);
            ASSERT_NE(other, nullptr);
            for (int s = 0; s < kSources; ++s)
                expectSame(other[s], untouched, p.name + ", processor 1");
        }
    }
}

// Reading only some sources leaves the others' runs pending, and they still come out whole.
TEST(ModularSourceRings, SettlingSomeSourcesLeavesTheOthersWhole)
{
    struct Case
    {
        int sources;
        uint32_t mask;              // what the route reads, sources from 32 on with bit 31
        std::vector<int> settled;   // the sources that mask names
    };
    // 40 sources do not fit a 32-bit mask, so bit 31 covers 31 to 39; the list checks the first,
    // second and last of these beside source 2.
    const std::vector<Case> cases = {
        {kSources, 1u << 3, {3}},
        {40, (1u << 2) | (1u << 31), {2, 31, 32, 39}},
    };
    for (const Case& c : cases) {
        SourceRings rings(1, c.sources);
        rings.setSampleRate(44100.0f);
        std::vector<ModulationHistory> want(static_cast<size_t>(c.sources));
        for (ModulationHistory& h : want)
            h.reset();
        for (int b = 0; b < 300; ++b) {
            SourceRings::Block block = rings.begin(0, 64);
            for (int s = 0; s < c.sources; ++s) {
                // Sources 3 and 32 move every block, as 32 % 29 is 3; the others step once in 50
                // blocks, source 2 from 2 to 3 at block 50. In the larger case source 3 is outside
                // the mask, so a moving value stays pending through all 300 blocks.
                const float v = s % 29 == 3 ? std::sin(0.1f * float(b)) : float(b / 50 + s);
                block.add(s, v);
                want[static_cast<size_t>(s)].append(v, 64);
            }
            // Read every block, as a route would.
            const ModulationHistory* got = rings.settle(0, c.mask);
            // Only the sources in the mask may be compared here, as the others can still be
            // missing their latest values.
            for (const int s : c.settled)
                expectSame(got[s], want[static_cast<size_t>(s)], "block " + std::to_string(b) + ", source " + std::to_string(s));
        }
        const ModulationHistory* got = rings.histories(0);
        for (int s = 0; s < c.sources; ++s)
            expectSame(got[s], want[static_cast<size_t>(s)], "source " + std::to_string(s));
    }
}

// A sine source handed over as its argument and depth reads as if its value had been
// appended, bit for bit, whatever comes between: reads before and inside sub-blocks, a depth
// that changes, blocks of no frames, values given plainly in between, runs far longer than
// the history, a reset, and reads of other sources only.
TEST(ModularSourceRings, DeferredSinesReadAsTheirValues)
{
    struct Case
    {
        std::string name;
        int blocks;
        std::function<int(int)> frames;
        std::function<float(int)> depth;
        std::function<bool(int)> plain; // the value given as it is
        std::function<bool(int)> readAfter;
        std::function<bool(int)> readInside = [](int) { return false; };
        std::function<bool(int)> resetBefore = [](int) { return false; };
        std::function<bool(int)> settleOthers = [](int) { return false; };
    };
    const auto never = [](int) { return false; };
    // Integer division makes the moving depth a staircase: 100 / 30 is 3, so it drops from 1.0 to
    // 0.3 at block 100, is 0.4 from block 120 and ends at 0.9. With a depth of 0 the product is
    // still a zero whose sign comes from both factors, and the compare by bits demands that sign.
    const std::vector<Case> cases = {
        {"read once after 400 blocks", 400, [](int) { return 64; }, [](int) { return 1.0f; }, never,
         [](int b) { return b == 399; }},
        {"read every 5 blocks", 200, [](int) { return 64; }, [](int) { return 0.5f; }, never,
         [](int b) { return b % 5 == 4; }},
        {"the depth moves", 300, [](int) { return 64; }, [](int b) { return b < 100 ? 1.0f : float(b / 30) * 0.1f; },
         never, [](int b) { return b % 37 == 0 || b == 299; }},
        {"a depth of 0 holds one value", 150, [](int) { return 48; }, [](int b) { return b < 70 ? 0.0f : -0.0f; },
         never, [](int b) { return b == 60 || b == 149; }},
        {"plain values in between", 260, [](int) { return 64; }, [](int) { return 0.8f; },
         [](int b) { return b % 50 >= 40; }, [](int b) { return b % 61 == 0 || b == 259; }},
        {"blocks of no frames", 200, [](int b) { return b % 9 == 4 ? 0 : 31; }, [](int) { return 1.0f; }, never,
         [](int b) { return b % 23 == 22 || b == 199; }},
        {"read inside a sub-block", 180, [](int) { return 64; }, [](int) { return 0.3f; }, never,
         [](int b) { return b == 179; }, [](int b) { return b % 11 == 3; }},
        {"a reset", 300, [](int b) { return 1 + b % 64; }, [](int) { return 1.0f; }, never,
         [](int b) { return b == 120 || b == 299; }, never, [](int b) { return b == 100 || b == 250; }},
        {"other sources settled every block", 250, [](int) { return 64; }, [](int) { return 1.0f; }, never,
         [](int b) { return b == 249; }, never, never, [](int) { return true; }},
    };
    constexpr int sine = 1;
    for (const Case& c : cases) {
        SourceRings rings(1, kSources);
        rings.setSampleRate(48000.0f);
        std::vector<ModulationHistory> want(kSources);
        for (ModulationHistory& h : want)
            h.reset();
        for (int b = 0; b < c.blocks; ++b) {
            const std::string where = c.name + ", block " + std::to_string(b);
            if (c.resetBefore(b)) {
                rings.reset(0);
                for (ModulationHistory& h : want)
                    h.reset();
            }
            const int frames = c.frames(b);
            SourceRings::Block block = rings.begin(0, frames);
            if (c.readInside(b)) {
                ASSERT_NE(rings.histories(0), nullptr);
            }
            for (int s = 0; s < kSources; ++s) {
                if (s == sine) {
                    // Stays in [0, 1) and jumps with each block: 0, 37/101, 74/101, then 111 % 101
                    // = 10, so 10/101. Neighbouring blocks never share an argument, and it takes
                    // 101 blocks to repeat.
                    const float argument = float((b * 37) % 101) / 101.0f;
                    // The rings must reach this product with the same rounding, since it is
                    // compared bit for bit; a sine from another formula would fail even if close.
                    const float value = c.depth(b) * lfoSine(argument);
                    const uint32_t bits = std::bit_cast<uint32_t>(value);
                    const uint32_t* raw = &bits;
                    // Plain values alternate between add and addHeld.
                    if (c.plain(b) && b % 2 == 0)
                        block.add(s, value);
                    else if (c.plain(b))
                        block.addHeld(&raw, &s, 1, s);
                    else
                        block.addSine(s, argument, c.depth(b));
                    want[static_cast<size_t>(s)].append(value, frames);
                } else {
                    block.add(s, float(s + b / 40));
                    want[static_cast<size_t>(s)].append(float(s + b / 40), frames);
                }
            }
            if (c.settleOthers(b)) {
                // The mask has every bit set but bit 1, so in this case the sine is left out of
                // 250 reads and first asked for after block 249.
                const ModulationHistory* got = rings.settle(0, ~(1u << sine));
                expectSame(got[0], want[0], where + ", source 0");
            }
            if (c.readAfter(b)) {
                const ModulationHistory* got = rings.histories(0);
                ASSERT_NE(got, nullptr);
                for (int s = 0; s < kSources; ++s)
                    expectSame(got[s], want[static_cast<size_t>(s)], where + ", source " + std::to_string(s));
            }
        }
    }
}

// With one processor only index 0 exists; -1, 1, 2 and 3 try both sides of the range. begin must
// still return a Block that can be added to without effect.
TEST(ModularSourceRings, ProcessorsOutsideAreIgnored)
{
    SourceRings rings(1, kSources);
    EXPECT_EQ(rings.histories(1), nullptr);
    EXPECT_EQ(rings.settle(-1, ~0u), nullptr);
    SourceRings::Block block = rings.begin(3, 64);
    block.add(0, 1.0f);
    rings.append(2, 0, 1.0f, 64);
    const ModulationHistory* own = rings.histories(0);
    // These are the position values of a history with nothing appended, so a stray 64-frame append
    // landing on processor 0 would show.
    EXPECT_EQ(own[0].now, 0);
    EXPECT_EQ(own[0].latest, 1);
}

} // namespace
