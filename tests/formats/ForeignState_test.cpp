// Every installed product's fresh state given to every installed product through each format's
// adapter, in-process, as a host restoring a session hands it over: another product's state is
// refused with the target's saved state and undo history as they were, except where the
// format cannot tell the two products apart (ForeignStates.h); a product's own state is
// taken and saves as the same bytes.

#include "formats/AaxTestHost.h"
#include "formats/AuHostedUnit.h"
#include "formats/ForeignStates.h"
#include "formats/Vst2TestProduct.h"
#include "formats/Vst3TestHost.h"

#include "engine/control/UndoHandler.h"
#include "engine/formats/aax/AAXParameters.h"
#include "engine/formats/aax/AaxEntry.h"
#include "engine/formats/au/AuEntry.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/formats/vst2/Vst2.h"
#include "engine/formats/vst2/Vst2Entry.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/registry/ProductTable.h"
#include "support/InstalledProductList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <ostream>
#include <typeinfo>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

int32_t idOf(const std::string& displayName)
{
    for (const ProductRow& row : kProductTable)
        if (row.displayName && std::wstring(row.displayName) == std::wstring(displayName.begin(), displayName.end()))
            return row.id;
    return 0;
}

// One instance of a product as a host holds it in one format.
class FormatSession
{
public:
    virtual ~FormatSession() = default;
    virtual const PluginInstance* instance() = 0;
    // The instance's saved state as the host stores it (the Audio Unit's: its class info's blob).
    virtual std::string saved() = 0;
    // Hands the instance what `source`, of the same format, saves; answers as the format does.
    virtual int restore(FormatSession& source) = 0;
    virtual int refusal() const = 0;
};

class Vst3Session final : public FormatSession
{
public:
    explicit Vst3Session(int32_t id)
    {
        FUnknown* unknown = Vst3::createInstance(reinterpret_cast<void*>(static_cast<intptr_t>(id)));
        if (!unknown)
            return;
        unknown->queryInterface(IComponent::iid, reinterpret_cast<void**>(&component));
        unknown->release();
        if (component && component->initialize(&host) != kResultOk) {
            component->release();
            component = nullptr;
        }
    }
    ~Vst3Session() override
    {
        if (component) {
            component->terminate();
            component->release();
        }
    }
    const PluginInstance* instance() override
    {
        const auto* vst3 = dynamic_cast<Vst3*>(component);
        return vst3 ? &vst3->getInstance() : nullptr;
    }
    std::string saved() override
    {
        MemoryStream out;
        EXPECT_EQ(component->getState(&out), kResultOk);
        return out.data;
    }
    int restore(FormatSession& source) override
    {
        MemoryStream in(source.saved());
        return component->setState(&in);
    }
    int refusal() const override { return kResultFalse; }

private:
    HostApplication host;
    IComponent* component = nullptr;
};

class Vst2Session final : public FormatSession
{
public:
    Vst2Session(int32_t id, bool programs) : effect(vst2PluginMain(id, &testHostCallback)), programs(programs) {}
    ~Vst2Session() override
    {
        if (effect)
            effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    }
    const PluginInstance* instance() override
    {
        auto* vst2 = effect ? dynamic_cast<Vst2*>(AudioEffect::fromAeffect(effect)) : nullptr;
        return vst2 ? &vst2->getInstance() : nullptr;
    }
    std::string saved() override { return chunk(false); }
    int restore(FormatSession& source) override
    {
        std::string bytes = static_cast<Vst2Session&>(source).chunk(programs);
        return static_cast<int>(effect->dispatcher(effect, vst2::effSetChunk, programs ? 1 : 0,
                                                   static_cast<intptr_t>(bytes.size()), bytes.data(), 0.0f));
    }
    int refusal() const override { return 0; }

private:
    std::string chunk(bool preset)
    {
        void* data = nullptr;
        const intptr_t size = effect->dispatcher(effect, vst2::effGetChunk, preset ? 1 : 0, 0, &data, 0.0f);
        return size > 0 && data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : "";
    }

    vst2::AEffect* effect;
    bool programs;
};

class AuSession final : public FormatSession
{
public:
    explicit AuSession(int32_t id) : unit(audioUnitFactory(id))
    {
        opened = unit.valid() && unit.open() == 0 && unit.initialize() == 0;
    }
    const PluginInstance* instance() override
    {
        au::AudioComponentPlugInInterface* plugIn = opened ? unit.plugIn() : nullptr;
        return plugIn ? &WUJAudioUnit::fromSelf(plugIn)->getInstance() : nullptr;
    }
    std::string saved() override { return dataBytes(entry(unit.classInfo().get(), "data")); }
    int restore(FormatSession& source) override
    {
        const auto classInfo = static_cast<AuSession&>(source).unit.classInfo();
        return unit.restore(classInfo.get());
    }
    int refusal() const override { return au::kAudioUnitErr_FormatNotSupported; }

private:
    HostedUnit unit;
    bool opened = false;
};

class AaxSession final : public FormatSession
{
public:
    explicit AaxSession(int32_t id) : object(aax::createProductParameters(id))
    {
        void* found = nullptr;
        if (!object || object->QueryInterface(aax::IID_IAAXEffectParameters, &found) != aax::kAcfOk)
            return;
        parameters = static_cast<aax::AAX_IACFEffectParameters*>(found);
        if (parameters->Initialize(&instanceHost) != aax::AAX_SUCCESS)
            release();
    }
    ~AaxSession() override { release(); }
    const PluginInstance* instance() override
    {
        auto* own = parameters ? dynamic_cast<AAXParameters*>(parameters) : nullptr;
        return own ? &own->getInstance() : nullptr;
    }
    std::string saved() override
    {
        std::vector<unsigned char> record;
        uint32_t size = 0;
        if (parameters->GetChunkSize(AAXParameters::chunkId, &size) != aax::AAX_SUCCESS)
            return {};
        record = aaxhost::chunkRecord(size);
        if (parameters->GetChunk(AAXParameters::chunkId, aaxhost::asChunk(record)) != aax::AAX_SUCCESS)
            return {};
        return aaxhost::EffectSession::chunkData(record);
    }
    int restore(FormatSession& source) override
    {
        const std::string data = source.saved();
        std::vector<unsigned char> record = aaxhost::chunkRecord(static_cast<uint32_t>(data.size()));
        aax::AAX_SPlugInChunk* chunk = aaxhost::asChunk(record);
        chunk->fChunkID = AAXParameters::chunkId;
        chunk->fSize = static_cast<int32_t>(data.size());
        std::memcpy(chunk->fData, data.data(), data.size());
        return parameters->SetChunk(AAXParameters::chunkId, chunk);
    }
    int refusal() const override { return aax::AAX_ERROR_MALFORMED_CHUNK; }

private:
    void release()
    {
        if (parameters) {
            parameters->Uninitialize();
            parameters->Release();
        }
        if (object)
            object->Release();
        parameters = nullptr;
        object = nullptr;
    }

    aaxhost::FakeInstanceHost instanceHost;
    aax::IACFUnknown* object = nullptr;
    aax::AAX_IACFEffectParameters* parameters = nullptr;
};

std::unique_ptr<FormatSession> open(StateFormat format, int32_t id)
{
    switch (format) {
    case StateFormat::vst3: return std::make_unique<Vst3Session>(id);
    case StateFormat::vst2: return std::make_unique<Vst2Session>(id, false);
    case StateFormat::vst2Program: return std::make_unique<Vst2Session>(id, true);
    case StateFormat::audioUnit: return std::make_unique<AuSession>(id);
    case StateFormat::aax: return std::make_unique<AaxSession>(id);
    }
    return nullptr;
}

std::shared_ptr<UndoHandler> undoOf(const PluginInstance& instance)
{
    return std::dynamic_pointer_cast<UndoHandler>(instance.editorModel->undoHandler.lock());
}

// Two edits of the first continuous host parameter, the second undone: the history then has
// an entry to undo and one to redo, and the saved state differs from a fresh one.
void editWithHistory(const PluginInstance& instance)
{
    EditorModel& model = *instance.editorModel;
    std::shared_ptr<ParameterBase> edited;
    for (int i = 0; i < model.getHostParameterCount() && !edited; ++i)
        if (const auto p = model.getHostParameter(i); p && p->hasMapper() && p->isOfType(typeid(float)))
            edited = p;
    ASSERT_TRUE(edited);
    UndoHandler& undo = *undoOf(instance);
    const float start = edited->getNormalised();
    for (const float value : {start < 0.5f ? 0.75f : 0.25f, start < 0.5f ? 1.0f : 0.0f}) {
        undo.beginGroup(L"");
        edited->setNormalised(value, ParameterSource::user);
        undo.endGroup();
    }
    undo.undo();
}

std::vector<ForeignStateCase> everyCase()
{
    return everyCaseOf({StateFormat::vst3, StateFormat::vst2, StateFormat::vst2Program, StateFormat::audioUnit, StateFormat::aax}, installedProducts());
}

class ForeignStateTable : public ::testing::TestWithParam<ForeignStateCase>
{
protected:
    void SetUp() override { currentHost = &vst2Host; }
    void TearDown() override { currentHost = nullptr; }

    TestHost vst2Host;
};

TEST_P(ForeignStateTable, AnotherProductsIsRefusedWithTheStateAndHistoryAsTheyWere)
{
    const ForeignStateCase& c = GetParam();
    const int32_t sourceId = idOf(c.state.source);
    const int32_t targetId = idOf(c.state.target);
    ASSERT_NE(sourceId, 0) << c.state.source;
    ASSERT_NE(targetId, 0) << c.state.target;
    const std::unique_ptr<FormatSession> source = open(c.format, sourceId);
    const std::unique_ptr<FormatSession> target = open(c.format, targetId);
    ASSERT_TRUE(source->instance() && target->instance());
    ASSERT_TRUE(undoOf(*target->instance()));

    editWithHistory(*target->instance());
    const UndoHandler& undo = *undoOf(*target->instance());
    const HistoryView history = historyOf(undo);
    ASSERT_TRUE(history.canUndo && history.canRedo);
    const std::string before = target->saved();
    const std::string fresh = source->saved();

    const int answer = target->restore(*source);
    const bool preset = c.format == StateFormat::vst2Program;
    if (c.state.own()) {
        EXPECT_NE(answer, target->refusal());
        if (!preset)
            EXPECT_EQ(target->saved(), fresh);
        return;
    }
    const bool named = c.format == StateFormat::audioUnit;
    if (!named
        && !refusedWithoutIdentity(c.state, source->instance()->editorModel->getVersion(),
                                   target->instance()->editorModel->getVersion(), preset)) {
        EXPECT_NE(answer, target->refusal()) << "the format cannot tell these products apart";
        return;
    }
    EXPECT_EQ(answer, target->refusal());
    EXPECT_EQ(target->saved(), before);
    EXPECT_EQ(historyOf(undo), history);
}

INSTANTIATE_TEST_SUITE_P(Installed, ForeignStateTable, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<ForeignStateCase>& info) {
                             return std::string(formatName(info.param.format)) + "_" + pairName(info.param.state);
                         });

} // namespace
} // namespace corvid::test
