// Every installed product's fresh state handed to every installed product through the built
// bundles, as a host restoring a session hands it over: VST3 and VST2 through each product's
// loader, AAX through the engine's entry points (no loader forwards them on this platform).
// Another product's state is refused and the target saves as before, except where the format
// cannot tell the two products apart (formats/ForeignStates.h); a product's own state is
// taken. The Audio Unit's cases are in AuHost_test.cpp, whose host plays the platform's part.

#include "formats/AaxTestHost.h"
#include "formats/ForeignStates.h"
#include "host/LoadedEffects.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace corvid::test::foreignstatehost {
namespace {

// One instance of a product as a host holds it in one format.
class HeldInstance
{
public:
    virtual ~HeldInstance() = default;
    virtual bool ready() const = 0;
    // The instance's saved state as the host stores it.
    virtual std::string saved() = 0;
    // What the host hands another instance of the same product to restore this one.
    virtual std::string handedOver() { return saved(); }
    // The blob inside what is handed over.
    virtual std::string blobOf(const std::string& handed) const { return handed; }
    // Hands the instance what another one handed over; answers as the format does.
    virtual int restore(std::string handed) = 0;
    virtual int refusal() const = 0;
};

class Vst3Instance final : public HeldInstance
{
public:
    explicit Vst3Instance(const std::string& product) : effect(product) {}
    bool ready() const override { return effect.ready(); }
    std::string saved() override { return effect.state(); }
    std::string blobOf(const std::string& handed) const override { return handed.substr(8); } // marker, length
    int restore(std::string handed) override
    {
        MemoryStream in(std::move(handed));
        return effect.component->setState(&in);
    }
    int refusal() const override { return Steinberg::kResultFalse; }

private:
    LoadedVst3Effect effect;
};

class Vst2Instance final : public HeldInstance
{
public:
    Vst2Instance(const std::string& product, bool programs) : effect(product), programs(programs) {}
    bool ready() const override { return effect.effect != nullptr; }
    std::string saved() override { return effect.chunk(); }
    std::string handedOver() override
    {
        void* data = nullptr;
        const intptr_t size = effect.dispatch(vst2::effGetChunk, programs ? 1 : 0, 0, &data);
        return size > 0 && data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : "";
    }
    int restore(std::string handed) override
    {
        return static_cast<int>(effect.dispatch(vst2::effSetChunk, programs ? 1 : 0,
                                                static_cast<intptr_t>(handed.size()), handed.data()));
    }
    int refusal() const override { return 0; }

private:
    LoadedVst2Effect effect;
    bool programs;
};

// The engine, loaded once, as an AAX host loads the plug-in's library.
void* engine()
{
    hostSupportFolder(); // before the engine reads where its folder is
    static void* library = ::dlopen(
        (std::filesystem::path(CORVID_ENGINE_BUNDLE) / "Contents" / "x86_64-linux" / "CorvidCore.so").c_str(),
        RTLD_NOW | RTLD_LOCAL);
    return library;
}

// A product's VST2 unique identifier, which also names its AAX entry point.
int32_t uniqueIdOf(const std::string& product)
{
    static std::map<std::string, int32_t> ids;
    if (const auto found = ids.find(product); found != ids.end())
        return found->second;
    LoadedVst2Effect effect(product);
    return ids[product] = effect.effect ? effect.effect->uniqueID : 0;
}

class AaxInstance final : public HeldInstance
{
public:
    explicit AaxInstance(const std::string& product)
        : session([entry = registration(product)](aax::IACFUnknown* host, aax::IACFPluginDefinition** definition) {
              return entry ? entry(host, definition) : aax::AAX_ERROR_NULL_OBJECT;
          })
    {
        opened = session.registration == aax::AAX_SUCCESS && session.open() == aax::AAX_SUCCESS;
    }
    bool ready() const override { return opened; }
    std::string saved() override
    {
        std::vector<unsigned char> record = session.saveChunk();
        return record.empty() ? "" : aaxhost::EffectSession::chunkData(record);
    }
    int restore(std::string handed) override
    {
        std::vector<unsigned char> record = aaxhost::chunkRecord(static_cast<uint32_t>(handed.size()));
        aax::AAX_SPlugInChunk* chunk = aaxhost::asChunk(record);
        chunk->fChunkID = aax::fourCharCode("wujd");
        chunk->fSize = static_cast<int32_t>(handed.size());
        std::memcpy(chunk->fData, handed.data(), handed.size());
        return session.parameters->SetChunk(aax::fourCharCode("wujd"), chunk);
    }
    int refusal() const override { return aax::AAX_ERROR_MALFORMED_CHUNK; }

private:
    static aax::ACFRegisterPluginFunction registration(const std::string& product)
    {
        const auto id = static_cast<uint32_t>(uniqueIdOf(product));
        const std::string name = "ACFRegisterPlugin_" + aaxhost::fourCC(id);
        return engine() ? reinterpret_cast<aax::ACFRegisterPluginFunction>(::dlsym(engine(), name.c_str())) : nullptr;
    }

    aaxhost::EffectSession session;
    bool opened = false;
};

std::unique_ptr<HeldInstance> load(StateFormat format, const std::string& product)
{
    switch (format) {
    case StateFormat::vst3: return std::make_unique<Vst3Instance>(product);
    case StateFormat::vst2: return std::make_unique<Vst2Instance>(product, false);
    case StateFormat::vst2Program: return std::make_unique<Vst2Instance>(product, true);
    case StateFormat::aax: return std::make_unique<AaxInstance>(product);
    case StateFormat::audioUnit: break; // not hosted here: the AU adapter has its own harness
    }
    return nullptr;
}

// Target by target: one loaded target hears every other product's state in turn, and each
// refusal must leave it saving what it saved when loaded. Its own state comes last: taking it
// spends the target, and loading a target again costs more than the case.
std::vector<ForeignStateCase> everyCase()
{
    std::vector<ForeignStateCase> cases =
        everyCaseOf({StateFormat::vst3, StateFormat::vst2, StateFormat::vst2Program, StateFormat::aax}, installedProducts());
    std::stable_sort(cases.begin(), cases.end(), [](const ForeignStateCase& a, const ForeignStateCase& b) {
        return std::make_tuple(a.format, a.state.target, a.state.own())
               < std::make_tuple(b.format, b.state.target, b.state.own());
    });
    return cases;
}

// The engine's AAX module, started as a host starts it for a session and shut down once the
// session's instances have gone.
class AaxModule
{
public:
    AaxModule()
    {
        if (!engine())
            return;
        startup = reinterpret_cast<aax::ACFStartupFunction>(::dlsym(engine(), "ACFStartup"));
        shutdown = reinterpret_cast<aax::ACFShutdownFunction>(::dlsym(engine(), "ACFShutdown"));
        started = startup && shutdown && startup(&host) == 0;
    }
    ~AaxModule()
    {
        if (started) {
            EXPECT_EQ(shutdown(&host), 0);
        }
    }
    AaxModule(const AaxModule&) = delete;
    AaxModule& operator=(const AaxModule&) = delete;

    bool started = false;

private:
    aaxhost::FakeHost host;
    aax::ACFStartupFunction startup = nullptr;
    aax::ACFShutdownFunction shutdown = nullptr;
};

// A loaded target and what it saved when loaded, kept while it refuses what it is handed. An
// AAX target has a session of the engine's module of its own: the module starts before the
// target loads and shuts down after it has gone, as a host starts it for a session.
struct Target
{
    StateFormat format{};
    std::string product;
    std::unique_ptr<AaxModule> aaxModule; // outlives the instance
    std::unique_ptr<HeldInstance> instance;
    std::string before;
};
std::unique_ptr<Target> keptTarget;

std::unique_ptr<Target> targetFor(StateFormat format, const std::string& product)
{
    if (keptTarget && keptTarget->format == format && keptTarget->product == product)
        return std::move(keptTarget);
    keptTarget.reset();
    auto target = std::make_unique<Target>();
    target->format = format;
    target->product = product;
    if (format == StateFormat::aax) {
        target->aaxModule = std::make_unique<AaxModule>();
        if (!target->aaxModule->started)
            return target;
    }
    target->instance = load(format, product);
    if (target->instance->ready())
        target->before = target->instance->saved();
    return target;
}

class ForeignStateHost : public ::testing::TestWithParam<ForeignStateCase>
{
protected:
    static void TearDownTestSuite() { keptTarget.reset(); }
};

// What a fresh instance of a product hands over in a format, and the state version of the blob
// inside: the same for every target, so loaded once.
struct HandedOver
{
    std::string bytes;
    int32_t version = 0;
};
const HandedOver& handedOverBy(StateFormat format, const std::string& product)
{
    static std::map<std::pair<StateFormat, std::string>, HandedOver> handed;
    const auto found = handed.find({format, product});
    if (found != handed.end())
        return found->second;
    std::unique_ptr<HeldInstance> source = load(format, product);
    HandedOver made;
    if (source->ready()) {
        made.bytes = source->handedOver();
        made.version = blobStateVersion(source->blobOf(made.bytes));
    }
    return handed.emplace(std::make_pair(format, product), std::move(made)).first->second;
}

TEST_P(ForeignStateHost, AnotherProductsIsRefusedAndTheTargetSavesAsBefore)
{
    const ForeignStateCase& c = GetParam();
    if (c.format == StateFormat::aax) {
        ASSERT_NE(engine(), nullptr) << ::dlerror();
    }
    // The target first: an AAX source loads inside the target's session of the module.
    std::unique_ptr<Target> held = targetFor(c.format, c.state.target);
    ASSERT_TRUE(!held->aaxModule || held->aaxModule->started) << "the engine's AAX module did not start";
    HeldInstance* const target = held->instance.get();
    ASSERT_TRUE(target->ready());
    const HandedOver& source = handedOverBy(c.format, c.state.source);
    const std::string& handed = source.bytes;
    const std::string& before = held->before;
    ASSERT_FALSE(handed.empty());

    const int answer = target->restore(handed);
    if (answer == target->refusal())
        keptTarget = std::move(held);
    const bool preset = c.format == StateFormat::vst2Program;
    if (c.state.own()) {
        EXPECT_NE(answer, target->refusal());
        if (!preset) {
            EXPECT_EQ(target->saved(), handed);
        }
        return;
    }
    const int32_t targetVersion = blobStateVersion(target->blobOf(before));
    if (!refusedWithoutIdentity(c.state, c.format, source.version, targetVersion, preset)) {
        if (!mayBeRefusedWithoutIdentity(c.state, source.version, targetVersion, preset)
            || answer != target->refusal()) {
            EXPECT_NE(answer, target->refusal()) << "the format cannot tell these products apart";
            return;
        }
    }
    EXPECT_EQ(answer, target->refusal());
    EXPECT_EQ(target->saved(), before);
}

INSTANTIATE_TEST_SUITE_P(Installed, ForeignStateHost, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<ForeignStateCase>& info) {
                             return std::string(formatName(info.param.format)) + "_" + pairName(info.param.state);
                         });

} // namespace
} // namespace corvid::test::foreignstatehost
