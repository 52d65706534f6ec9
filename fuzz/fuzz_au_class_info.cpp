// Arbitrary bytes as an Audio Unit saved state of the gain product, handed over as a host
// does (the class-info property): as the XML file of a class-info dictionary (a ".aupreset"
// or a host's session), or as the bytes under "data" or "vstdata" of a dictionary that is
// otherwise the unit's own. Whatever the unit answers, nothing may crash; a state it refuses
// leaves the saved state exactly as it was, and after an accepted one what the unit saves
// restores to the same bytes.
//
// Two units are opened once, one for inputs that start from the fresh state and one for
// those that start from the edited state (so the choice alone never costs a restore); before
// every input the unit restores the state it saved at the start, unless it already holds it
// (a restore costs more than the rest of an input), and an accepted state that saves as one
// already shown to restore to itself is not restored again; every input ends with a
// one-frame render, as a processing host's next one would (it takes the changes the restores
// queued for the processing side, which otherwise pile up and grow the heap input after
// input), and ends holding the state it started from. The first byte picks which, and how
// the rest is handed over. The dictionaries that carry the bytes under "data" or "vstdata"
// are made once and only their entry is swapped per input, and the saves are compared where
// they lie: what the unit reads and what is checked are as before, without per-input copies.

#include "engine/formats/au/AuEntry.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/registry/ProductTable.h"
#include "formats/AuTestHost.h"
#include "fuzz/FuzzRoundTrips.h"
#include "fuzz/FuzzSeeds.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace corvid;
using namespace corvid::au;
using corvid::test::HostedUnit;
using corvid::test::withEntry;

enum Kind : uint8_t
{
    xmlFile = 0,
    dataEntry = 1,
    vstDataEntry = 2,
};

// Stops the run: the unit broke a rule the target checks.
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    __builtin_trap();
}

// The header of a VST 2 program file in front of the blob of a "vstdata" entry.
const std::string kVstHeader(60, '\0');

// The keys an input swaps and a check reads, looked up once (the constants live as long as
// the process).
cf::CFStringRef dataKey()
{
    static const cf::CFStringRef key = cf::CFSTR("data");
    return key;
}
cf::CFStringRef vstDataKey()
{
    static const cf::CFStringRef key = cf::CFSTR("vstdata");
    return key;
}

struct GainUnit
{
    GainUnit() : unit(audioUnitFactory(productId("wtgn")))
    {
        if (!unit.valid() || unit.open() != 0 || unit.initialize() != 0)
            broken("the gain unit does not open");
        const AURenderCallbackStruct silence{&silentInput, nullptr};
        if (unit.set(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, silence) != 0)
            broken("the gain unit takes no input");
        fresh = unit.classInfo();
        uint32_t count = 0;
        if (unit.info(kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &count, nullptr) != 0)
            broken("the gain unit has no parameter list");
        for (AudioUnitParameterID id = 0; id < count / 4; ++id) {
            float value = 0.0f;
            unit.getParameter(id, value);
            unit.setParameter(id, value < 0.5f ? 0.8f : 0.2f);
        }
        edited = unit.classInfo();
        if (!fresh || !edited)
            broken("the gain unit saves no state");
        freshBytes = saved(fresh);
        editedBytes = saved(edited);
        withData = withEntry(fresh.get(), "data", empty.get());
        withVstData = withEntry(withEntry(fresh.get(), "data", nullptr).get(), "vstdata", empty.get());
        if (freshBytes.empty() || freshBytes == editedBytes)
            broken("the edits are not in the saved state");
        for (const bool toEdited : {false, true}) {
            const std::string& expected = reset(toEdited);
            if (savedView(unit.classInfo()) != expected)
                broken("a saved state restores to other bytes");
        }
    }

    static OSStatus silentInput(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t frames,
                                AudioBufferList* data)
    {
        for (uint32_t c = 0; c < data->mNumberBuffers; ++c)
            std::fill_n(static_cast<float*>(data->mBuffers[c].mData), frames, 0.0f);
        return 0;
    }

    // One block, as a processing host's next one.
    void render()
    {
        AudioUnitRenderActionFlags flags = 0;
        if (unit.render(&flags, renderedFrames++, 0, 1, output.list()) != 0)
            broken("the gain unit does not render");
    }

    static std::string saved(const cf::CFOwned<cf::CFPropertyListRef>& info)
    {
        return std::string(savedView(info));
    }
    // The bytes of a save where they lie, in the dictionary the caller holds.
    static std::string_view savedView(const cf::CFOwned<cf::CFPropertyListRef>& info)
    {
        const void* data =
            info ? cf::CFDictionaryGetValue(static_cast<cf::CFDictionaryRef>(info.get()), dataKey()) : nullptr;
        if (!data || cf::CFGetTypeID(data) != cf::CFDataGetTypeID())
            return {};
        const auto d = static_cast<cf::CFDataRef>(data);
        return {reinterpret_cast<const char*>(cf::CFDataGetBytePtr(d)), static_cast<size_t>(cf::CFDataGetLength(d))};
    }

    const std::string& reset(bool toEdited)
    {
        const std::string& bytes = toEdited ? editedBytes : freshBytes;
        if (holding != &bytes && unit.restore((toEdited ? edited : fresh).get()) != 0)
            broken("the unit refuses its own state");
        holding = &bytes;
        return bytes;
    }

    // Which saved state the unit holds now, as its own save shows.
    void nowHolds(std::string_view saved)
    {
        holding = saved == freshBytes ? &freshBytes : saved == editedBytes ? &editedBytes : nullptr;
    }

    // The state as the first byte says to hand it over, or null (no property list at all).
    // The "data" and "vstdata" dictionaries are the unit's own with the bytes under that key
    // (otherwise fresh's entries); the bytes go again when the input is done with them.
    cf::CFPropertyListRef state(uint8_t kind, const uint8_t* bytes, size_t size)
    {
        const cf::CFOwned<cf::CFDataRef> data(cf::CFDataCreate(nullptr, bytes, static_cast<cf::CFIndex>(size)));
        switch (kind) {
        case xmlFile:
            parsed = cf::CFOwned<cf::CFPropertyListRef>(
                cf::CFPropertyListCreateWithData(nullptr, data.get(), cf::kCFPropertyListImmutable, nullptr, nullptr));
            return parsed.get();
        case dataEntry:
            cf::CFDictionarySetValue(withData.get(), dataKey(), data.get());
            return withData.get();
        default:
            cf::CFDictionarySetValue(withVstData.get(), vstDataKey(), data.get());
            return withVstData.get();
        }
    }
    void doneWithState()
    {
        parsed = {};
        cf::CFDictionarySetValue(withData.get(), dataKey(), empty.get());
        cf::CFDictionarySetValue(withVstData.get(), vstDataKey(), empty.get());
    }

    HostedUnit unit;
    corvid::test::HostBuffers output{2, 1};
    double renderedFrames = 0.0;
    cf::CFOwned<cf::CFPropertyListRef> fresh;
    cf::CFOwned<cf::CFPropertyListRef> edited;
    std::string freshBytes;
    std::string editedBytes;
    const std::string* holding = nullptr;
    corvid::fuzz::RoundTripsShown shown{256, 8192};
    const cf::CFOwned<cf::CFDataRef> empty{cf::CFDataCreate(nullptr, nullptr, 0)};
    cf::CFOwned<cf::CFMutableDictionaryRef> withData;
    cf::CFOwned<cf::CFMutableDictionaryRef> withVstData;
    cf::CFOwned<cf::CFPropertyListRef> parsed;
};

// The unit that starts inputs from the edited state (or from the fresh one).
GainUnit& gain(bool edited)
{
    // Live as long as the process.
    static GainUnit* const fromEdited = new GainUnit;
    static GainUnit* const fromFresh = [] {
        auto* unit = new GainUnit;
        unit->reset(false);
        return unit;
    }();
    return edited ? *fromEdited : *fromFresh;
}

} // namespace

// The instance is built before the fuzzer starts counting coverage: what only its
// construction reaches would otherwise stay among the rarest features of every later input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gain(false);
    gain(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool edited = (data[0] & 1) != 0;
    GainUnit& g = gain(edited);
    const std::string& before = g.reset(edited);
    const auto kind = static_cast<uint8_t>((data[0] >> 1) % 3);
    const cf::CFPropertyListRef state = g.state(kind, data + 1, size - 1);
    if (!state) {
        g.doneWithState();
        g.render();
        return 0;
    }

    const OSStatus status = g.unit.restore(state);
    g.doneWithState();
    // The unit's save: its data is what the checks compare, and the whole of it is what an
    // accepted state's round trip hands back.
    const auto saved = g.unit.classInfo();
    const std::string_view after = GainUnit::savedView(saved);
    if (status != 0) {
        if (after != before)
            broken("a refused state changed the unit");
    } else {
        // The fresh and the edited state were shown to restore to themselves at the start.
        g.nowHolds(after);
        if (!g.holding && !g.shown.contains(after)) {
            if (g.unit.restore(saved.get()) != 0 || GainUnit::savedView(g.unit.classInfo()) != after)
                broken("what the unit saves does not restore to itself");
            g.shown.add(after);
        }
    }
    g.render();
    // Back to the state the input started from while the input lasts, so that what an accepted
    // state brought (its preset's name, a newer version's bytes kept for the host) goes with
    // it: an input that ends holding more of the heap than it began with is run again under
    // the leak checker.
    if (g.holding != &before) {
        g.reset(edited);
        g.render();
    }
    return 0;
}

// The fresh and the edited state as a host's XML file and as the bare bytes under "data" and
// "vstdata".
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    GainUnit& g = gain(false);
    std::vector<Seed> out;
    for (const bool edited : {false, true}) {
        const auto& info = edited ? g.edited : g.fresh;
        const std::string& blob = edited ? g.editedBytes : g.freshBytes;
        const char which = edited ? 1 : 0;
        const std::string suffix = edited ? "-edited" : "-fresh";
        out.push_back({"xml" + suffix, std::string(1, static_cast<char>(which | xmlFile << 1))
                                           + corvid::test::toXmlPropertyList(info.get())});
        out.push_back({"data" + suffix, std::string(1, static_cast<char>(which | dataEntry << 1)) + blob});
        out.push_back(
            {"vstdata" + suffix, std::string(1, static_cast<char>(which | vstDataEntry << 1)) + kVstHeader + blob});
    }
    return out;
}
