#pragma once

// Small products for driving the format adapters in-process: the processing test product
// with a saved state, a controller and an undo history, registered under their own
// identifiers, and a record of what the last created instance is made of.

#include "core/ProcessingTestProduct.h"
#include "engine/control/Controller.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/EditorModelState.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/registry/ProductTable.h"

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvid::test {

inline constexpr int32_t kPlainId = productId("Vt2a");
inline constexpr int32_t kSidechainMidiId = productId("Vt2b");
inline constexpr int32_t kFailingId = productId("Vt2c");
inline constexpr int32_t kUnknownId = productId("Vt2z");

class FormatTestDsp : public RecordingDsp
{
public:
    using RecordingDsp::RecordingDsp;
    void process(ProcessContext& ctx) override
    {
        if (throwInProcess)
            throw std::runtime_error("processor failure");
        if (latencyInProcess >= 0)
            setLatency(latencyInProcess);
        RecordingDsp::process(ctx);
    }
    void processSilence(ProcessContext& ctx) override
    {
        if (latencyInProcess >= 0)
            setLatency(latencyInProcess);
        RecordingDsp::processSilence(ctx);
    }
    bool throwInProcess = false;
    int latencyInProcess = -1;
};

// Long names and texts, to see that the adapter cuts them to the host's buffers.
class LongFormatter : public ParameterFormatter<float>
{
public:
    std::wstring format(float value) const override
    {
        return L"Level " + std::to_wstring(static_cast<int>(value * 100.0f)) + L" percent of a rather long scale";
    }
    float parse(const std::wstring& text) const override { return text.empty() ? 0.0f : 0.5f; }
};

class FormatTestModel : public ProcessingEditorModel
{
public:
    using ProcessingEditorModel::ProcessingEditorModel;
    int32_t getVersion() override { return getDescriptor().stateVersion; }
    void readState(StateStream& s, int context) override { readEditorModelState(*this, s, context); }
    void writeState(StateStream& s) override { writeEditorModelState(*this, s); }

    // The instance's history: the one its editor made (the adapters give every instance an
    // editor) and linked into this model.
    struct LinkedUndo
    {
        FormatTestModel* model;
        UndoHandler* operator->() const
        {
            return std::dynamic_pointer_cast<UndoHandler>(model->undoHandler.lock()).get();
        }
        UndoHandler& operator*() const { return *operator->(); }
    } ownedUndo{this};
};

// A valid state blob cut short at points from inside its header to before its last byte:
// the controller refuses each, before it changes anything, after it reset the values and
// while it reads them back.
inline std::vector<std::pair<std::string, std::string>> cutShort(const std::string& valid)
{
    std::vector<std::pair<std::string, std::string>> cuts;
    for (const std::size_t at : {std::size_t{6}, std::size_t{12}, std::size_t{18}, valid.size() / 2, valid.size() - 1})
        if (at < valid.size())
            cuts.emplace_back("cut at " + std::to_string(at) + " of " + std::to_string(valid.size()),
                              valid.substr(0, at));
    return cuts;
}

// What the user sees of an undo history.
struct HistoryView
{
    int32_t counter = 0;
    bool canUndo = false;
    bool canRedo = false;
    bool operator==(const HistoryView&) const = default;
};

inline HistoryView historyOf(const UndoHandler& undo)
{
    return {undo.getChangeCounter(), undo.canUndo(), undo.canRedo()};
}

// Two edits of the gain as the user makes them, the second undone: the history then has
// an entry to undo and one to redo, and the preset is marked edited.
inline void editTwiceUndoOnce(FormatTestModel& model, float first, float second)
{
    UndoHandler& undo = *model.ownedUndo;
    for (const float value : {first, second}) {
        undo.beginGroup(L"");
        model.gain.setNormalised(value, ParameterSource::user);
        undo.endGroup();
    }
    undo.undo();
}

// Clears the edited mark without an undo entry, as a host's save of the program does.
inline void clearEditedMark(Controller& controller)
{
    std::ostringstream ignored;
    controller.saveHostPreset(ignored);
}

// What the last created instance is made of, for the tests to look into.
struct LastInstance
{
    std::shared_ptr<FormatTestModel> model;
    std::shared_ptr<FormatTestDsp> dsp;
    std::shared_ptr<Controller> controller;
    HostContext context;
};
inline LastInstance lastInstance;

inline PluginDescriptor describeTest(int32_t id)
{
    PluginDescriptor d = processingTestDescriptor(id == kSidechainMidiId ? 2 : 0);
    d.id = id;
    d.version = 0x10009;
    d.stateVersion = 1001; // as the products' own: blobs of a format word from 1001 on are older ones
    d.hasMidiInput = id == kSidechainMidiId;
    d.displayName = id == kSidechainMidiId ? L"Test Sidechain" : L"Test Gain \u00e9";
    d.name = d.displayName;
    return d;
}

// An instance of a format test model, built as a product's create function builds one.
template <typename Model>
PluginInstance buildTestInstance(const PluginDescriptor& descriptor, HostContext context,
                                 std::shared_ptr<Model>& model, std::shared_ptr<FormatTestDsp>& dsp)
{
    model = std::make_shared<Model>(descriptor);
    model->initialize();
    model->gain.formatter = std::make_shared<LongFormatter>();
    model->gain.name = L"Gain with a name longer than the host buffer";
    // Every stored parameter is stored in every state version, so states round-trip.
    for (ParameterBase* p : model->complete)
        p->versionRanges = {{0, 1000000, p->saveScope}};
    auto dspModel = std::make_shared<ProcessingDspModel>();
    dsp = std::make_shared<FormatTestDsp>(dspModel.get());
    PluginInstance instance;
    instance.editorModel = model;
    instance.dspModel = dspModel;
    instance.dsps.push_back(dsp);
    instance.controller = std::make_shared<Controller>(model, context);
    instance.controller->resetToDefault();
    return instance;
}

inline PluginInstance createTest(int32_t id, HostContext context)
{
    if (id == kFailingId)
        throw std::runtime_error("cannot build");
    std::shared_ptr<FormatTestModel> model;
    std::shared_ptr<FormatTestDsp> dsp;
    PluginInstance instance = buildTestInstance(describeTest(id), context, model, dsp);
    lastInstance = {model, dsp, instance.controller, context};
    return instance;
}

template <int32_t Id>
PluginDescriptor describeId(HostContext)
{
    return describeTest(Id);
}
template <int32_t Id>
PluginInstance createId(HostContext context)
{
    return createTest(Id, context);
}

inline const bool registered = ModuleRegistry::add(kPlainId, &describeId<kPlainId>, &createId<kPlainId>)
                               && ModuleRegistry::add(kSidechainMidiId, &describeId<kSidechainMidiId>,
                                                      &createId<kSidechainMidiId>)
                               && ModuleRegistry::add(kFailingId, &describeId<kFailingId>, &createId<kFailingId>);

} // namespace corvid::test
