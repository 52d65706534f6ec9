// The optional lists of the table-driven products (module lists, sample and object slots,
// persistent names, data blocks, modulation sources, selectors): a product answers 0 for each
// list it lacks, and neither the model, the saved-state reader and writer nor the controller
// ever asks a getter for an index past its list's count.

#include "engine/control/Controller.h"
#include "engine/core/model/EditorModelState.h"
#include "engine/core/model/StateStream.h"
#include "products/compressor/CompressorModels.h"
#include "products/compressor/CompressorProduct.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/dynamics/DynamicsProduct.h"
#include "products/gain/GainModels.h"
#include "products/gain/GainProduct.h"
#include "products/gate/GateModels.h"
#include "products/gate/GateProduct.h"
#include "products/haas/HaasModels.h"
#include "products/haas/HaasProduct.h"
#include "products/limiter/LimiterModels.h"
#include "products/limiter/LimiterProduct.h"
#include "products/stereo/StereoModels.h"
#include "products/stereo/StereoProduct.h"
#include "products/transientshaper/TransientShaperModels.h"
#include "products/transientshaper/TransientShaperProduct.h"
#include "tests/core/TableTestProduct.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

// A product model that notes every call of an optional list's getter outside the list's count.
template <typename Model>
class CountChecked final : public Model
{
public:
    using Model::Model;

    // The index is compared with the count the model itself reports, and the call then goes on to
    // Model, so a stray call is recorded without changing what the caller gets. The explicit
    // Model:: is needed: a plain call would come back to this override and recurse. The six
    // overrides below follow the same pattern.
    std::shared_ptr<SidechainSelector> getSidechainSelector(int i) override
    {
        note("selector", i, this->getSidechainSelectorCount());
        return Model::getSidechainSelector(i);
    }
    std::shared_ptr<MasterTipletList> getTipletList(int i) override
    {
        note("module list", i, this->getTipletListCount());
        return Model::getTipletList(i);
    }
    std::shared_ptr<SampleSlot> getSampleSlot(int i) override
    {
        note("sample slot", i, this->getSampleSlotCount());
        return Model::getSampleSlot(i);
    }
    std::shared_ptr<PersistentName> getPersistentName(int i) override
    {
        note("persistent name", i, this->getPersistentNameCount());
        return Model::getPersistentName(i);
    }
    std::shared_ptr<ObjectSlot> getObjectSlot(int i) override
    {
        note("object slot", i, this->getObjectSlotCount());
        return Model::getObjectSlot(i);
    }
    std::shared_ptr<DataBlockBase> getDataBlock(int i) override
    {
        note("data block", i, this->getDataBlockCount());
        return Model::getDataBlock(i);
    }
    std::shared_ptr<ModulationSourceInfo> getModulationSource(int i) override
    {
        note("modulation source", i, this->getModulationSourceCount());
        return Model::getModulationSource(i);
    }

    // Filled by note() and not cleared between steps, so it also holds strays from initialize().
    // Public because the factories below hand out its address.
    std::vector<std::string> strays;

private:
    // Records instead of failing on the spot, which lets the test name the product and show the
    // first stray. The upper bound is exclusive, so with a count of 0 even index 0 is noted, as in
    // "selector 0 of 0".
    void note(const char* what, int i, int count)
    {
        if (i < 0 || i >= count)
            strays.push_back(std::string(what) + " " + std::to_string(i) + " of " + std::to_string(count));
    }
};

// Holding the model as a plain EditorModel lets products of different types share one Case type,
// with strays reachable without knowing the template. That pointer leads into the model, so it is
// valid only as long as the model lives; keep the two together.
struct Checked
{
    std::shared_ptr<EditorModel> model;
    const std::vector<std::string>* strays;
};

// With the descriptor function as a template argument, each instantiation is an ordinary function
// from host kind to Checked and fits Case::make directly.
template <typename Model, PluginDescriptor (*describe)(HostContext)>
Checked makeLanded(int32_t hostKind)
{
    const HostContext context{hostKind, 1, 0};
    auto model = std::make_shared<CountChecked<Model>>(describe(context), context);
    // Virtual calls made inside initialize() reach the overrides because the object is complete by
    // now; calls from a base constructor would go unnoted.
    model->initialize();
    return {model, &model->strays};
}

// The lambda copies the pointer, not the text, so id must outlive the returned function; the
// callers pass string literals.
std::function<Checked(int32_t)> tableProduct(const char* id)
{
    return [id](int32_t hostKind) {
        // There is one lambda body and so one map for all ids, which is why the id is the key. A
        // table is built on the first call for its id and reused for the second host kind.
        static std::map<std::string, std::unique_ptr<ProductParameterTable>> tables;
        const TableTestLayout* layout = nullptr;
        for (const TableTestLayout& l : tableTestLayouts())
            if (std::string(l.id) == id)
                layout = &l;
        auto& table = tables[id];
        if (!table)
            table = std::make_unique<ProductParameterTable>(buildTableTestTable(*layout));
        auto model = std::make_shared<CountChecked<TableTestProduct>>(*layout, *table, hostKind);
        model->initialize();
        return Checked{model, &model->strays};
    };
}

struct Case
{
    const char* name;
    std::function<Checked(int32_t)> make;
    int selectors; // the only optional list any of them has
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"gain", makeLanded<gain::GainEditorModel, gain::makePluginDescriptor>, 0},
        {"haas", makeLanded<haas::HaasEditorModel, haas::makePluginDescriptor>, 0},
        {"stereo", makeLanded<stereo::StereoEditorModel, stereo::makePluginDescriptor>, 0},
        {"compressor", makeLanded<compressor::CompressorEditorModel, compressor::makePluginDescriptor>, 1},
        {"limiter", makeLanded<limiter::LimiterEditorModel, limiter::makePluginDescriptor>, 0},
        {"gate", makeLanded<gate::GateEditorModel, gate::makePluginDescriptor>, 1},
        {"transient shaper",
         makeLanded<transientshaper::TransientShaperEditorModel, transientshaper::makePluginDescriptor>, 1},
        {"dynamics", makeLanded<dynamics::DynamicsEditorModel, dynamics::makePluginDescriptor>, 0},
        {"wtfi", tableProduct("wtfi"), 0},
        {"wtvf", tableProduct("wtvf"), 0},
        {"wtla", tableProduct("wtla"), 0},
        {"wtdt", tableProduct("wtdt"), 0},
        {"wtbc", tableProduct("wtbc"), 0},
        {"wtpd", tableProduct("wtpd"), 1},
        {"wtvx", tableProduct("wtvx"), 0},
        {"wtps", tableProduct("wtps"), 0},
    };
    return all;
}

// The version comes from the model itself, and readBody() asks the same model, so both sides of
// the round trip use the same one.
std::string writeBody(EditorModel& model, int32_t format, int32_t mode)
{
    std::ostringstream out;
    StateStream s(format, model.getVersion(), out, mode);
    model.writeState(s);
    return out.str();
}

bool readBody(EditorModel& model, const std::string& bytes, int32_t format, int32_t mode)
{
    std::istringstream in(bytes);
    StateStream s(format, model.getVersion(), in, mode);
    s.bodyEndsInput = true;
    return readEditorModelState(model, s, 0);
}

TEST(OptionalLists, ProductsAnswerZeroForListsTheyLackAndNoCallerAsksPastACount)
{
    for (const Case& c : cases()) {
        // A new model is made per host kind, so the 16 cases give 32 runs and strays from one run
        // cannot show up in the next.
        for (const int32_t hostKind : {1, 3}) {
            const std::string what = std::string(c.name) + " host kind " + std::to_string(hostKind);
            const Checked checked = c.make(hostKind);
            EditorModel& model = *checked.model;
            EXPECT_EQ(model.getTipletListCount(), 0) << what;
            EXPECT_EQ(model.getSampleSlotCount(), 0) << what;
            EXPECT_EQ(model.getPersistentNameCount(), 0) << what;
            EXPECT_EQ(model.getObjectSlotCount(), 0) << what;
            EXPECT_EQ(model.getDataBlockCount(), 0) << what;
            EXPECT_EQ(model.getModulationSourceCount(), 0) << what;
            EXPECT_EQ(model.getSidechainSelectorCount(), c.selectors) << what;

            // The controller shares the checked model, so getters it calls are noted in the same
            // strays list. Declared after checked, it is destroyed first.
            Controller controller(checked.model, HostContext{hostKind, 1, 0});
            controller.resetToDefault();
            // The writer and the reader in both modes, a refused body and one of format 3 (no
            // globals flag) included.
            for (const int32_t mode : {1, 2}) {
                const std::string body = writeBody(model, StateStream::currentFormatVersion, mode);
                EXPECT_TRUE(readBody(model, body, StateStream::currentFormatVersion, mode)) << what;
                // Half a body has to be refused, and getter calls made before the refusal still
                // count as strays.
                EXPECT_FALSE(readBody(model, body.substr(0, body.size() / 2), StateStream::currentFormatVersion, mode))
                    << what;
                // Dropping the first four bytes turns the body just written into one without the
                // flag. The result is not checked, as only the getter calls made on the way matter
                // here.
                readBody(model, body.substr(4), 3, mode);
            }
            std::stringstream state;
            controller.saveState(state);
            controller.loadState(state, 0);
            std::stringstream preset;
            controller.savePreset(preset);
            controller.loadPreset(preset, 0);
            controller.randomizeParameters();
            // A source of the product's own selected: its target limit is looked up.
            model.getGlobals()->selectedSource.setRawValue(ModulationSourceId{ModulationOwner::self, 0},
                                                           ParameterSource::user);
            model.updateSidechainInputs();
            model.setSampleRate(48000.0);

            // One check at the end covers everything since construction. The streamed message is
            // evaluated only when the expectation fails, so front() is not called on an empty
            // list.
            EXPECT_TRUE(checked.strays->empty()) << what << ": first stray call " << checked.strays->front();
        }
    }
}

} // namespace
} // namespace corvid::test
