// Feeds arbitrary bytes to what reads stored module chains: a small modular host's host-state
// and preset loaders, one of its module lists directly, and the state blob of a hosted module
// (plain, and behind the host proxy). A refused input must leave the host exactly as it was,
// and no input may build more modules than its bytes can describe.
//
// The host is built once, with one gain module in its first list; the first byte picks the
// reader. Accepted loads that changed the host are undone by loading the starting state back.

#include "fuzz/FuzzSeeds.h"
#include "tests/products/TestHostProduct.h"
#include "tests/support/LeakCheck.h"

#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/gain/GainProduct.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using corvid::LoadResult;
using corvid::PluginInstance;
using corvid::StateStream;
using corvid::TipletInstance;

// The fewest bytes that describe one stored module: its entry record (id, version, name
// length), its instance id and its blob length.
constexpr size_t smallestStoredModule = 12 + 2 + 4;

enum Reader : uint8_t
{
    hostState = 0,
    preset = 1,
    listStream = 2,
    plainBlob = 3,
    proxiedBlob = 4,
    readerCount = 5,
};

std::shared_ptr<TipletInstance> makeModule(int32_t id, uint16_t instanceId)
{
    auto module = corvid::TipletFactory::instance()->createInstance(id, instanceId, 1);
    if (!module)
        __builtin_trap();
    return module;
}

struct Host
{
    Host()
    {
        corvid::hosting::startHosting();
        instance = corvid::test::createTestHost(corvid::HostContext{1, 1, nullptr});
        model = std::dynamic_pointer_cast<corvid::test::TestHostEditorModel>(instance.editorModel);
        model->lists[0]->append(makeModule(corvid::gain::kProductId, 1));
        start = save();
        plain = makeModule(corvid::gain::kProductId, 2);
        proxied = makeModule(corvid::test::testHostId, 3);
        plainStart = blobOf(*plain);
        proxiedStart = blobOf(*proxied);
    }

    std::string save() const
    {
        std::ostringstream out;
        instance.controller->saveState(out);
        return out.str();
    }

    static std::string blobOf(TipletInstance& module)
    {
        const char* bytes = nullptr;
        const int length = module.getState(&bytes);
        return std::string(bytes, static_cast<size_t>(length));
    }

    int moduleCount() const
    {
        int n = 0;
        for (const auto& list : model->lists)
            n += list->size();
        return n;
    }

    void restore()
    {
        std::istringstream in(start);
        if (instance.controller->loadState(in, 0) != LoadResult::accepted || save() != start)
            __builtin_trap();
    }

    PluginInstance instance;
    std::shared_ptr<corvid::test::TestHostEditorModel> model;
    std::string start;
    std::shared_ptr<TipletInstance> plain;
    std::shared_ptr<TipletInstance> proxied;
    std::string plainStart;
    std::string proxiedStart;
};

Host& host()
{
    // Kept for the process, as a fuzzer never tears down.
    static Host* h = [] {
        auto* made = new Host();
        corvid::test::keptUntilExit(made);
        return made;
    }();
    return *h;
}

void readBlob(TipletInstance& module, const std::string& bytes, const std::string& start)
{
    try {
        module.loadState(bytes.data(), static_cast<int>(bytes.size()), 0);
    } catch (const std::exception&) {
        // A framing the instance cannot read is refused before its controllers see it.
    }
    if (module.isLoading())
        __builtin_trap();
    module.loadState(start.data(), static_cast<int>(start.size()), 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Host& h = host();
    const auto reader = static_cast<Reader>(data[0] % readerCount);
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const int bound = h.moduleCount() + static_cast<int>(bytes.size() / smallestStoredModule);

    switch (reader) {
    case hostState:
    case preset: {
        std::istringstream in(bytes);
        const LoadResult result = reader == preset ? h.instance.controller->loadPreset(in, 0)
                                                   : h.instance.controller->loadState(in, 0);
        if (h.moduleCount() > bound)
            __builtin_trap();
        if (result != LoadResult::accepted && h.save() != h.start)
            __builtin_trap();
        // Loading builds modules, saving does not: reload only what the input changed.
        if (result == LoadResult::accepted && h.save() != h.start)
            h.restore();
        break;
    }
    case listStream: {
        std::istringstream in(bytes);
        StateStream s(StateStream::currentFormatVersion, 1039, in, corvid::SaveScope::hostState);
        bool refused = false;
        try {
            h.model->lists[1]->load(s, 0);
        } catch (const std::exception&) {
            refused = true;
        }
        if (h.moduleCount() > bound || (refused && h.save() != h.start))
            __builtin_trap();
        h.model->lists[1]->clear();
        break;
    }
    case plainBlob:
        readBlob(*h.plain, bytes, h.plainStart);
        break;
    case proxiedBlob:
        readBlob(*h.proxied, bytes, h.proxiedStart);
        break;
    default:
        break;
    }
    if (h.model->getAtomicDepth() != 0 || h.model->isReadingState())
        __builtin_trap();
    return 0;
}

// Host states and presets of hosts with no module, a gain module, and a gain module beside a
// nested host; a bare module list; the blobs of a plain and a proxied module.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    hosting::startHosting();
    std::vector<Seed> out;
    auto withReader = [](Reader r, const std::string& bytes) { return std::string(1, static_cast<char>(r)) + bytes; };
    for (int modules = 0; modules < 3; ++modules) {
        PluginInstance instance = test::createTestHost(HostContext{1, 1, nullptr});
        auto model = std::dynamic_pointer_cast<test::TestHostEditorModel>(instance.editorModel);
        if (modules >= 1)
            model->lists[0]->append(makeModule(gain::kProductId, 1));
        if (modules >= 2)
            model->lists[1]->append(makeModule(test::testHostId, 2));
        std::ostringstream state;
        instance.controller->saveState(state);
        std::ostringstream presetBytes;
        instance.controller->savePreset(presetBytes);
        const std::string suffix = std::to_string(modules) + "-modules";
        out.push_back({"state-" + suffix, withReader(hostState, state.str())});
        out.push_back({"preset-" + suffix, withReader(preset, presetBytes.str())});
        std::ostringstream list;
        StateStream s(StateStream::currentFormatVersion, 1039, list, SaveScope::hostState);
        model->lists[modules >= 2 ? 1 : 0]->save(s);
        out.push_back({"list-" + suffix, withReader(listStream, list.str())});
    }
    out.push_back({"blob-plain", withReader(plainBlob, Host::blobOf(*makeModule(gain::kProductId, 1)))});
    out.push_back({"blob-proxied", withReader(proxiedBlob, Host::blobOf(*makeModule(test::testHostId, 1)))});
    return out;
}
