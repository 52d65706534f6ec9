// The reference controls on the parametric equaliser's own instance, as its reference tool
// attaches them: its reference settings, side-chain stream, reference block and the undo
// history its editor keeps. The editor records the mode and name edits itself, so one undo
// of "Edit reference" must bring back spectrum, mode and name together, also after the tool
// is gone.
#include "engine/control/UndoHandler.h"
#include "engine/core/model/PersistentName.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginInstance.h"
#include "engine/reference/editor/ReferenceSpectrumHandler.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/editor/ParameterListEditor.h"
#include "engine/ui/modules/TipletDropDown.h"
#include "products/equalizer/EqualizerEditorModel.h"
#include "products/equalizer/EqualizerProduct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace corvid {
namespace {

ReferenceSpectrum seeded(float seed)
{
    ReferenceSpectrum r{};
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = seed + float(i % 89) * 0.002f;
    return r;
}

class EqualizerReference : public ::testing::Test
{
protected:
    EqualizerReference()
    {
        // As the product's registration does until its own editor lands: the editor keeps
        // the instance's undo history and records its parameter and name edits.
        if (!instance.editor)
            ensureParameterListEditor(instance, 1);
        undo = instance.editor ? instance.editor->getUndoHandler() : nullptr;
        if (undo)
            undo->setContext(&instance);
    }
    std::shared_ptr<ReferenceEditorModel> reference() { return model->share(&model->reference); }
    void attach(ReferenceSpectrumHandler& tool) { tool.attach(nullptr, reference(), model->sidechainStream, undo); }
    ReferenceSpectrum& block() { return model->referenceBlock->data; }
    int32_t mode() { return model->reference.mode.value; }
    std::wstring name() { return model->reference.referenceName->getName(); }

    PluginInstance instance = equalizer::createPluginInstance(HostContext{1, 1, 0});
    std::shared_ptr<equalizer::EqualizerEditorModel> model =
        std::dynamic_pointer_cast<equalizer::EqualizerEditorModel>(instance.editorModel);
    std::shared_ptr<UndoHandler> undo;
};

TEST_F(EqualizerReference, EditReferenceIsOneStepThroughTheInstanceAfterTheToolIsGone)
{
    ASSERT_TRUE(model && model->referenceBlock && undo);
    block() = seeded(1.0f);
    ASSERT_EQ(mode(), ReferenceConstants::sidechain); // a new instance listens to the side chain
    {
        ReferenceSpectrumHandler tool;
        attach(tool);
        tool.setReference(seeded(5.0f), L"Drums");
    }
    EXPECT_EQ(block(), seeded(5.0f));
    EXPECT_EQ(mode(), ReferenceConstants::stored);
    EXPECT_EQ(name(), L"Drums");
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(block(), seeded(1.0f));
    EXPECT_EQ(mode(), ReferenceConstants::sidechain);
    EXPECT_EQ(name(), L"");
    EXPECT_FALSE(undo->canUndo()); // one step
    undo->redo();
    EXPECT_EQ(block(), seeded(5.0f));
    EXPECT_EQ(mode(), ReferenceConstants::stored);
    EXPECT_EQ(name(), L"Drums");
}

TEST_F(EqualizerReference, ARecordingFromTheInstancesSidechainStreamUndoesToTheEarlierReference)
{
    ASSERT_TRUE(model && model->referenceBlock && model->sidechainStream && undo);
    block() = seeded(2.0f);
    model->reference.referenceName->setName(L"Before", ParameterSource::host);
    undo->clear();
    ReferenceSpectrumHandler tool;
    attach(tool);
    tool.toggleRecording();
    // A full-scale sine centred on bin 64 on the left, silence on the right, one frame and a pair.
    std::vector<StereoFrame> pairs(8193);
    for (size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {float(std::sin(2.0 * std::numbers::pi * 64.0 * double(i) / 8192.0)), 0.0f};
    ASSERT_EQ(model->sidechainStream->write(pairs.data(), int(pairs.size())), int(pairs.size()));
    tool.updateRecording();
    tool.toggleRecording();
    EXPECT_NEAR(block()[64], 1.0f, 0.02f);
    EXPECT_EQ(block()[4097 + 64], 0.0f);
    EXPECT_EQ(name(), L"Recorded profile");
    EXPECT_EQ(mode(), ReferenceConstants::stored);
    tool.detach();
    undo->undo();
    EXPECT_EQ(block(), seeded(2.0f));
    EXPECT_EQ(name(), L"Before");
    EXPECT_EQ(mode(), ReferenceConstants::sidechain);
    EXPECT_FALSE(undo->canUndo());
}

// The window brackets every input with an undo group, and the editor turns the parameter
// edits of each group into a step: browsing the source list is many inputs.
TEST_F(EqualizerReference, BrowsingTheSourceListRecordsNothingAndAChoiceOneStep)
{
    ASSERT_TRUE(model && undo);
    auto input = [&](auto&& f) {
        undo->beginGroup(L"");
        f();
        undo->endGroup();
    };
    auto fixed = [](ReferenceSpectrumHandler::SourceEntry e) {
        PopupMenuItem item;
        item.setId(ReferenceSpectrumHandler::entryId(e));
        return item;
    };
    using E = ReferenceSpectrumHandler::SourceEntry;
    ReferenceSpectrumHandler tool;
    attach(tool);
    undo->clear();
    for (int round = 0; round < 2; ++round) {
        input([&] { tool.onSourceMenuOpening(); });
        input([&] { tool.onSourceHighlighted(fixed(E::Off)); });
        EXPECT_EQ(mode(), ReferenceConstants::off); // the preview is live
        input([&] { tool.onSourceHighlighted(fixed(E::Current)); });
        input([&] { tool.onSourceHighlighted(fixed(E::Import)); });
        input([&] { tool.onSourceMenuClosed(); });
        EXPECT_EQ(mode(), ReferenceConstants::sidechain);
        EXPECT_FALSE(undo->canUndo()) << round;
    }
    input([&] { tool.onSourceMenuOpening(); });
    input([&] { tool.onSourceHighlighted(fixed(E::Sidechain)); });
    input([&] { tool.onSourceHighlighted(fixed(E::Off)); });
    input([&] {
        bool allow = true;
        tool.onSourceAboutToChange(fixed(E::Off), TipletDropDown::ByUser, allow);
        ASSERT_TRUE(allow);
        tool.onSourceChanged(fixed(E::Off), TipletDropDown::ByUser);
    });
    EXPECT_EQ(mode(), ReferenceConstants::off);
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_EQ(mode(), ReferenceConstants::sidechain);
    EXPECT_FALSE(undo->canUndo()); // one step
}

} // namespace
} // namespace corvid
