#pragma once

// The small modular host's processing side behind a stand-in editor side, for tests until the
// product's own editor model exists: no parameters of its own (changes are queued by
// position, as the synchroniser carries them), the four lanes' module lists.

#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/TipletList.h"
#include "engine/registry/PluginInstance.h"
#include "engine/registry/ProductTable.h"
#include "products/quenta/QuentaDsp.h"
#include "products/quenta/QuentaProduct.h"

#include <array>
#include <memory>

namespace corvid::test {

class QuentaStandInEditorModel : public EditorModel
{
public:
    explicit QuentaStandInEditorModel(HostContext context)
        : EditorModel(&defaultsModel, &globalsModel, describeProduct(quenta::kProductId), context)
    {
        for (auto& list : lists) {
            list = std::make_shared<MasterTipletList>();
            list->setHostContextValue(context.processorCount);
        }
    }

    std::shared_ptr<ParameterBase> getHostParameter(int) override { return {}; }
    int getHostParameterCount() override { return 0; }
    std::shared_ptr<ParameterBase> getAnyParameter(int) override { return {}; }
    int getAnyParameterCount() override { return quenta::QuentaIndex::count; }
    ParameterBase* anyParameterAt(int) override { return nullptr; }
    std::shared_ptr<ParameterBase> getGlobalParameter(int) override { return {}; }
    int getGlobalParameterCount() override { return 0; }
    std::shared_ptr<MasterTipletList> getTipletList(int i) override
    {
        return i >= 0 && i < quenta::kLaneCount ? lists[static_cast<size_t>(i)] : nullptr;
    }
    int getTipletListCount() override { return quenta::kLaneCount; }
    void readState(StateStream&, int) override {}
    void writeState(StateStream&) override {}
    int32_t getPluginId() override { return quenta::kProductId; }
    int32_t getVersion() override { return describeProduct(quenta::kProductId).stateVersion; }

    GlobalsEditorModel globalsModel;
    DefaultsEditorModel defaultsModel;
    std::array<std::shared_ptr<MasterTipletList>, quenta::kLaneCount> lists;
};

// The processing model, a processor per processor asked for, and the stand-in editor side.
inline PluginInstance createQuentaStandIn(HostContext context)
{
    PluginInstance result;
    auto model = std::make_shared<quenta::QuentaDspModel>(context);
    result.dspModel = model;
    result.editorModel = std::make_shared<QuentaStandInEditorModel>(context);
    for (int i = 0; i < std::max(1, context.processorCount); ++i)
        result.dsps.push_back(std::make_shared<quenta::QuentaDsp>(*model, context.hostingInstance, i));
    return result;
}

} // namespace corvid::test
