#pragma once

// What the model tests' products share: a few own parameters beside the defaults and globals
// sub-models, listed for the host and in the complete list, and the stored state the products
// write. A product sets up its parameters, fills `own`, `complete` and `host`, gives every
// entry its version ranges, then calls finishSetup().

#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/EditorModelState.h"
#include "engine/core/model/GlobalsEditorModel.h"
#include "engine/core/model/ModulationSourceInfo.h"

#include <memory>
#include <vector>

namespace corvid::test {

class TestProductModelBase : public EditorModel
{
public:
    TestProductModelBase(const PluginDescriptor& descriptor, int32_t hostKind)
        : EditorModel(&defaultsModel, &globalsModel, descriptor, HostContext{hostKind, 1, 0})
    {
    }

    std::shared_ptr<ParameterBase> getParameter(int i) override { return entry(own, i); }
    int getParameterCount() override { return static_cast<int>(own.size()); }
    int getChildCount() override { return 2; }
    std::shared_ptr<EditorModelComponent> getChild(int i) override
    {
        if (i == 0)
            return share<EditorModelComponent>(&globalsModel);
        if (i == 1)
            return share<EditorModelComponent>(&defaultsModel);
        return {};
    }

    std::shared_ptr<ParameterBase> getHostParameter(int i) override { return entry(host, i); }
    int getHostParameterCount() override { return static_cast<int>(host.size()); }
    std::shared_ptr<ParameterBase> getAnyParameter(int i) override { return entry(complete, i); }
    int getAnyParameterCount() override { return static_cast<int>(complete.size()); }
    ParameterBase* anyParameterAt(int i) override
    {
        return i >= 0 && i < static_cast<int>(complete.size()) ? complete[static_cast<size_t>(i)] : nullptr;
    }
    std::shared_ptr<ParameterBase> getGlobalParameter(int i) override { return share(globalsModel.globalParameter(i)); }
    int getGlobalParameterCount() override { return GlobalsEditorModel::globalParameterCount; }
    std::shared_ptr<ModulationSourceInfo> getModulationSource(int i) override
    {
        return i >= 0 && i < static_cast<int>(sources.size()) ? sources[static_cast<size_t>(i)] : nullptr;
    }
    int getModulationSourceCount() override { return static_cast<int>(sources.size()); }
    void readState(StateStream& s, int context) override { readEditorModelState(*this, s, context); }
    void writeState(StateStream& s) override { writeEditorModelState(*this, s); }
    int32_t getPluginId() override { return getDescriptor().id; }
    int32_t getVersion() override { return getDescriptor().stateVersion; }

    std::shared_ptr<ParameterBase> entry(const std::vector<ParameterBase*>& list, int i)
    {
        return i >= 0 && i < static_cast<int>(list.size()) ? share(list[static_cast<size_t>(i)]) : nullptr;
    }

    GlobalsEditorModel globalsModel;
    DefaultsEditorModel defaultsModel;
    std::vector<ParameterBase*> own;
    std::vector<ParameterBase*> complete;
    std::vector<ParameterBase*> host;
    std::vector<std::shared_ptr<ModulationSourceInfo>> sources;

protected:
    // Numbers the complete list (its positions are the modulation targets too) and the host's
    // list, lets the globals report their changes, and attaches the tree.
    void finishSetup()
    {
        for (size_t i = 0; i < complete.size(); ++i) {
            complete[i]->index = static_cast<int32_t>(i);
            complete[i]->targetId = {ModulationOwner::self, static_cast<uint16_t>(i)};
        }
        for (size_t i = 0; i < host.size(); ++i)
            host[i]->hostIndex = static_cast<int32_t>(i);
        for (int g = 0; g < GlobalsEditorModel::globalParameterCount; ++g) {
            ParameterBase* p = globalsModel.globalParameter(g);
            p->globalIndex = g;
            p->onValueChanged.connect([this, g] { onGlobalParameterChanged(g); });
        }
        attach(this, nullptr);
    }
};

} // namespace corvid::test
