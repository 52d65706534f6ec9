// Arbitrary chunk records handed to the gain product's AAX effect-parameters object as a host
// restoring a session does, through the product's own registration. A record that is not
// restored leaves the instance exactly as it was; after one that is, the chunk the instance
// saves restores to the same bytes.
//
// Two instances are opened once, one for each state an input may start from (the fresh or the
// edited state saved at the start), so an input never pays for a restore only because the one
// before it started from the other state. Every input ends with a one-frame block, as a
// processing host's next one would (it takes the changes the restores queued for the
// processing side, which otherwise pile up and grow the heap input after input), and ends
// holding the state it started from. The host answers the instance's automation requests
// without writing them down (nothing here reads them). An accepted state
// that saves as one already shown to restore to itself is not restored again, nor is one that
// saves as the very bytes the input gave: the input's own restore showed it. The first byte
// picks the starting state, how the rest becomes the record's data (as it comes, or that state
// patched at the places the bytes name) and whether the record carries a size no record can
// have or a foreign chunk identifier.

#include "fuzz/FuzzRoundTrips.h"
#include "fuzz/FuzzSeeds.h"
#include "products/EntryPoints.h"
#include "tests/formats/AaxTestHost.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace corvid::aax;
using namespace corvid::test::aaxhost;

constexpr AAX_CTypeID kStateChunk = fourCharCode("wujd");

// Selector bits of the first byte.
constexpr uint8_t kStartEdited = 0x01;
constexpr uint8_t kNegativeSize = 0x02;
constexpr uint8_t kOversizedSize = 0x04;
constexpr uint8_t kForeignId = 0x08;
constexpr uint8_t kPatchState = 0x80;

// One opened instance with its processing context.
struct GainUnit
{
    GainUnit() : session([](IACFUnknown* host, IACFPluginDefinition** definition) {
        return ACFRegisterPlugin_wtgn(host, definition);
    })
    {
        if (session.registration != AAX_SUCCESS || session.open() != AAX_SUCCESS)
            __builtin_trap();
        const FakeComponent& component = session.component(0);
        const int32_t in = component.properties->value(kPropertyInputStemFormat);
        const int32_t out = component.properties->value(kPropertyOutputStemFormat);
        session.instanceHost.controller.inputStem = in;
        session.instanceHost.controller.outputStem = out;
        // The requests the instance posts reach the host as before; nothing reads a list of them.
        session.instanceHost.automation.recording = false;
        session.instanceHost.automation.calls.clear();
        algorithm = std::make_unique<AlgorithmInstance>(component, in, out, 1);
        for (const auto& [field, result] : algorithm->resetPrivateData(*session.parameters))
            if (result != AAX_SUCCESS)
                __builtin_trap();
    }

    // The blob of the chunk the instance saves, where it lies: good until the next save.
    std::string_view saved()
    {
        if (!session.saveChunk(savedRecord))
            __builtin_trap();
        const AAX_SPlugInChunk* chunk = asChunk(savedRecord);
        return {chunk->fData, static_cast<size_t>(chunk->fSize)};
    }

    std::string save() { return std::string(saved()); }

    // Whether the instance saves the record's bytes, as a host asks: one save compared in
    // place, where a save for the bytes asks for the size and then the chunk.
    bool saves(std::vector<unsigned char>& record)
    {
        AAX_CBoolean same = 0;
        return session.parameters->CompareActiveChunk(asChunk(record), &same) == AAX_SUCCESS && same == 1;
    }

    AAX_Result restore(std::vector<unsigned char>& record)
    {
        return session.parameters->SetChunk(asChunk(record)->fChunkID, asChunk(record));
    }

    // The block a processing host runs next.
    void endBlock() { algorithm->process(1); }

    EffectSession session;
    std::unique_ptr<AlgorithmInstance> algorithm; // the processing context of the instance
    std::vector<unsigned char> savedRecord;       // the host's room for a save, kept
    const std::string* holding = nullptr;         // the saved state it holds, if it holds one
};

struct GainChunks
{
    GainChunks()
    {
        GainUnit& first = units[0];
        fresh = first.save();
        int32_t count = 0;
        first.session.parameters->GetNumberOfParameters(&count);
        for (int32_t i = 0; i < count; ++i) {
            HostString id;
            first.session.parameters->GetParameterIDFromIndex(i, &id);
            double value = 0.0;
            first.session.parameters->GetParameterNormalizedValue(id.text.c_str(), &value);
            first.session.parameters->UpdateParameterNormalizedValue(id.text.c_str(), value < 0.5 ? 0.8 : 0.2, 0);
        }
        edited = first.save();
        if (edited == fresh)
            __builtin_trap();
        freshRecord = record(fresh);
        editedRecord = record(edited);
        // Restoring either state over the other must give it back; each unit ends holding
        // the state its inputs start from.
        const std::pair<int, bool> restores[] = {{0, true}, {0, false}, {1, false}, {1, true}};
        for (const auto& [unit, toEdited] : restores) {
            reset(units[unit], toEdited);
            if (units[unit].save() != start(toEdited))
                __builtin_trap();
        }
    }

    static std::vector<unsigned char> record(std::string_view blob)
    {
        std::vector<unsigned char> bytes;
        fillRecord(bytes, blob);
        return bytes;
    }

    // A record of the blob as a host makes it, in room kept from input to input.
    static void fillRecord(std::vector<unsigned char>& bytes, std::string_view blob)
    {
        bytes.assign(kChunkHeaderSize + std::max<size_t>(blob.size(), 1), 0);
        AAX_SPlugInChunk* chunk = asChunk(bytes);
        std::memcpy(chunk->fData, blob.data(), blob.size());
        chunk->fSize = static_cast<int32_t>(blob.size());
        chunk->fChunkID = kStateChunk;
    }

    const std::string& start(bool toEdited) const { return toEdited ? edited : fresh; }

    // Back to the fresh or the edited state, unless the unit already holds it.
    void reset(GainUnit& unit, bool toEdited)
    {
        const std::string& blob = start(toEdited);
        if (unit.holding != &blob && unit.restore(toEdited ? editedRecord : freshRecord) != AAX_SUCCESS)
            __builtin_trap();
        unit.holding = &blob;
    }

    // Which saved state the unit holds now, as its own save shows.
    void nowHolds(GainUnit& unit, const std::string& saved)
    {
        unit.holding = saved == fresh ? &fresh : saved == edited ? &edited : nullptr;
    }

    GainUnit units[2]; // the one every input starting fresh runs on, and the one for edited
    std::string fresh;
    std::string edited;
    std::vector<unsigned char> freshRecord; // as a host keeps the saved chunks
    std::vector<unsigned char> editedRecord;
    // An input's blob and record, what it leaves and the record of that: their room kept.
    std::string bytes;
    std::vector<unsigned char> inputRecord;
    std::string after;
    std::vector<unsigned char> afterRecord;
    corvid::fuzz::RoundTripsShown shown{256, 8192};
};

GainChunks& gain()
{
    static GainChunks* chunks = new GainChunks; // lives as long as the process
    return *chunks;
}

} // namespace

// The instances are built before the fuzzer starts counting coverage: what only their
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
    GainChunks& g = gain();
    const uint8_t selector = data[0];
    const bool startEdited = (selector & kStartEdited) != 0;
    GainUnit& unit = g.units[startEdited ? 1 : 0];
    g.reset(unit, startEdited);
    const std::string& before = g.start(startEdited);

    // Either the bytes as they come, or the state patched: pairs of position and value; an
    // odd last byte cuts the blob there.
    std::string& bytes = g.bytes;
    if (selector & kPatchState) {
        bytes.assign(before);
        const size_t length = bytes.size();
        for (size_t i = 1; i + 1 < size; i += 2)
            bytes[data[i] % length] = static_cast<char>(data[i + 1]);
        if ((size - 1) % 2 == 1)
            bytes.resize(data[size - 1] % length);
    } else {
        bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    }
    std::vector<unsigned char>& record = g.inputRecord;
    GainChunks::fillRecord(record, bytes);
    AAX_SPlugInChunk* chunk = asChunk(record);
    // Sizes no record can have: the record's own room is what the host really gave.
    if (selector & kNegativeSize)
        chunk->fSize = -1 - static_cast<int32_t>((selector >> 4) & 7);
    else if (selector & kOversizedSize)
        chunk->fSize = std::numeric_limits<int32_t>::max() - static_cast<int32_t>((selector >> 4) & 7);
    const AAX_CTypeID id = (selector & kForeignId) ? fourCharCode("elsE") : kStateChunk;
    chunk->fChunkID = id;

    const AAX_Result result = unit.session.parameters->SetChunk(id, chunk);
    if ((selector & (kNegativeSize | kOversizedSize | kForeignId)) != 0 && result == AAX_SUCCESS)
        __builtin_trap(); // a record that cannot be read was read
    if (result != AAX_SUCCESS) {
        if (!unit.saves(startEdited ? g.editedRecord : g.freshRecord))
            __builtin_trap(); // a refused record changed the instance
    } else {
        const std::string& after = g.after.assign(unit.saved());
        // The fresh and the edited state were shown to restore to themselves at the start.
        g.nowHolds(unit, after);
        if (!unit.holding && !g.shown.contains(after)) {
            // A record of exactly these bytes was just restored, over the starting state, and
            // gave them back; any other state is restored over itself and saved again.
            if (after != bytes) {
                std::vector<unsigned char>& saved = g.afterRecord;
                GainChunks::fillRecord(saved, after);
                if (unit.restore(saved) != AAX_SUCCESS || !unit.saves(saved))
                    __builtin_trap(); // what the instance saves must restore to itself
            }
            g.shown.add(after);
        }
    }
    unit.endBlock();
    // Back to the state the input started from while the input lasts, so that what an
    // accepted record brought (its preset's name, a newer version's bytes kept for the host)
    // goes with it: an input that ends holding more of the heap than it began with is run
    // again under the leak checker.
    if (unit.holding != &before) {
        g.reset(unit, startEdited);
        unit.endBlock();
    }
    return 0;
}

// The fresh and the edited state, each as it comes and restored over the other.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    const GainChunks& g = gain();
    return {{"fresh", '\0' + g.fresh},
            {"edited", static_cast<char>(kStartEdited) + g.edited},
            {"fresh-over-edited", static_cast<char>(kStartEdited) + g.fresh},
            {"edited-over-fresh", '\0' + g.edited}};
}
