/*
 * Tests the objects that stand in, on the host's side, for the parameters of a hosted module so
 * that modulations can target them. A wrapper is made lazily, by asking the host model for a
 * target id or the instance for a parameter index, and both routes give the same cached object.
 * Text passes through the wrapper to the module's front parameter and renames come back from it,
 * while the wrapper's normalised value stays its own. The last tests resolve target names and list
 * the modulations that reach one instance.
 */
#include "tests/products/HostedModules.h"

#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationEditorModel.h"
#include "engine/core/model/TipletRegistry.h"
#include "engine/hosting/ParameterTipletWrapper.h"
#include "engine/hosting/TipletInstanceImpl.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"
#include "products/hostproxy/HostProxyModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace corvid {
namespace {

using test::makeHosted;
using test::RunningHost;
using test::testHostId;
using tipletwrapperdetail::ParameterTipletWrapper;

// Which cache entries hold a wrapper.
std::vector<bool> filled(const TipletInstanceImpl& instance)
{
    // One flag per cache slot in index order, so a comparison with a literal checks the cache's
    // length as well as which slots are taken.
    std::vector<bool> result;
    for (const auto& entry : instance.parameterWrappers())
        result.push_back(entry != nullptr);
    return result;
}

TEST(TipletParameterWrapper, MadeOnlyOnRequestOncePerIndex)
{
    RunningHost host;
    std::vector<std::shared_ptr<TipletInstanceImpl>> modules;
    // Ids start at 1, so the module with id 5 is modules[4].
    for (uint16_t id = 1; id <= 20; ++id)
        modules.push_back(host.addGain(id % 2, id, 0.5f));
    for (const auto& m : modules)
        EXPECT_TRUE(m->parameterWrappers().empty());

    const auto first = host.model->getModulationTarget({5, 5});
    ASSERT_TRUE(first);
    // The cache grows just far enough for the requested index: asking for 5 gives six slots, with
    // the first five left null.
    EXPECT_EQ(filled(*modules[4]), (std::vector<bool>{false, false, false, false, false, true}));
    EXPECT_EQ(modules[4]->parameterWrapper(5), first);
    EXPECT_EQ(host.model->getModulationTarget({5, 5}), first);
    for (size_t k = 0; k < modules.size(); ++k) {
        if (k != 4) {
            EXPECT_TRUE(modules[k]->parameterWrappers().empty()) << k;
        }
    }
}

TEST(TipletParameterWrapper, IndexTheFrontModelLacksGivesNothingAndGrowsNothing)
{
    RunningHost host;
    auto gain = host.addGain(0, 3, 0.5f);
    const int count = gain->frontInstance().editorModel->getAnyParameterCount();
    // One index below the range, the first one past its end, and the largest a target id can hold.
    for (const int index : {-1, count, 65535}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(gain->parameterWrapper(index), nullptr);
        EXPECT_TRUE(gain->parameterWrappers().empty());
        // A target id stores the index as uint16_t, where -1 would turn into 65535, so the
        // negative case can be put to the instance alone.
        if (index >= 0) {
            const ModulationTargetId id{3, static_cast<uint16_t>(index)};
            EXPECT_EQ(host.model->getModulationTarget(id), nullptr);
            EXPECT_EQ(host.model->getModulationTargetName(id), L"Unknown");
        }
    }
}

TEST(TipletParameterWrapper, IsAnEditorLocalStandInWithTheModulesTarget)
{
    auto gain = makeHosted(gain::kProductId, 3);
    const auto wrapper = gain->parameterWrapper(12);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->targetId, (ModulationTargetId{3, 12}));
    EXPECT_EQ(wrapper->name, gain->frontParameter(12)->name);
    EXPECT_EQ(wrapper->flow, 0);
    EXPECT_EQ(wrapper->saveScope, 0);
    EXPECT_FALSE(wrapper->undoable);
    EXPECT_FALSE(wrapper->modulatable);
    EXPECT_EQ(wrapper->index, -1); // in no list of the host
    // Its own value, shown through its own formatter.
    EXPECT_EQ(wrapper->formatText(), L"0.000");
    wrapper->setNormalised(1.0f, ParameterSource::user);
    EXPECT_EQ(wrapper->formatText(), L"1.000");
}

TEST(TipletParameterWrapper, TextGoesThroughTheModuleParameterToItsProcessor)
{
    RunningHost host;
    auto gain = host.addGain(0, 1, 0.5f);
    host.runBlock(0.5f);
    const auto module = gain->frontParameter(gain::GainIndex::gain);
    const auto wrapper = host.model->getModulationTarget({1, gain::GainIndex::gain});
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->getText(), module->getText());

    wrapper->setFromText(L"6");
    EXPECT_EQ(wrapper->getText(), module->getText());
    // The text is read as decibels and stored as a factor: 6 dB gives 10^(6/20), about 1.995.
    EXPECT_NEAR(fromRawData<float>(module->getRaw()), std::pow(10.0f, 6.0f / 20.0f), 1e-3f);
    EXPECT_FLOAT_EQ(fromRawData<float>(wrapper->getRaw()), 0.0f); // its own value is not used
    host.runBlock(0.5f); // the change ramps in
    // The second block is measured, once the ramp is over: 0.5 in times 1.995 gives about 0.998
    // out.
    EXPECT_NEAR(host.runBlock(0.5f), 0.5f * std::pow(10.0f, 6.0f / 20.0f), 1e-3f);
}

TEST(TipletParameterWrapper, OutlivesItsInstanceWithEmptyTextAndIgnoredInput)
{
    auto gain = makeHosted(gain::kProductId, 7);
    const auto wrapper = gain->parameterWrapper(gain::GainIndex::gain);
    const std::wstring name = wrapper->name;
    // The wrapper is still held here, but holding it does not keep the instance alive.
    gain.reset();
    EXPECT_EQ(wrapper->getText(), L"");
    wrapper->setFromText(L"6");
    EXPECT_EQ(wrapper->getText(), L"");
    // With no module left to ask, a refresh must keep the last known name instead of blanking it.
    std::dynamic_pointer_cast<ParameterTipletWrapper>(wrapper)->refreshName();
    EXPECT_EQ(wrapper->name, name);
    EXPECT_EQ(wrapper->name, L"Gain");
    EXPECT_EQ(wrapper->targetId, (ModulationTargetId{7, gain::GainIndex::gain}));
}

TEST(TipletParameterWrapper, BehindTheProxyStandsForTheProxysParameter)
{
    auto host = makeHosted(testHostId, 2);
    ASSERT_TRUE(host->isProxied());
    const int index = hostproxy::HostProxyIndex::firstMacro;
    const auto proxyParameter = host->frontInstance().editorModel->getAnyParameter(index);
    const auto moduleParameter = host->moduleInstance().editorModel->getAnyParameter(index);
    ASSERT_TRUE(proxyParameter);
    // The hosted module may have no parameter at the proxy's index. Both readings are then 0 and
    // the last check holds trivially.
    const ParameterRawData moduleBefore = moduleParameter ? moduleParameter->getRaw() : 0u;
    const auto wrapper = host->parameterWrapper(index);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->name, proxyParameter->name);
    wrapper->setFromText(L"50");
    // The text 50 lands halfway up the proxy parameter's range, which shows that the input went to
    // the front model and not to the module behind it.
    EXPECT_NEAR(proxyParameter->getNormalised(), 0.5f, 1e-4f);
    EXPECT_EQ(wrapper->getText(), proxyParameter->getText());
    EXPECT_EQ(moduleParameter ? moduleParameter->getRaw() : 0u, moduleBefore);
}

TEST(TipletParameterWrapper, FollowsARenameOfTheModuleParameter)
{
    RunningHost host;
    auto gain = host.addGain(0, 4, 0.5f);
    const auto wrapper = gain->parameterWrapper(gain::GainIndex::vuLeft);
    int renamed = 0;
    wrapper->onNameChanged.connect([&] { ++renamed; });
    const auto module = gain->frontParameter(gain::GainIndex::vuLeft);
    module->name = L"Level Left";
    // The name is assigned first because listeners read it when the event fires. One emit must
    // reach the wrapper's own listeners exactly once.
    module->onNameChanged.emit(*module);
    EXPECT_EQ(wrapper->name, L"Level Left");
    EXPECT_EQ(renamed, 1);
    // A target's name is the module's name, a space, then the parameter's current name.
    EXPECT_EQ(host.model->getModulationTargetName({4, gain::GainIndex::vuLeft}), L"Gain Level Left");
}

TEST(TipletParameterWrapper, HostModelResolvesAndNamesModuleTargets)
{
    RunningHost host;
    auto gain = host.addGain(0, 6, 0.5f);
    EXPECT_EQ(host.model->getModulationTarget({6, gain::GainIndex::vuLeft}), gain->parameterWrapper(gain::GainIndex::vuLeft));
    EXPECT_EQ(host.model->getModulationTargetName({6, gain::GainIndex::vuLeft}), L"Gain VU Left");
    // No module has id 9, so the name falls back to the same text as for a bad index and the
    // target is null.
    EXPECT_EQ(host.model->getModulationTargetName({9, gain::GainIndex::vuLeft}), L"Unknown");
    EXPECT_EQ(host.model->getModulationTarget({9, gain::GainIndex::vuLeft}), nullptr);
    // A slot modulating a module parameter's assignment reads as that parameter.
    ASSERT_TRUE(host.model->addModulation({7, 0}, {6, gain::GainIndex::gain}));
    EXPECT_EQ(host.model->getModulationTargetName({ModulationOwner::slot, 0}), L"Gain Gain");
}

TEST(TipletParameterWrapper, ModulationsToAnInstanceAreTheActiveSlotsTargetingItsId)
{
    RunningHost host;
    auto six = host.addGain(0, 6, 0.5f);
    auto seven = host.addGain(0, 7, 0.5f);
    EditorModel& model = *host.model;
    // The first argument is the source and the second the target, each an owner id with an index.
    const auto a = model.addModulation({7, 0}, {6, 1});
    model.addModulation({6, 0}, {7, 1}); // a source of module 6, a target of module 7
    const auto b = model.addModulation({7, 1}, {6, 2});
    // Module 7 is the source but the host itself is the target, so this one belongs in neither
    // module's list.
    model.addModulation({7, 0}, {ModulationOwner::self, 1});
    // A freed slot past the active ones that still names module 6 is not listed.
    ModulationEditorModel* spare = model.getGlobals()->getSlot(10);
    spare->target.setRaw(toRawData(ModulationTargetId{6, 3}), ParameterSource::user);

    const auto toSix = model.getModulationsToInstance(*six);
    ASSERT_EQ(toSix.size(), 2u);
    // The results follow the order in which the modulations were added.
    EXPECT_EQ(toSix[0], a);
    EXPECT_EQ(toSix[1], b);
    // Module 7 is the source of three modulations, but just the one that targets it counts.
    EXPECT_EQ(model.getModulationsToInstance(*seven).size(), 1u);
}

} // namespace
} // namespace corvid
