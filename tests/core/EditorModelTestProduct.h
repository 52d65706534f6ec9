/*
 * Registers a fixed set of parameters in a known order, so that tests can address them by index,
 * and gives each the state versions in which it is stored. TestProductOptions decides before
 * construction which optional items, module lists and modulation sources exist. The constructor
 * fills the lists that the base class holds and then finishes the setup. Tests that need an
 * initialised model go through makeTestProduct, because initialize works only on a model owned by
 * a shared pointer.
 */
#pragma once

// A small product model for the editor-model tests: three own parameters, the defaults and
// globals sub-models, and optional stored items.

#include "engine/core/DataBlock.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/PersistentName.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/core/model/TipletList.h"
#include "tests/support/TestProductModelBase.h"

#include <memory>
#include <vector>

namespace corvid::test {

struct TestProductOptions
{
    int32_t hostKind = 1;
    bool hostsModules = false;
    bool withItems = false; // a side-chain selector, a data block and a persistent name
    // Created with the indices 10, 11 and so on, under the names "Source 0", "Source 1" and so on.
    int modulationSources = 0;
    int moduleLists = 0; // each stored in host states and presets
};

class TestProductModel : public TestProductModelBase
{
public:
    // Serves both as the descriptor's state version and as the upper end of the version ranges
    // below.
    static constexpr int32_t version = 1002;

    // Static because its result goes to the base constructor, before this object's own members
    // exist.
    static PluginDescriptor makeDescriptor(const TestProductOptions& options)
    {
        PluginDescriptor d;
        d.id = 0x54657374;
        d.stateVersion = version;
        d.hostsModules = options.hostsModules;
        return d;
    }

    explicit TestProductModel(const TestProductOptions& options = {})
        : TestProductModelBase(makeDescriptor(options), options.hostKind)
    {
        setName(L"Test");
        gain.setup(L"Gain", 0.5f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f),
                   std::make_shared<PercentFormatter<float>>(), true, L"", false, 1, 2, true);
        // Added in version 1001.
        size.setup(L"Size", 3, std::make_shared<LinearMapper<int32_t>>(0, 10), nullptr, false, L"", false, 1, 2,
                   true);
        // Host state only until 1001, then also in presets.
        tone.setup(L"Tone", 0.25f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f), nullptr, false, L"", false, 1,
                   2, true);
        own = {&gain, &size, &tone};

        // Complete list: "Enabled", the own three, the other four defaults, the 406 globals.
        complete.push_back(&defaultsModel.enabled);
        // The order fixes the positions tests rely on: "Enabled" at 0, then gain, size and tone at
        // 1 to 3, the other defaults at 4 to 7, and the globals from 8 on.
        for (auto* p : own)
            complete.push_back(p);
        complete.push_back(&defaultsModel.minimized);
        complete.push_back(&defaultsModel.lowPrecisionWorkaround);
        complete.push_back(&defaultsModel.heldState);
        complete.push_back(&defaultsModel.locked);
        for (int g = 0; g < GlobalsEditorModel::globalParameterCount; ++g)
            complete.push_back(globalsModel.globalParameter(g));
        // Gives each parameter one range over all versions with its own save scope. It has to run
        // before the two assignments below, which replace the range for size and tone.
        for (ParameterBase* p : complete)
            p->versionRanges = {{1000, version, p->saveScope}};
        // Size is absent from version 1000, while tone changes its scope from 1 to 2 at version
        // 1001, so reading older states meets both cases.
        size.versionRanges = {{1001, version, 2}};
        tone.versionRanges = {{1000, 1000, 1}, {1001, version, 2}};

        // Deliberately unlike the complete list: gain comes before "Enabled" here, and tone is
        // left out.
        host = {&gain, &defaultsModel.enabled, &size};

        // Without this option the three pointers stay null, and the getters below then report a
        // count of 0.
        if (options.withItems) {
            selector = std::make_shared<SidechainSelector>();
            // The second choice carries input 4, the number to pass to select for "Key In".
            selector->setup(L"Key", {{L"Off", -1, -1, true}, {L"Key In", 4, 0, true}}, 2);
            selector->setVersionRanges({{1000, version, 2}});
            block = std::make_shared<DataBlock<float, 4>>();
            block->stateMode = 2;
            block->stateVersions = {{1000, version, 2}};
            persistentName = std::make_shared<PersistentName>();
            persistentName->setRevision(2);
            persistentName->setVersionRanges({{1000, version, 2}});
        }
        for (int i = 0; i < options.moduleLists; ++i) {
            auto list = std::make_shared<MasterTipletList>();
            list->setRevision(2);
            list->setVersionRanges({{1000, version, 2}});
            lists.push_back(list);
        }
        for (int i = 0; i < options.modulationSources; ++i) {
            auto source = std::make_shared<ModulationSourceInfo>();
            source->index = 10 + i;
            source->setName(L"Source " + std::to_wstring(i));
            sources.push_back(source);
        }
        // Stays last, when the parameter lists, their version ranges and the optional items are
        // all in place.
        finishSetup();
    }

    std::shared_ptr<SidechainSelector> getSidechainSelector(int i) override { return i == 0 ? selector : nullptr; }
    int getSidechainSelectorCount() override { return selector ? 1 : 0; }
    std::shared_ptr<PersistentName> getPersistentName(int i) override { return i == 0 ? persistentName : nullptr; }
    int getPersistentNameCount() override { return persistentName ? 1 : 0; }
    std::shared_ptr<DataBlockBase> getDataBlock(int i) override { return i == 0 ? block : nullptr; }
    int getDataBlockCount() override { return block ? 1 : 0; }
    std::shared_ptr<MasterTipletList> getTipletList(int i) override
    {
        // The sign is tested before the cast, since -1 would become a huge unsigned index.
        return i >= 0 && i < static_cast<int>(lists.size()) ? lists[static_cast<size_t>(i)] : nullptr;
    }
    int getTipletListCount() override { return static_cast<int>(lists.size()); }

    // These parameters live inside the model, and own, complete and host point to them, so a
    // copied model would refer to the parameters of its source.
    Parameter<float, false> gain;
    Parameter<int32_t, false> size;
    Parameter<float, false> tone;
    std::shared_ptr<SidechainSelector> selector;
    std::shared_ptr<DataBlock<float, 4>> block;
    std::shared_ptr<PersistentName> persistentName;
    std::vector<std::shared_ptr<MasterTipletList>> lists;
};

inline std::shared_ptr<TestProductModel> makeTestProduct(const TestProductOptions& options = {})
{
    // Construction and initialize are separate steps because no shared pointer owns the model yet
    // while its constructor runs; initialize would throw std::bad_weak_ptr.
    auto model = std::make_shared<TestProductModel>(options);
    model->initialize();
    return model;
}

} // namespace corvid::test
