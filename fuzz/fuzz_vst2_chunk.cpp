// Arbitrary bytes as a host's bank or program chunk, handed to the gain product's VST2
// effect through effSetChunk as a host does. Whatever the adapter answers, nothing may
// crash; a chunk it refuses (0) leaves the instance as it was, and after an accepted one
// the bank the effect saves loads back to the same bytes.
//
// Two effects are opened once, one for each bank an input may start from (the fresh or the
// edited bank saved at the start), so an input never pays for a load only because the one
// before it started from the other bank; each input ends with its effect holding that bank
// again. The first byte picks which, and whether the input is a bank (index 0) or a program
// (index 1). The host's bytes are handed over where they lie, and the saves are compared in
// room kept from input to input.
// Every input saves a program, which clears the edited mark that editing set: the edited bank
// an input starts from is the one the effect saves after such a save, so that a refused input
// leaves the effect holding it (the seeds keep the bank saved with the mark). An accepted
// chunk after which the effect saves a bank already shown to load back to itself is not
// loaded again. Every input ends with a one-frame block, as a processing host's next block
// would: it takes the changes the loads queued for the processing side, which otherwise pile
// up and grow the heap input after input (and every input that grows it is run again under
// the leak checker).

#include "engine/formats/vst2/Vst2Entry.h"
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "engine/registry/ProductTable.h"
#include "fuzz/FuzzRoundTrips.h"
#include "fuzz/FuzzSeeds.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace corvid::vst2;

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Chunks
{
    std::string bank;
    std::string program;
    bool operator==(const Chunks&) const = default;
};

// One opened effect, and the saved bank it holds.
struct Effect
{
    Effect()
    {
        effect = corvid::vst2PluginMain(corvid::productId("wtgn"), &host);
        if (!effect)
            __builtin_trap();
        dispatch(effOpen);
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(effSetBlockSize, 0, 1);
        dispatch(effMainsChanged, 0, 1);
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
    }

    // The chunk the effect saves, where it lies: good until the effect is asked for the next.
    std::string_view saved(bool program)
    {
        void* data = nullptr;
        const intptr_t size = dispatch(effGetChunk, program ? 1 : 0, 0, &data);
        if (size <= 0 || !data)
            __builtin_trap();
        return {static_cast<const char*>(data), static_cast<size_t>(size)};
    }

    std::string save(bool program) { return std::string(saved(program)); }

    // The host's bytes are read where they lie: the effect does not write them.
    intptr_t load(std::string_view bytes, bool program)
    {
        return dispatch(effSetChunk, program ? 1 : 0, static_cast<intptr_t>(bytes.size()),
                        const_cast<char*>(bytes.data()));
    }

    // One block, as a processing host's next one.
    void process()
    {
        float* in[] = {&samples[0], &samples[1]};
        float* out[] = {&samples[2], &samples[3]};
        effect->processReplacing(effect, in, out, 1);
    }

    Chunks saveBoth() { return {save(false), save(true)}; }

    // The same into chunks whose room is kept from input to input.
    void saveBoth(Chunks& into)
    {
        into.bank.assign(saved(false));
        into.program.assign(saved(true));
    }

    AEffect* effect = nullptr;
    const Chunks* holding = nullptr; // the saved bank it holds, if it holds one
    float samples[4] = {};
};

struct GainEffects
{
    GainEffects()
    {
        Effect& first = effects[0];
        fresh = {first.save(false), first.save(true)};
        AEffect* effect = first.effect;
        for (int32_t i = 0; i < effect->numParams; ++i)
            effect->setParameter(effect, i, effect->getParameter(effect, i) < 0.5f ? 0.8f : 0.2f);
        markedBank = first.save(false);
        edited = {std::string(), first.save(true)};
        edited.bank = first.save(false);
        if (edited.bank == fresh.bank || edited.bank == markedBank)
            __builtin_trap();
        // Loading either bank over the other must give it back; each effect ends holding the
        // bank its inputs start from.
        const std::pair<int, bool> loads[] = {{0, true}, {0, false}, {1, false}, {1, true}};
        for (const auto& [index, toEdited] : loads) {
            Effect& e = effects[index];
            const Chunks& chunks = reset(e, toEdited);
            if (!(e.saveBoth() == chunks))
                __builtin_trap();
            // Neither bank carries an edited mark for the program save to clear.
            if (e.save(false) != chunks.bank)
                __builtin_trap();
        }
    }

    // Loads the fresh or the edited bank, unless the effect already holds it: a load costs
    // more than the rest of an input.
    const Chunks& reset(Effect& e, bool toEdited)
    {
        const Chunks& chunks = toEdited ? edited : fresh;
        if (e.holding != &chunks && e.load(chunks.bank, false) == 0)
            __builtin_trap();
        e.holding = &chunks;
        return chunks;
    }

    // Which saved bank the effect holds after an input, from the bank it saved before its
    // program save: that save leaves the fresh and the edited bank as they are (the
    // constructor shows it). Any other bank counts as neither, even one that becomes the
    // edited bank when its mark is cleared: that costs a load, never a wrong start.
    void nowHolds(Effect& e, const std::string& bankBeforeProgramSave)
    {
        e.holding = bankBeforeProgramSave == fresh.bank ? &fresh
                    : bankBeforeProgramSave == edited.bank ? &edited
                                                           : nullptr;
    }

    Effect effects[2]; // the one every input starting fresh runs on, and the one for edited
    Chunks fresh;
    Chunks edited;
    std::string markedBank; // the edited bank as saved before a program save cleared its mark
    Chunks after;           // what an input leaves, its room kept
    corvid::fuzz::RoundTripsShown shown{256, 8192};
};

GainEffects& gain()
{
    static GainEffects* effects = new GainEffects; // lives as long as the process
    return *effects;
}

} // namespace

// The instance is built before the fuzzer starts counting coverage: what only its
// construction reaches would otherwise stay among the rarest features of every later input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gain();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    GainEffects& g = gain();
    const bool startEdited = (data[0] & 1) != 0;
    Effect& e = g.effects[startEdited ? 1 : 0];
    const Chunks& before = g.reset(e, startEdited);
    const bool program = (data[0] & 2) != 0;

    const intptr_t result = e.load({reinterpret_cast<const char*>(data + 1), size - 1}, program);
    Chunks& after = g.after;
    e.saveBoth(after);
    if (result == 0) {
        if (!(after == before))
            __builtin_trap(); // a refused chunk changed the instance
    } else if (after.bank != g.fresh.bank && after.bank != g.edited.bank && !g.shown.contains(after.bank)) {
        // (The fresh and the edited bank were shown to load back to themselves at the start.)
        if (e.load(after.bank, false) == 0 || e.saved(false) != after.bank)
            __builtin_trap(); // what the effect saves must load back to itself
        g.shown.add(after.bank);
    }
    g.nowHolds(e, after.bank);
    e.process();
    // Back to the bank the input started from while the input lasts, so that what an accepted
    // chunk brought (its preset's name, a newer version's bytes kept for the host) goes with
    // it: an input that ends holding more of the heap than it began with is run again under
    // the leak checker.
    if (e.holding != &before) {
        g.reset(e, startEdited);
        e.process();
    }
    return 0;
}

// Banks and programs the effect saves fresh and edited.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    const GainEffects& g = gain();
    return {{"bank-fresh", '\0' + g.fresh.bank},
            {"bank-edited", '\1' + g.markedBank},
            {"program-fresh", '\2' + g.fresh.program},
            {"program-edited", '\3' + g.edited.program}};
}
