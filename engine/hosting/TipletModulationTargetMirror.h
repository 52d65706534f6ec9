#pragma once

#include "engine/ui/modulation/ModulationSelectorHandler.h"
#include "engine/ui/modules/UITipletProxy.h"

#include <memory>

namespace corvid {

class EditorModel;

// The host's side of one hosted control that takes modulation: a modulation selector bound
// to the host's model and to the control's target under the module's instance id, attached to
// the proxy and hovering over the control's rectangle only. Through it the host highlights
// the control, takes modulation drags onto it and lists it in its modulation area; it
// unregisters when it goes. Main thread only.
class TipletModulationTargetMirror final : public TipletModulationMirror
{
public:
    // The mirror maker the proxies use; nothing for a proxy without a host model.
    static std::unique_ptr<TipletModulationMirror> make(UITipletProxy& proxy, const std::shared_ptr<EditorModel>& model,
                                                        const TipletModulationArea& area);

    TipletModulationTargetMirror(UITipletProxy& proxy, const std::shared_ptr<EditorModel>& model,
                                 const TipletModulationArea& area);
    ~TipletModulationTargetMirror() override;

    void update(const TipletModulationArea& area) override;
    const ModulationSelectorHandler& selector() const { return handler; }

private:
    void place(const TipletModulationArea& area);

    ModulationSelectorHandler handler;
};

} // namespace corvid
