#pragma once

// A small editor model with one reference component and its spectrum block (behind an
// unrelated block, so the block's index is not 0), an instance and undo history around it,
// a recorder of "Mode" edits as the editor records parameter edits, and a UI on a manual
// clock with the handler attached to a view in it.

#include "ui/toolkit/ToolkitTestSupport.h"
#include "tests/support/TestProductModelBase.h"

#include "engine/control/Operation.h"
#include "engine/control/UndoHandler.h"
#include "engine/core/model/PersistentName.h"
#include "engine/core/model/ReferenceEditorModel.h"
#include "engine/reference/editor/ReferenceSpectrumHandler.h"
#include "engine/registry/PluginInstance.h"
#include "engine/registry/ProductTable.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid::test {

using ReferenceBlock = DataBlock<float, 16388>;

class ReferenceTestModel : public TestProductModelBase
{
public:
    static PluginDescriptor makeDescriptor()
    {
        PluginDescriptor d;
        d.id = productId("wtrf");
        d.stateVersion = 1000;
        d.product.id = L"wtrf";
        return d;
    }

    ReferenceTestModel() : TestProductModelBase(makeDescriptor(), 1)
    {
        own = {&reference.mode, &reference.stereo};
        complete = {&defaultsModel.enabled, &reference.mode, &reference.stereo};
        host = {&defaultsModel.enabled, &reference.mode};
        reference.referenceBlock = block;
        finishSetup();
    }

    int getChildCount() override { return 3; }
    std::shared_ptr<EditorModelComponent> getChild(int i) override
    {
        if (i == 2)
            return share<EditorModelComponent>(&reference);
        return TestProductModelBase::getChild(i);
    }
    std::shared_ptr<DataBlockBase> getDataBlock(int i) override
    {
        return i == 0 ? std::shared_ptr<DataBlockBase>(other) : i == 1 ? std::shared_ptr<DataBlockBase>(block) : nullptr;
    }
    int getDataBlockCount() override { return 2; }

    ReferenceEditorModel reference;
    std::shared_ptr<ReferenceBlock> other = std::make_shared<ReferenceBlock>();
    std::shared_ptr<ReferenceBlock> block = std::make_shared<ReferenceBlock>();
};

// A record whose entries all differ from other records made with another seed.
inline ReferenceSpectrum patternSpectrum(float seed)
{
    ReferenceSpectrum r{};
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = seed + float(i % 97) * 0.001f;
    return r;
}

class ReferenceFixture : public UIFixture<>
{
protected:
    ReferenceFixture() : UIFixture(600, 80)
    {
        product->initialize();
        instance.editorModel = product;
        undo->setContext(&instance);
        product->undoHandler = undo;
        // As the editor does: edits of "Mode" are gathered, first old and last new value, and
        // become one step when the outermost undo group ends, unless the value came back.
        model()->mode.onValueChanged.connect(
            token,
            [this](ParameterBase& p, ParameterRawData from, ParameterRawData to) {
                if (undo->isUndoingOrRedoing() || !p.undoable)
                    return;
                if (!modeTouched)
                    modeFrom = from;
                modeTouched = true;
                modeTo = to;
            },
            ParameterSource::user);
        undo->groupEndingEvent().connect(token, [this] {
            if (!modeTouched)
                return;
            modeTouched = false;
            if (modeFrom == modeTo)
                return;
            undo->addOperation(makeLambdaOperation(L"Mode", [from = modeFrom, to = modeTo](PluginInstance& i, bool redo) {
                auto* m = static_cast<ReferenceTestModel*>(i.editorModel.get());
                m->reference.mode.setRawValue(int32_t(redo ? to : from), ParameterSource::undoRedo);
            }));
            ++modeEdits;
        });
        view->setFixedSize(600, 80);
        ui->root()->addChild(view);
        frame();
    }
    ~ReferenceFixture() override { handler.detach(); }

    std::shared_ptr<ReferenceEditorModel> model() { return product->share(&product->reference); }
    ReferenceBlock& block() { return *product->block; }
    void attach() { handler.attach(view, model(), stream, undo); }
    void setMode(int32_t mode) { model()->mode.setRawValue(mode, ParameterSource::host); }
    // One input of the window, which the editor brackets with an undo group.
    template <typename F>
    void input(F&& f)
    {
        undo->beginGroup(L"");
        f();
        undo->endGroup();
    }
    // The undo history's step names, oldest first, by undoing everything and redoing it.
    int undoSteps()
    {
        int n = 0;
        while (undo->canUndo()) {
            undo->undo();
            ++n;
        }
        for (int i = 0; i < n; ++i)
            undo->redo();
        return n;
    }

    BundleResources resources;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::shared_ptr<ReferenceTestModel> product = std::make_shared<ReferenceTestModel>();
    PluginInstance instance;
    std::shared_ptr<UndoHandler> undo = std::make_shared<UndoHandler>();
    std::shared_ptr<ReferenceSpectrumHandler::SidechainStream> stream =
        std::make_shared<ReferenceSpectrumHandler::SidechainStream>();
    std::shared_ptr<UIComponent> view = std::make_shared<UIComponent>();
    ReferenceSpectrumHandler handler;
    int modeEdits = 0;
    bool modeTouched = false;
    ParameterRawData modeFrom = 0;
    ParameterRawData modeTo = 0;
};

} // namespace corvid::test
