#pragma once

#include "products/ConfigurationController.h"
#include "products/vandrel/VandrelModels.h"

#include <memory>
#include <string>

namespace corvid {
class TipletInstance;
}

namespace corvid::vandrel {

// The inner small modular host read from `dump` (the form of "VnDl/dump"), with this instance
// id and processor count. A missing, short or damaged configuration, or one holding a module
// this build cannot create, is logged (once per process) and what could be built is returned:
// null without a configuration, else the host with what it took (empty lanes pass the input).
std::shared_ptr<TipletInstance> makeInnerHost(const std::string& dump, uint16_t instanceId, int32_t processors);

// The flagship's controller: builds the inner small modular host from the bundled
// configuration "VnDl/dump" into the editor model's inner chain, keeps snapshots A and B
// ("Configuration" selects one; the other is held as a captured blob and travels with the
// host state) and loads its default as a reset of the preset parameters. Main thread only.
//
// A snapshot: int32 6, int32 state version, int32 2, the model's preset body, the current
// preset reference, one byte for the edited mark.
class VandrelController : public ConfigurationController
{
public:
    VandrelController(std::shared_ptr<VandrelEditorModel> model, HostContext context);
    ~VandrelController() override;

    // "Load default": the preset parameters back to their defaults, the edited mark cleared;
    // "Configuration" and the other snapshot stay.
    void loadDefaultPreset() override;

    // The active settings as a snapshot blob; the edited mark and the history are untouched.
    std::string getConfiguration() { return captureConfiguration(); }

    const std::shared_ptr<VandrelEditorModel>& getVandrelModel() const { return vandrelModel; }

private:
    void loadInnerHost();

    std::shared_ptr<VandrelEditorModel> vandrelModel;
};

} // namespace corvid::vandrel
