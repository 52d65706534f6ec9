// Arbitrary chunk records handed to the gain product's AAX effect-parameters object as a host
// restoring a session does, through the product's own registration. A record that is not
// restored leaves the instance exactly as it was; after one that is, the chunk the instance
// saves restores to the same bytes.
//
// The instance is opened once; every input starts from the fresh or the edited state it saved
// at the start, restoring it unless it already holds it (a restore costs more than the rest
// of an input), and an accepted state that saves as one already shown to restore to itself
// is not restored again. Every input ends with a one-frame block, as a processing host's next
// one would (it takes the changes the restores queued for the processing side, which
// otherwise pile up and grow the heap input after input), and ends holding the state it
// started from, the host's automation list emptied. The first byte picks which, how the rest
// becomes the record's data (as it comes, or that state patched at the places the bytes name)
// and whether the record carries a size no record can have or a foreign chunk identifier.

#include "fuzz/FuzzRoundTrips.h"
#include "fuzz/FuzzSeeds.h"
#include "products/EntryPoints.h"
#include "tests/formats/AaxTestHost.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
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

struct GainChunks
{
    GainChunks() : session([](IACFUnknown* host, IACFPluginDefinition** definition) {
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
        algorithm = std::make_unique<AlgorithmInstance>(component, in, out, 1);
        for (const auto& [field, result] : algorithm->resetPrivateData(*session.parameters))
            if (result != AAX_SUCCESS)
                __builtin_trap();
        fresh = save();
        int32_t count = 0;
        session.parameters->GetNumberOfParameters(&count);
        for (int32_t i = 0; i < count; ++i) {
            HostString id;
            session.parameters->GetParameterIDFromIndex(i, &id);
            double value = 0.0;
            session.parameters->GetParameterNormalizedValue(id.text.c_str(), &value);
            session.parameters->UpdateParameterNormalizedValue(id.text.c_str(), value < 0.5 ? 0.8 : 0.2, 0);
        }
        edited = save();
        if (edited == fresh)
            __builtin_trap();
        freshRecord = record(fresh);
        editedRecord = record(edited);
        for (const bool toEdited : {false, true}) {
            const std::string& restored = reset(toEdited);
            if (save() != restored)
                __builtin_trap(); // restoring either state must give it back
        }
    }

    // The blob of the chunk the instance saves.
    std::string save()
    {
        std::vector<unsigned char> record = session.saveChunk();
        if (record.empty())
            __builtin_trap();
        return EffectSession::chunkData(record);
    }

    static std::vector<unsigned char> record(const std::string& blob, AAX_CTypeID id = kStateChunk)
    {
        std::vector<unsigned char> bytes = chunkRecord(static_cast<uint32_t>(blob.size()));
        AAX_SPlugInChunk* chunk = asChunk(bytes);
        std::memcpy(chunk->fData, blob.data(), blob.size());
        chunk->fSize = static_cast<int32_t>(blob.size());
        chunk->fChunkID = id;
        return bytes;
    }

    AAX_Result restore(const std::string& blob, AAX_CTypeID id = kStateChunk)
    {
        std::vector<unsigned char> bytes = record(blob, id);
        return session.parameters->SetChunk(id, asChunk(bytes));
    }

    // Whether the instance still holds the fresh or the edited state, as a host asks: one
    // save compared in place, where a save for the bytes asks for the size and then the chunk.
    bool stillHolds(bool editedState)
    {
        AAX_CBoolean same = 0;
        return session.parameters->CompareActiveChunk(asChunk(editedState ? editedRecord : freshRecord), &same)
                   == AAX_SUCCESS
               && same == 1;
    }

    const std::string& reset(bool toEdited)
    {
        const std::string& blob = toEdited ? edited : fresh;
        if (holding != &blob && restore(blob) != AAX_SUCCESS)
            __builtin_trap();
        holding = &blob;
        return blob;
    }

    // Which saved state the instance holds now, as its own save shows.
    void nowHolds(const std::string& saved) { holding = saved == fresh ? &fresh : saved == edited ? &edited : nullptr; }

    EffectSession session;
    std::unique_ptr<AlgorithmInstance> algorithm; // the processing context of the instance
    std::string fresh;
    std::string edited;
    std::vector<unsigned char> freshRecord; // as a host keeps the saved chunks
    std::vector<unsigned char> editedRecord;
    const std::string* holding = nullptr;
    corvid::fuzz::RoundTripsShown shown{256, 8192};
};

GainChunks& gain()
{
    static GainChunks* chunks = new GainChunks; // lives as long as the process
    return *chunks;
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
    GainChunks& g = gain();
    const uint8_t selector = data[0];
    const std::string& before = g.reset((selector & kStartEdited) != 0);

    // Either the bytes as they come, or the state patched: pairs of position and value; an
    // odd last byte cuts the blob there.
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (selector & kPatchState) {
        std::string patched = before;
        for (size_t i = 1; i + 1 < size; i += 2)
            patched[data[i] % patched.size()] = static_cast<char>(data[i + 1]);
        if ((size - 1) % 2 == 1)
            patched.resize(data[size - 1] % patched.size());
        bytes = patched;
    }
    std::vector<unsigned char> record = chunkRecord(static_cast<uint32_t>(bytes.size()));
    AAX_SPlugInChunk* chunk = asChunk(record);
    std::memcpy(chunk->fData, bytes.data(), bytes.size());
    chunk->fSize = static_cast<int32_t>(bytes.size());
    // Sizes no record can have: the record's own room is what the host really gave.
    if (selector & kNegativeSize)
        chunk->fSize = -1 - static_cast<int32_t>((selector >> 4) & 7);
    else if (selector & kOversizedSize)
        chunk->fSize = std::numeric_limits<int32_t>::max() - static_cast<int32_t>((selector >> 4) & 7);
    const AAX_CTypeID id = (selector & kForeignId) ? fourCharCode("elsE") : kStateChunk;
    chunk->fChunkID = id;

    const AAX_Result result = g.session.parameters->SetChunk(id, chunk);
    if ((selector & (kNegativeSize | kOversizedSize | kForeignId)) != 0 && result == AAX_SUCCESS)
        __builtin_trap(); // a record that cannot be read was read
    if (result != AAX_SUCCESS) {
        if (!g.stillHolds(&before == &g.edited))
            __builtin_trap(); // a refused record changed the instance
    } else {
        const std::string after = g.save();
        // The fresh and the edited state were shown to restore to themselves at the start.
        g.nowHolds(after);
        if (!g.holding && !g.shown.contains(after)) {
            if (g.restore(after) != AAX_SUCCESS || g.save() != after)
                __builtin_trap(); // what the instance saves must restore to itself
            g.shown.add(after);
        }
    }
    g.algorithm->process(1);
    // The host's automation list emptied, and back to the state the input started from while
    // the input lasts, so that what an accepted record brought (its preset's name, a newer
    // version's bytes kept for the host) goes with it: an input that ends holding more of the
    // heap than it began with is run again under the leak checker.
    g.session.instanceHost.automation.calls.clear();
    if (g.holding != &before) {
        g.reset(&before == &g.edited);
        g.algorithm->process(1);
        g.session.instanceHost.automation.calls.clear();
    }
    return 0;
}

// The fresh and the edited state, each as it comes and restored over the other.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    GainChunks& g = gain();
    return {{"fresh", '\0' + g.fresh},
            {"edited", static_cast<char>(kStartEdited) + g.edited},
            {"fresh-over-edited", static_cast<char>(kStartEdited) + g.fresh},
            {"edited-over-fresh", '\0' + g.edited}};
}
