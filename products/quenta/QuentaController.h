#pragma once

#include "engine/control/Controller.h"
#include "engine/core/model/SidechainSelector.h"
#include "engine/registry/HostContext.h"
#include "products/modular/HostControls.h"
#include "products/quenta/QuentaEditorModel.h"

#include <memory>
#include <string>
#include <vector>

namespace corvid {
class TipletInstance;
namespace hostproxy {
class HostProxyEditorModel;
}
} // namespace corvid

namespace corvid::quenta {

// The small modular host's controller: names of its sources and MIDI parameters, its fixed
// MIDI bindings, the inputs ("External", "Main") it offers its sources and hosted modules,
// the older layouts of its saved state and, behind the host proxy, its macros coupled with
// the proxy's. Main thread only.
class QuentaController : public Controller
{
public:
    QuentaController(std::shared_ptr<QuentaEditorModel> quentaModel, HostContext context);
    ~QuentaController() override;

    std::vector<std::wstring> getDefaultPresetLocation() override;
    std::wstring getParameterDisplayName(const ParameterBase& parameter) override;
    int32_t getPresetBrowserMode() override;
    void readStateBody(StateStream& s, int context) override;
    std::wstring getSettingsName() override;

    void refreshMidiSourceNames();

    // "External" (the key input, bus 0) and "Main" (a copy of the input, bus 1).
    const std::shared_ptr<const InputConfig>& getInputSources() const { return inputSources; }
    const std::shared_ptr<QuentaEditorModel>& getQuentaEditorModel() const { return model; }
    // The proxy's model this instance's macros follow; null unless it runs behind the proxy.
    const std::shared_ptr<hostproxy::HostProxyEditorModel>& getHostMacros() const { return hostMacros; }

protected:
    bool readsReferenceFirst(const StateStream& s) const override;
    void readAfterMetaData(StateStream& s) override;
    void afterStateBody(const StateStream& s) override;

private:
    std::shared_ptr<const InputConfig> inputSources;
    std::shared_ptr<QuentaEditorModel> model;
    std::shared_ptr<hostproxy::HostProxyEditorModel> hostMacros;

    // What a body of an older layout holds besides the model's state, until it is taken:
    // macro names up to version 1036, the edited mark from 1001.
    modular::OlderControllerFields older{1036, 1001};

    // Every connection of this class tracks it; it ends first.
    std::shared_ptr<LifeToken> lifeToken;
};

} // namespace corvid::quenta
