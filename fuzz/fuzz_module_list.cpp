// Feeds arbitrary bytes to what reads stored module chains: a small modular host's host-state
// and preset loaders, one of its module lists directly, and the state blob of a hosted module
// (plain, and behind the host proxy). A refused input must leave the host exactly as it was,
// and no input may build more modules than its bytes can describe.
//
// The host is built once, with one module in its first list; the first byte picks the reader.
// Accepted loads that changed the host are undone: the starting state is loaded back and its
// module, kept aside, goes back into the list.
//
// Building full products per stored module would cost far more than reading the chain, so
// this target has products of its own, as small as the lists allow: a host with the two
// lists and one parameter, and a module with one parameter and no panel. The lists build
// every stored module through a builder that gives a module that hosts modules this host
// (behind a proxy, as its id asks, here a product as small as the module) and any other
// known module the small one; an unknown id stays inert, as with the real builder. A full
// gain module, built once, reads the plain blobs, and a host built once behind the real
// host proxy the proxied ones.

#include "fuzz/FuzzSeeds.h"
#include "tests/support/LeakCheck.h"

#include "engine/control/Controller.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/EditorModelState.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletList.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/core/process/Dsp.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"
#include "products/gain/GainProduct.h"

#include <algorithm>
#include <array>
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

// ---- this target's products ------------------------------------------------------------

constexpr int32_t fuzzModuleId = corvid::productId("Tfzm");
constexpr int32_t fuzzHostId = corvid::productId("Tfzh");
constexpr int32_t fuzzProxyId = corvid::productId("Tfzp");
constexpr int32_t fuzzStateVersion = 1039;
constexpr int fuzzHostListCount = 2;

// Each of this target's products, by its four characters and name.
corvid::PluginDescriptor describeFuzzProduct(int32_t id, const wchar_t* code, const wchar_t* name,
                                             const wchar_t* extension, bool hostsModules)
{
    corvid::PluginDescriptor d;
    d.id = id;
    d.stateVersion = fuzzStateVersion;
    d.version = 0x10000;
    d.hostsModules = hostsModules;
    d.product = corvid::ProductInfo(code, name, {name}, extension, 0, true);
    return d;
}

corvid::PluginDescriptor describeFuzzModule(corvid::HostContext)
{
    return describeFuzzProduct(fuzzModuleId, L"Tfzm", L"Fuzz Module", L"tfzmpreset", false);
}

corvid::PluginDescriptor describeFuzzHost(corvid::HostContext)
{
    return describeFuzzProduct(fuzzHostId, L"Tfzh", L"Fuzz Host", L"tfzhpreset", true);
}

// Not registered: it only fronts the hosts that the lists build while fuzzing.
corvid::PluginDescriptor describeFuzzProxy(corvid::HostContext)
{
    return describeFuzzProduct(fuzzProxyId, L"Tfzp", L"Fuzz Proxy", L"tfzppreset", false);
}

// One stored, modulatable host parameter and, for the host, its two module lists (stored in
// host states and presets); no defaults or globals sub-models.
class FuzzProductModel : public corvid::EditorModel
{
public:
    FuzzProductModel(const corvid::PluginDescriptor& descriptor, corvid::HostContext context, int listCount)
        : EditorModel(nullptr, nullptr, descriptor, context), id(descriptor.id)
    {
        level.setup(L"Level", 0.5f, std::make_shared<corvid::LinearMapper<float>>(0.0f, 1.0f), nullptr, true, L"",
                    false, 1, 2, true);
        level.index = 0;
        level.hostIndex = 0;
        level.targetId = {corvid::ModulationOwner::self, 0};
        level.versionRanges = {{0, 1044, 2}};
        for (int i = 0; i < listCount; ++i) {
            auto list = std::make_shared<corvid::MasterTipletList>();
            list->setRevision(2);
            list->setVersionRanges({{0, 1044, 2}});
            list->setHostContextValue(context.processorCount);
            lists.push_back(std::move(list));
        }
        attach(this, nullptr);
    }

    std::shared_ptr<corvid::ParameterBase> getParameter(int i) override { return levelAt(i); }
    int getParameterCount() override { return 1; }
    std::shared_ptr<corvid::ParameterBase> getHostParameter(int i) override { return levelAt(i); }
    int getHostParameterCount() override { return 1; }
    std::shared_ptr<corvid::ParameterBase> getAnyParameter(int i) override { return levelAt(i); }
    int getAnyParameterCount() override { return 1; }
    corvid::ParameterBase* anyParameterAt(int i) override { return i == 0 ? &level : nullptr; }
    std::shared_ptr<corvid::ParameterBase> getGlobalParameter(int) override { return {}; }
    int getGlobalParameterCount() override { return 0; }
    std::shared_ptr<corvid::MasterTipletList> getTipletList(int i) override
    {
        return i >= 0 && i < static_cast<int>(lists.size()) ? lists[static_cast<size_t>(i)] : nullptr;
    }
    int getTipletListCount() override { return static_cast<int>(lists.size()); }
    void readState(StateStream& s, int context) override { corvid::readEditorModelState(*this, s, context); }
    void writeState(StateStream& s) override { corvid::writeEditorModelState(*this, s); }
    int32_t getPluginId() override { return id; }
    int32_t getVersion() override { return fuzzStateVersion; }

    std::vector<std::shared_ptr<corvid::MasterTipletList>> lists;

private:
    std::shared_ptr<corvid::ParameterBase> levelAt(int i) { return i == 0 ? share(&level) : nullptr; }

    int32_t id;
    corvid::Parameter<float, false> level;
};

class FuzzProductDspModel : public corvid::DspModel
{
public:
    FuzzProductDspModel()
    {
        level.raw = corvid::toRawData(0.5f);
        level.mapper = &mapper;
        level.modulated = true;
        parameters = {&level};
    }

    corvid::SlaveTipletList& getTipletList(int i) override
    {
        if (i < 0 || i >= fuzzHostListCount)
            throw std::out_of_range("module list");
        return lists[static_cast<size_t>(i)];
    }
    int getTipletListCount() override { return fuzzHostListCount; }
    // No globals: every instance answers with one set that nothing writes.
    corvid::GlobalsDspModel& getGlobals() override
    {
        static corvid::GlobalsDspModel unused;
        return unused;
    }
    corvid::DefaultsDspModel& getDefaults() override { return defaults; }

private:
    corvid::LinearMapper<float> mapper{0.0f, 1.0f};
    corvid::DspParameterState level;
    corvid::DefaultsDspModel defaults;
    std::array<corvid::SlaveTipletList, fuzzHostListCount> lists;
};

// Nothing is processed while fuzzing.
class FuzzProductDsp : public corvid::Dsp
{
public:
    using Dsp::Dsp;
    void reset() override {}
    void prepare(float) override {}
    void run(corvid::ProcessContext&) override {}
};

PluginInstance createFuzzProduct(const corvid::PluginDescriptor& descriptor, corvid::HostContext context, int lists)
{
    PluginInstance result;
    auto dspModel = std::make_shared<FuzzProductDspModel>();
    auto editorModel = std::make_shared<FuzzProductModel>(descriptor, context, lists);
    editorModel->initialize();
    // The parameter starts at its default: a reset would only add the author's name from the
    // system to the preset's details.
    result.controller = std::make_shared<corvid::Controller>(editorModel, context);
    result.dspModel = dspModel;
    result.editorModel = editorModel;
    for (int i = 0; i < std::max(context.processorCount, 1); ++i)
        result.dsps.push_back(std::make_shared<FuzzProductDsp>(dspModel.get()));
    return result;
}

PluginInstance createFuzzModule(corvid::HostContext context)
{
    return createFuzzProduct(describeFuzzModule(context), context, 0);
}

PluginInstance createFuzzHost(corvid::HostContext context)
{
    return createFuzzProduct(describeFuzzHost(context), context, fuzzHostListCount);
}

PluginInstance createFuzzProxy(corvid::HostContext context)
{
    return createFuzzProduct(describeFuzzProxy(context), context, 0);
}

// Read once, after static initialisation: registered here, both join the catalogue.
const bool fuzzProductsRegistered = corvid::ModuleRegistry::add(fuzzModuleId, &describeFuzzModule, &createFuzzModule)
                                    && corvid::ModuleRegistry::add(fuzzHostId, &describeFuzzHost, &createFuzzHost);

// One input builds as many hosts as the lists may nest deep; further hosting modules stay
// inert.
int hostsLeftToBuild = corvid::TipletList::maxNesting;

// The builder the lists use while fuzzing (see the top of the file).
std::shared_ptr<TipletInstance> buildFuzzedModule(int32_t id, uint16_t instanceId, int32_t hostContextValue)
{
    const corvid::PluginDescriptor d =
        corvid::ModuleRegistry::describe(id, corvid::HostContext{corvid::TipletFactory::hostedKind, 0, nullptr});
    if (d.id == 0)
        return nullptr;
    if (!d.hostsModules)
        return corvid::TipletInstanceImpl::create(fuzzModuleId, instanceId, hostContextValue);
    if (hostsLeftToBuild <= 0)
        return nullptr;
    --hostsLeftToBuild;
    // The real host proxy is a full product, which would cost several times the rest of an
    // input to build and tear down; the proxied framing reads the same in front of a small
    // one. The pre-built proxied module keeps the real proxy for the proxied blobs.
    struct SmallProxyWhileBuilding
    {
        SmallProxyWhileBuilding() { corvid::TipletInstanceImpl::setProxyCreateFunction(&createFuzzProxy); }
        ~SmallProxyWhileBuilding() { corvid::TipletInstanceImpl::setProxyCreateFunction(nullptr); }
    } smallProxy;
    return corvid::TipletInstanceImpl::create(fuzzHostId, instanceId, hostContextValue);
}

std::shared_ptr<TipletInstance> makeModule(int32_t id, uint16_t instanceId)
{
    auto module = corvid::TipletInstanceImpl::create(id, instanceId, 1);
    if (!module)
        __builtin_trap();
    return module;
}

void startFuzzedHosting()
{
    corvid::hosting::startHosting();
    corvid::TipletFactory::setCreateFunction(&buildFuzzedModule);
}

struct Host
{
    Host()
    {
        startFuzzedHosting();
        instance = createFuzzHost(corvid::HostContext{1, 1, nullptr});
        model = std::dynamic_pointer_cast<FuzzProductModel>(instance.editorModel);
        startModule = makeModule(fuzzModuleId, 1);
        model->lists[0]->append(startModule);
        start = save();
        model->lists[0]->clear();
        startWithoutModule = save();
        model->lists[0]->append(startModule);
        plain = makeModule(corvid::gain::kProductId, 2);
        proxied = makeModule(fuzzHostId, 3);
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

    // A load replaces the modules without touching them: the starting one goes back as it
    // was instead of being built again.
    void restore()
    {
        std::istringstream in(startWithoutModule);
        if (instance.controller->loadState(in, 0) != LoadResult::accepted)
            __builtin_trap();
        model->lists[0]->append(startModule);
        if (save() != start)
            __builtin_trap();
    }

    PluginInstance instance;
    std::shared_ptr<FuzzProductModel> model;
    std::shared_ptr<TipletInstance> startModule;
    std::string start;
    std::string startWithoutModule;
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
    // A refused blob leaves the module as it was: reload only what the input changed.
    if (Host::blobOf(module) != start)
        module.loadState(start.data(), static_cast<int>(start.size()), 0);
}

} // namespace

// The host is built before the fuzzer starts counting coverage: what only its construction
// reaches would otherwise stay among the rarest features of every later input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    host();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Host& h = host();
    hostsLeftToBuild = corvid::TipletList::maxNesting;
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
    // What the input took out of the lists goes now, as the registry's timer would release it
    // between two host calls: left kept, it would be torn down inside the next input, whose
    // coverage would then depend on this one.
    if (h.model->registry)
        h.model->registry->collectGarbage();
    if (h.model->getAtomicDepth() != 0 || h.model->isReadingState())
        __builtin_trap();
    return 0;
}

// Host states and presets of hosts with no module, a module, and a module beside a nested host
// that holds one; a bare module list, and one holding a full gain module; the blobs of a
// plain and a proxied module.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    startFuzzedHosting();
    std::vector<Seed> out;
    auto withReader = [](Reader r, const std::string& bytes) { return std::string(1, static_cast<char>(r)) + bytes; };
    auto listBytes = [](const TipletList& list) {
        std::ostringstream bytes;
        StateStream s(StateStream::currentFormatVersion, 1039, bytes, SaveScope::hostState);
        list.save(s);
        return bytes.str();
    };
    for (int modules = 0; modules < 3; ++modules) {
        PluginInstance instance = createFuzzHost(HostContext{1, 1, nullptr});
        auto model = std::dynamic_pointer_cast<FuzzProductModel>(instance.editorModel);
        if (modules >= 1)
            model->lists[0]->append(makeModule(fuzzModuleId, 1));
        if (modules >= 2) {
            auto nested = std::dynamic_pointer_cast<TipletInstanceImpl>(makeModule(fuzzHostId, 2));
            nested->moduleInstance().editorModel->getTipletList(0)->append(makeModule(fuzzModuleId, 1));
            model->lists[1]->append(nested);
        }
        std::ostringstream state;
        instance.controller->saveState(state);
        std::ostringstream presetBytes;
        instance.controller->savePreset(presetBytes);
        const std::string suffix = std::to_string(modules) + "-modules";
        out.push_back({"state-" + suffix, withReader(hostState, state.str())});
        out.push_back({"preset-" + suffix, withReader(preset, presetBytes.str())});
        out.push_back({"list-" + suffix, withReader(listStream, listBytes(*model->lists[modules >= 2 ? 1 : 0]))});
    }
    TipletList withGain;
    withGain.append(makeModule(gain::kProductId, 1));
    out.push_back({"list-gain", withReader(listStream, listBytes(withGain))});
    out.push_back({"blob-plain", withReader(plainBlob, Host::blobOf(*makeModule(gain::kProductId, 1)))});
    out.push_back({"blob-proxied", withReader(proxiedBlob, Host::blobOf(*makeModule(fuzzHostId, 1)))});
    return out;
}
