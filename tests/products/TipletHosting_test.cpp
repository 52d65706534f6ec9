/*
 * Exercises modules hosted inside other modules, first one instance at a time and then as chains
 * in a running host. A module that hosts nothing is its own front, while one that hosts modules
 * sits behind a proxy, which changes how it is stored, addressed and reset. Chains are edited on
 * the editor model's lists and reach the processing model's lists when a block is processed, so
 * the tests run a block before they look at the processing side. Stored bytes are compared with
 * blobs taken straight from the controllers, built up with i32 and entryRecord. The proxy function
 * and the listener log are process-wide, and the tests that set them put them back to null.
 */
#include "tests/products/HostedModules.h"

#include "engine/control/Controller.h"
#include "engine/core/ProcessContext.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/StateStream.h"
#include "engine/core/model/TipletFactory.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "engine/registry/ModuleRegistry.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"
#include "products/hostproxy/HostProxyDsp.h"
#include "products/hostproxy/HostProxyModels.h"
#include "products/hostproxy/HostProxyProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::testHostId;
using test::TestHostEditorModel;

constexpr float plusSixDb = 0.6f;        // normalised Gain of +6 dB (range ±30 dB, exponential)
// About 1.995, so an input of 0.5 leaves one gain at about 0.998 and two in series at about 1.991.
const float sixDbFactor = std::pow(10.0f, 6.0f / 20.0f);

using test::Block;
using test::RunningHost;

// Gives null when the module cannot be created, so tests that expect a module assert the pointer
// first. The processor count stands for that of the host around the module.
std::shared_ptr<TipletInstanceImpl> make(int32_t moduleId, uint16_t instanceId, int32_t processors = 1)
{
    return test::makeHosted(moduleId, instanceId, processors);
}

// Saves through the controller directly, past the hosting layer, to give the bytes that the
// hosting layer's own output is measured against.
std::string controllerBlob(const PluginInstance& instance)
{
    std::ostringstream out;
    instance.controller->saveState(out);
    return out.str();
}

// The module's blob (getState fills the pointer, so it is called before the copy).
std::string blobOf(TipletInstance& module)
{
    const char* bytes = nullptr;
    // The length is passed on explicitly because a blob may contain zero bytes, at which a plain C
    // string would end.
    const int length = module.getState(&bytes);
    return std::string(bytes, static_cast<size_t>(length));
}

std::string i32(int32_t v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// Asks the process-wide factory, so the bytes carry the catalogue's version and name for the id.
std::string entryRecord(int32_t id)
{
    std::ostringstream out;
    StateStream s(StateStream::currentFormatVersion, 0, out, SaveScope::hostState);
    TipletFactory::instance()->writeEntry(s, id);
    return out.str();
}

TEST(TipletInstance, ModuleThatHostsNothingIsItsOwnFrontAndStoresItsControllersBlob)
{
    auto gain = make(gain::kProductId, 3, 2);
    ASSERT_TRUE(gain);
    EXPECT_FALSE(gain->isProxied());
    EXPECT_FALSE(gain->hostsModules());
    // The same editor model object, not an equal one: without a proxy, front and module are one
    // instance.
    EXPECT_EQ(gain->frontInstance().editorModel, gain->moduleInstance().editorModel);
    EXPECT_EQ(gain->instanceId(), 3);
    EXPECT_EQ(gain->hostContextValue(), 2);
    EXPECT_EQ(gain->moduleInstance().dsps.size(), 2u); // the host's processor count
    const char* bytes = nullptr;
    const int length = gain->getState(&bytes);
    // No framing is added here, in contrast to the proxied form in the next test.
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), controllerBlob(gain->moduleInstance()));
}

TEST(TipletInstance, ModuleThatHostsModulesRunsBehindTheProxyAndStoresBothBlobsModuleFirst)
{
    auto host = make(testHostId, 4);
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isProxied());
    EXPECT_TRUE(host->hostsModules());
    EXPECT_EQ(host->frontInstance().editorModel->getPluginId(), TipletFactory::proxyModuleId);
    EXPECT_EQ(host->moduleInstance().editorModel->getPluginId(), testHostId);
    const char* bytes = nullptr;
    const int length = host->getState(&bytes);
    // Both blobs are taken apart from the module's own state, then framed by hand: the number 1,
    // then size and bytes of the module, then size and bytes of the proxy. Parts of 100 and 40
    // bytes would give 4 + 4 + 100 + 4 + 40 = 152.
    const std::string moduleBlob = controllerBlob(host->moduleInstance());
    const std::string proxyBlob = controllerBlob(host->frontInstance());
    const std::string expected = i32(1) + i32(static_cast<int32_t>(moduleBlob.size())) + moduleBlob
                                 + i32(static_cast<int32_t>(proxyBlob.size())) + proxyBlob;
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), expected);
}

TEST(TipletInstance, OnSwitchIsTheModulesEnabledParameterAlsoBehindTheProxy)
{
    for (int32_t id : {gain::kProductId, testHostId}) {
        SCOPED_TRACE(id);
        auto module = make(id, 5);
        ASSERT_TRUE(module);
        std::vector<bool> seen;
        module->enabledChanged.connect([&seen](bool on) { seen.push_back(on); });
        EXPECT_TRUE(module->isEnabled());
        // The parameter is taken from the module behind the proxy, not from the front. The switch
        // and its signal have to follow this one in both cases.
        auto& enabled = module->moduleInstance().editorModel->getDefaults()->enabled;
        enabled.setRawValue(0, ParameterSource::user);
        EXPECT_FALSE(module->isEnabled());
        enabled.setRawValue(1, ParameterSource::user);
        // Two edits give two signals, in order; reading the state before them adds none.
        EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    }
}

TEST(TipletInstance, IdThatNoProductRegisteredIsNotCreated)
{
    EXPECT_EQ(make(productId("none"), 1), nullptr);
    EXPECT_EQ(make(0, 1), nullptr);
}

// Proxies made in place of the registered one, and the context of the last.
int proxiesMadeInstead = 0;
HostContext lastProxyContext{};

// Returns a working gain instance, so a front made here can be told from the registered proxy by
// its plugin id.
PluginInstance gainAsProxy(HostContext context)
{
    ++proxiesMadeInstead;
    lastProxyContext = context;
    return gain::createPluginInstance(context);
}

// An instance without models or processors, which stands for a proxy that could not be built.
PluginInstance noProxy(HostContext)
{
    ++proxiesMadeInstead;
    return {};
}

TEST(TipletInstance, InstalledProxyFunctionFrontsOnlyModulesThatHostModulesUntilRemoved)
{
    // The counter is a global and would otherwise carry over when the test is run again in the
    // same process.
    proxiesMadeInstead = 0;
    TipletInstanceImpl::setProxyCreateFunction(&gainAsProxy);
    auto host = make(testHostId, 4, 2);
    auto plain = make(gain::kProductId, 5);
    TipletInstanceImpl::setProxyCreateFunction(&noProxy);
    auto withoutProxy = make(testHostId, 6);
    // Null brings the registered proxy back. This comes before the first assertion that could
    // leave the test, so a failure cannot leave a substitute installed for later tests.
    TipletInstanceImpl::setProxyCreateFunction(nullptr);
    auto again = make(testHostId, 7);

    // One call came from the first host and one from the module that got no proxy. The plain gain
    // asked for none, and the last host got the registered one.
    EXPECT_EQ(proxiesMadeInstead, 2);
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isProxied());
    EXPECT_EQ(host->frontInstance().editorModel->getPluginId(), gain::kProductId);
    EXPECT_EQ(host->moduleInstance().editorModel->getPluginId(), testHostId);
    EXPECT_EQ(lastProxyContext.hostKind, TipletFactory::hostedKind);
    EXPECT_EQ(host->frontInstance().dsps.size(), 2u); // the host's processor count
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isProxied());
    // A proxy that cannot be built leaves the module uncreated, as the registered one would.
    EXPECT_EQ(withoutProxy, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->frontInstance().editorModel->getPluginId(), TipletFactory::proxyModuleId);
}

TEST(TipletInstance, PathsAddressTheFrontTheModuleOrNothing)
{
    using hostproxy::HostProxyIndex::firstMacro;
    struct Case
    {
        const char* name;
        bool proxied;
        std::vector<uint32_t> path;
        int parameter;
        bool frontChanged;
        bool moduleChanged;
    };
    // In a plain module, front and module are the same instance, so its two result columns are
    // equal. In a proxied one, {0} stops at the proxy and {1, 0} goes one step further to the
    // module. An id that leads nowhere changes nothing and raises no error.
    const std::vector<Case> cases = {
        {"plain, empty path", false, {}, gain::GainIndex::gain, true, true},
        {"plain, {0}", false, {0}, gain::GainIndex::gain, true, true},
        {"plain, unknown hosted id", false, {9}, gain::GainIndex::gain, false, false},
        {"proxied, {0}: the proxy", true, {0}, firstMacro, true, false},
        {"proxied, {1, 0}: the module", true, {1, 0}, 1, false, true},
        {"proxied, {2, 0}: nothing", true, {2, 0}, 1, false, false},
        {"proxied, {1, 9}: unknown hosted id", true, {1, 9}, 1, false, false},
        {"parameter out of range", false, {0}, 100000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = make(c.proxied ? testHostId : gain::kProductId, 1);
        ASSERT_TRUE(m);
        // For a plain module the index passed in is ignored and the case's own parameter is read.
        // A parameter that does not exist reads as 0 before and after the call, so it counts as
        // unchanged.
        auto raw = [&](const PluginInstance& p, int i) {
            const auto parameter = p.editorModel->getAnyParameter(c.proxied ? i : c.parameter);
            return parameter ? parameter->getRaw() : 0u;
        };
        const ParameterRawData frontBefore = raw(m->frontInstance(), c.proxied ? firstMacro : 0);
        const ParameterRawData moduleBefore = raw(m->moduleInstance(), 1);
        m->setParameterByPath(c.parameter, c.path, 0.6f);
        // What counts is whether the raw value moved, not what it became, so the value set above
        // has to differ from the default.
        EXPECT_EQ(raw(m->frontInstance(), c.proxied ? firstMacro : 0) != frontBefore, c.frontChanged);
        EXPECT_EQ(raw(m->moduleInstance(), 1) != moduleBefore, c.moduleChanged);
    }
}

TEST(TipletInstance, SleepsOnSilenceAndResetWakesIt)
{
    auto gain = make(gain::kProductId, 1);
    gain->setSampleRate(48000.0f);
    Block silent(0.0f);
    int result = 0;
    // The module may take several silent blocks to fall asleep; the test asks that it sleeps by
    // the fourth. The result is then 2, against 1 for the loud block further down.
    for (int i = 0; i < 4; ++i)
        result = gain->process(silent.context, 0, true);
    EXPECT_EQ(result, 2);
    EXPECT_TRUE(gain->isAsleep());
    gain->reset(0);
    EXPECT_FALSE(gain->isAsleep());
    Block loud(0.5f);
    EXPECT_EQ(gain->process(loud.context, 0, true), 1);
    EXPECT_FALSE(gain->isAsleep());
    // A processor the module lacks leaves the block alone.
    Block other(0.5f);
    // The module was made with one processor, so index 5 does not exist. The call still reports 1
    // and the sample keeps its 0.5.
    EXPECT_EQ(gain->process(other.context, 5, true), 1);
    EXPECT_EQ(other.left[0], 0.5f);
}

// A proxied test host holding a gain module, its chain taken over by processing.
struct ProxiedHostWithGain
{
    // The members are initialised before this body runs, so both modules exist here. The gain is
    // appended first and a block processed after it, because the processing side takes the new
    // chain over at a block. When the constructor returns, the first block of both the proxy and
    // the test host has already run.
    ProxiedHostWithGain()
    {
        host->setSampleRate(48000.0f);
        model()->lists[0]->append(inner);
        Block loud(0.5f);
        host->applyPendingChanges(64);
        host->process(loud.context, 0, true);
    }

    std::shared_ptr<TestHostEditorModel> model() const
    {
        return std::dynamic_pointer_cast<TestHostEditorModel>(host->moduleInstance().editorModel);
    }
    // A cast to a reference throws on a wrong type, so no null check is needed where it is used.
    test::TestHostDsp& moduleDsp() const { return dynamic_cast<test::TestHostDsp&>(*host->moduleInstance().dsps[0]); }

    std::shared_ptr<TipletInstanceImpl> host = make(testHostId, 1);
    std::shared_ptr<TipletInstanceImpl> inner = make(gain::kProductId, 1);
};

TEST(TipletInstance, ProxysProcessorRunsBeforeTheModulesInEachBlock)
{
    ProxiedHostWithGain chain;
    ASSERT_TRUE(chain.host->isProxied());
    // The flag is set in the test host's first block, from whether the proxy's processor had
    // already left its own first block. That block ran in the constructor of the chain.
    EXPECT_TRUE(chain.moduleDsp().proxyRanFirst);
    EXPECT_EQ(chain.host->moduleInstance().dspModel->getTipletList(0).size(), 1);
}

TEST(TipletInstance, SampleRateBehindTheProxyPreparesTheModuleButOnlyResetResetsIt)
{
    ProxiedHostWithGain chain;
    Block silent(0.0f);
    // Sleep serves as the probe: a reset wakes a module, so a gain that is still asleep has not
    // been reset. The loop ends early once it sleeps, and the assertion below catches the case
    // where eight blocks were not enough.
    for (int i = 0; i < 8 && !chain.inner->isAsleep(); ++i) {
        chain.host->applyPendingChanges(64);
        chain.host->process(silent.context, 0, true);
    }
    ASSERT_TRUE(chain.inner->isAsleep());

    // The module's processor resets the chain it runs; preparing it leaves the chain alone.
    chain.host->setSampleRate(44100.0f);
    const auto& proxy = dynamic_cast<const hostproxy::HostProxyDsp&>(*chain.host->frontInstance().dsps[0]);
    EXPECT_EQ(proxy.sampleRate, 44100.0f);
    EXPECT_TRUE(proxy.firstBlock); // the proxy's processor was reset
    EXPECT_EQ(chain.host->moduleInstance().editorModel->getSampleRate(), 44100.0);
    EXPECT_TRUE(chain.inner->isAsleep());

    // Reaches the test host's processor, whose reset passes the call on to the modules in its
    // lists, so the gain wakes.
    chain.host->reset(0);
    EXPECT_FALSE(chain.inner->isAsleep());
}

TEST(TipletInstance, LoadingMarksItsChangesAsLoadsAndLaterEditsAsEdits)
{
    auto source = make(gain::kProductId, 1);
    // A path of a single 0 addresses the front, which for a plain gain is the module itself.
    const uint32_t front[] = {0};
    source->setParameterByPath(gain::GainIndex::gain, front, plusSixDb);
    const std::string blob = blobOf(*source);

    auto target = make(gain::kProductId, 2);
    std::vector<bool> seen;
    target->stateChanged.connect([&](bool loading) { seen.push_back(loading); });
    target->loadState(blob.data(), static_cast<int>(blob.size()), 0);
    // all_of is true for an empty range, so without this check a load that signalled nothing would
    // pass.
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
    seen.clear();
    target->setParameterByPath(gain::GainIndex::gain, front, 0.3f);
    // Exactly one signal, marked as an edit: the loading mark must not outlast the load. The value
    // 0.3 differs from the loaded 0.6, so there is a change to report.
    EXPECT_EQ(seen, std::vector<bool>{false});
}

// A gain module whose product follows its Gain parameter itself, as products that derive
// one parameter from another do; the listener writes to `productListenerLog` when set. Not
// listed as a module, so the catalogue does not change.
constexpr int32_t selfListeningGainId = productId("tgls");
std::vector<std::string>* productListenerLog = nullptr;

// Takes over the gain's descriptor and replaces the id and product details, so that it can be
// registered beside the real gain.
PluginDescriptor describeSelfListeningGain(HostContext context)
{
    PluginDescriptor d = gain::makePluginDescriptor(context);
    d.id = selfListeningGainId;
    d.product = ProductInfo(L"tgls", L"Self-listening gain", {L"Self-listening gain"}, L"tgl", 0xFF000000, false);
    return d;
}

// The listener is connected while the product is being built, before the hosting layer has the
// instance and can connect its own. The order checked in the test below rests on this.
PluginInstance createSelfListeningGain(HostContext context)
{
    PluginInstance instance = gain::createPluginInstance(context);
    if (const auto p = instance.editorModel->getAnyParameter(gain::GainIndex::gain))
        p->onValueChanged.connect([](ParameterBase&, ParameterRawData, ParameterRawData) {
            // The listener stays connected as long as the parameter lives, while the log belongs
            // to one test, so it writes through the global pointer and stays quiet when that is
            // null.
            if (productListenerLog)
                productListenerLog->push_back("product");
        });
    return instance;
}

TEST(TipletInstance, ProductsOwnListenerOnAParameterHearsAChangeBeforeTheHostDoes)
{
    // Static, so that the product is registered once even if the test body runs again in the same
    // process.
    static const bool registered =
        ModuleRegistry::add(selfListeningGainId, &describeSelfListeningGain, &createSelfListeningGain);
    ASSERT_TRUE(registered);
    auto module = std::dynamic_pointer_cast<TipletInstanceImpl>(TipletInstanceImpl::create(selfListeningGainId, 1, 1));
    ASSERT_TRUE(module);
    std::vector<std::string> log;
    module->stateChanged.connect([&](bool) { log.push_back("host"); });
    productListenerLog = &log;
    const uint32_t front[] = {0};
    module->setParameterByPath(gain::GainIndex::gain, front, plusSixDb);
    // Cleared before the local log goes out of scope, since the module and its listener are still
    // alive at that point.
    productListenerLog = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"product", "host"}));
}

TEST(TipletInstance, ProxiedBlobWhosePartsCannotBeReadIsRefused)
{
    auto host = make(testHostId, 1);
    // The first blob gives its module part a negative size, the second claims far more than the
    // three bytes that follow. The third has an empty module part and then a proxy part of 9 bytes
    // with 2 present, so the second size is checked too.
    for (const std::string& blob : {i32(1) + i32(-5), i32(1) + i32(0x7FFFFFF0) + "abc", i32(1) + i32(0) + i32(9) + "ab"}) {
        EXPECT_THROW(host->setState(blob.data(), static_cast<int>(blob.size()), 0), std::length_error);
        EXPECT_THROW(host->loadState(blob.data(), static_cast<int>(blob.size()), 0), std::length_error);
        // The loading mark must be taken back even though loadState left by an exception.
        EXPECT_FALSE(host->isLoading());
    }
}

TEST(TipletHost, ChainStreamIsEntryIdAndFramedBlobPerModule)
{
    RunningHost host;
    auto gain = host.addGain(0, 1, plusSixDb);
    auto nested = make(testHostId, 2);
    host.model->lists[0]->append(nested);

    const std::string gainBlob = blobOf(*gain);
    const std::string nestedBlob = blobOf(*nested);
    // A nested host's blob begins with the 1 of the proxied form, so the chain stores it in that
    // form unchanged.
    ASSERT_EQ(nestedBlob.substr(0, 4), i32(1));
    // The count 2 comes first, then for both modules the entry record, the instance id in two
    // bytes with the low one first, the blob's size and the blob. The id strings are given their
    // length because the literal alone would end at its zero byte.
    const std::string expected = i32(2) + entryRecord(gain::kProductId) + std::string("\x01\x00", 2)
                                 + i32(static_cast<int32_t>(gainBlob.size())) + gainBlob + entryRecord(testHostId)
                                 + std::string("\x02\x00", 2) + i32(static_cast<int32_t>(nestedBlob.size()))
                                 + nestedBlob;
    std::ostringstream out;
    StateStream s(StateStream::currentFormatVersion, 1039, out, SaveScope::hostState);
    host.model->lists[0]->save(s);
    EXPECT_EQ(out.str(), expected);
    // Id and version fill the first eight bytes of an entry record, ahead of the name.
    EXPECT_EQ(entryRecord(testHostId).substr(0, 8), i32(testHostId) + i32(0x10009));
}

TEST(TipletHost, ChainsRunInSeriesOneBlockAfterTheirChange)
{
    RunningHost host;
    // Empty chains pass the signal through unchanged, which gives the baseline for the gains
    // below.
    EXPECT_FLOAT_EQ(host.runBlock(0.5f), 0.5f);
    host.addGain(0, 1, plusSixDb);
    host.addGain(1, 2, plusSixDb);
    EXPECT_EQ(host.instance.dspModel->getTipletList(0).size(), 0); // not before the next block
    host.runBlock(0.5f);                                          // the gains ramp in
    EXPECT_EQ(host.instance.dspModel->getTipletList(0).size(), 1);
    // One gain sits in each list, so the lists must run one after the other: 0.5 times 1.995 twice
    // is about 1.991. The tolerance allows for rounding.
    EXPECT_NEAR(host.runBlock(0.5f), 0.5f * sixDbFactor * sixDbFactor, 1e-4f);

    host.model->lists[1]->clear();
    // This block takes the cleared list over; its output is left unchecked and the next block is
    // measured.
    host.runBlock(0.5f);
    EXPECT_NEAR(host.runBlock(0.5f), 0.5f * sixDbFactor, 1e-4f);
}

TEST(TipletHost, SavedStateRestoresChainsAndOutputInANewInstance)
{
    // Declared outside the inner scope, so that the first host is gone before the second loads and
    // the restored chain cannot lean on its modules.
    std::string saved;
    {
        RunningHost first;
        first.addGain(0, 1, plusSixDb);
        first.addGain(0, 2, plusSixDb);
        first.model->lists[1]->append(make(testHostId, 3));
        saved = controllerBlob(first.instance);
    }
    RunningHost second;
    std::istringstream in(saved);
    ASSERT_EQ(second.instance.controller->loadState(in, 0), LoadResult::accepted);
    const auto& lists = second.model->lists;
    ASSERT_EQ(lists[0]->size(), 2);
    ASSERT_EQ(lists[1]->size(), 1);
    EXPECT_EQ(lists[0]->at(1)->instanceId(), 2);
    EXPECT_EQ(lists[1]->at(0)->descriptor().id, testHostId);
    // Saving the restored host must give the same bytes, which also covers the parameters and the
    // nested host that are not checked one by one.
    EXPECT_EQ(controllerBlob(second.instance), saved);
    // The registry has to know loaded modules by their instance id and return the very object that
    // is in the list.
    EXPECT_EQ(second.model->registry->instance(3), lists[1]->at(0));

    second.runBlock(0.5f);
    // The test host in list 1 has empty chains and adds no gain, so the two gains of list 0 alone
    // set the level.
    EXPECT_NEAR(second.runBlock(0.5f), 0.5f * sixDbFactor * sixDbFactor, 1e-4f);
}

TEST(TipletHost, RefusedStateLeavesTheChainsAsTheyWere)
{
    RunningHost source;
    source.addGain(0, 1, plusSixDb);
    source.addGain(0, 2, plusSixDb);
    const std::string saved = controllerBlob(source.instance);

    RunningHost host;
    // Id 7 does not occur in the saved state, and the pointer is kept so that the loop can tell
    // this module from a rebuilt one.
    auto kept = host.addGain(0, 7, 0.5f);
    // Cuts off the last byte, the second half, and everything after the first 40 bytes, so the
    // load breaks at different depths.
    for (std::size_t cut : {saved.size() - 1, saved.size() / 2, std::size_t{40}}) {
        std::istringstream in(saved.substr(0, cut));
        EXPECT_NE(host.instance.controller->loadState(in, 0), LoadResult::accepted) << cut;
        ASSERT_EQ(host.model->lists[0]->size(), 1) << cut;
        // The same object must still be there: a chain cleared and built again from equal values
        // would fail.
        EXPECT_EQ(host.model->lists[0]->at(0), kept);
    }
}

TEST(TipletHost, ModuleWhoseBlobItsControllerRefusesKeepsItsDefaults)
{
    // The framing is correct, with a size of 7 for the seven letters, so the list can be read to
    // its end. What fails is the blob inside it, and that costs the module its settings but not
    // its place in the chain.
    std::string stream = i32(1) + entryRecord(gain::kProductId) + std::string("\x01\x00", 2) + i32(7) + "garbage";
    std::istringstream in(stream);
    StateStream s(StateStream::currentFormatVersion, 1039, in, SaveScope::hostState);
    RunningHost host;
    host.model->lists[0]->load(s, 0);
    ASSERT_EQ(host.model->lists[0]->size(), 1);
    auto loaded = std::dynamic_pointer_cast<TipletInstanceImpl>(host.model->lists[0]->at(0));
    ASSERT_TRUE(loaded);
    auto fresh = make(gain::kProductId, 1);
    // The comparison with an untouched gain shows that nothing of the refused blob was applied.
    EXPECT_EQ(controllerBlob(loaded->moduleInstance()), controllerBlob(fresh->moduleInstance()));
}

TEST(TipletHost, AddedModulesGetTheHostsGlobalsNamesBlocksAndRate)
{
    RunningHost host;
    auto& globals = host.model->globalsModel;
    // The host's own source seen from inside a module is the hosting instance's.
    globals.selectedSource.setRaw(toRawData(ModulationSourceId{ModulationOwner::self, 3}), ParameterSource::user);
    // Opened before the module is added, so the new module has to join a block already in progress
    // and leave it when the host closes it. A depth of 0 at the end shows that both sides match.
    host.model->beginAtomicBlock();
    auto gain = host.addGain(0, 5, plusSixDb);
    auto& moduleGlobals = *gain->moduleInstance().editorModel->getGlobals();
    EXPECT_EQ(moduleGlobals.selectedSource.value, (ModulationSourceId{ModulationOwner::hosting, 3}));
    EXPECT_EQ(gain->moduleInstance().editorModel->getSampleRate(), 48000.0);
    EXPECT_GE(gain->moduleInstance().editorModel->getAtomicDepth(), 1);
    host.model->endAtomicBlock();
    EXPECT_EQ(gain->moduleInstance().editorModel->getAtomicDepth(), 0);

    // The module's own id inside it is the instance itself; back in the host, the module's.
    globals.selectedSource.setRaw(toRawData(ModulationSourceId{5, 2}), ParameterSource::user);
    EXPECT_EQ(moduleGlobals.selectedSource.value, (ModulationSourceId{ModulationOwner::self, 2}));
    // Now the edit starts inside the module and has to reach the host. The owner is translated,
    // self to 5 here and hosting to self below, while the source index stays as it is.
    moduleGlobals.selectedSource.setRaw(toRawData(ModulationSourceId{ModulationOwner::self, 1}), ParameterSource::user);
    EXPECT_EQ(globals.selectedSource.value, (ModulationSourceId{5, 1}));
    moduleGlobals.selectedSource.setRaw(toRawData(ModulationSourceId{ModulationOwner::hosting, 4}),
                                        ParameterSource::user);
    EXPECT_EQ(globals.selectedSource.value, (ModulationSourceId{ModulationOwner::self, 4}));

    // The rate of 48000 was handed over when the module was added; a later change has to reach it
    // too.
    host.model->setSampleRate(96000.0);
    EXPECT_EQ(gain->moduleInstance().editorModel->getSampleRate(), 96000.0);
}

// A test host holding `depth` test hosts one inside another, the innermost holding a gain
// module; the chain as its host state stores it.
std::string storedChain(int depth)
{
    // A depth of 2 gives top, host, host, gain. After each append the list pointer moves to list 0
    // of the host just added, so the next module goes one level further in. The id 1 can be used
    // at every level because these modules sit in different lists.
    RunningHost top;
    std::vector<std::shared_ptr<TipletInstanceImpl>> hosts;
    std::shared_ptr<MasterTipletList> list = top.model->lists[0];
    for (int level = 0; level < depth; ++level) {
        hosts.push_back(make(testHostId, 1));
        list->append(hosts.back());
        list = std::dynamic_pointer_cast<TestHostEditorModel>(hosts.back()->moduleInstance().editorModel)->lists[0];
    }
    list->append(make(gain::kProductId, 1));
    return controllerBlob(top.instance);
}

TEST(TipletHost, HostsNestedDeeperThanEightLevelsAreReadWithoutTheirModules)
{
    struct Case
    {
        int hostsInside; // below the top host
        bool innermostHoldsItsModule;
    };
    // The top host is not counted. With 7 hosts below it the gain in the innermost is read back;
    // with 8 the innermost host itself is there but its list is empty.
    for (const Case c : {Case{7, true}, Case{8, false}}) {
        SCOPED_TRACE(c.hostsInside);
        const std::string saved = storedChain(c.hostsInside);
        RunningHost top;
        std::istringstream in(saved);
        // Going too deep does not refuse the whole state: the load is accepted and the outer
        // levels are kept.
        ASSERT_EQ(top.instance.controller->loadState(in, 0), LoadResult::accepted);
        std::shared_ptr<MasterTipletList> list = top.model->lists[0];
        // Follows list 0 inwards; when the loop ends, the pointer is at the innermost host's list.
        for (int level = 0; level < c.hostsInside; ++level) {
            ASSERT_EQ(list->size(), 1) << level;
            const auto host = std::dynamic_pointer_cast<TipletInstanceImpl>(list->at(0));
            ASSERT_TRUE(host);
            EXPECT_EQ(host->descriptor().id, testHostId);
            list = std::dynamic_pointer_cast<TestHostEditorModel>(host->moduleInstance().editorModel)->lists[0];
        }
        // The host eight levels below the top refuses its stored lists and starts empty.
        EXPECT_EQ(list->size(), c.innermostHoldsItsModule ? 1 : 0);
    }
}

} // namespace
} // namespace corvid
