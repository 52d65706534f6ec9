/*
 * Lays a modulation selector over one rectangle of a proxy. The constructor sets the geometry,
 * attaches to the proxy's tracker, then binds the model and target; later updates repeat only the
 * geometry step.
 */
#include "engine/hosting/TipletModulationTargetMirror.h"

#include "engine/core/model/EditorModel.h"

namespace corvid {

std::unique_ptr<TipletModulationMirror> TipletModulationTargetMirror::make(UITipletProxy& proxy,
                                                                           const std::shared_ptr<EditorModel>& model,
                                                                           const TipletModulationArea& area)
{
    // Callers must expect an empty pointer here: without a model there is nothing to bind the
    // selector to.
    if (!model)
        return nullptr;
    return std::make_unique<TipletModulationTargetMirror>(proxy, model, area);
}

TipletModulationTargetMirror::TipletModulationTargetMirror(UITipletProxy& proxy,
                                                           const std::shared_ptr<EditorModel>& model,
                                                           const TipletModulationArea& area)
{
    // Placed before attaching, so the selector already has its rectangle when it joins the
    // tracker.
    place(area);
    handler.attach(proxy.tracker());
    handler.setTarget(model, area.target, {});
}

TipletModulationTargetMirror::~TipletModulationTargetMirror()
{
    // Closes its popup and leaves the host's modulation area.
    handler.detach();
}

// Takes edges, not a size: a control at left 10 and 40 wide passes 10 and 50.
void TipletModulationTargetMirror::place(const TipletModulationArea& area)
{
    // The proxy shows the module at its own scale, so module window units are proxy units.
    handler.setHoverRect(area.rect.left, area.rect.top, area.rect.right, area.rect.bottom);
    handler.setHoverRectEnabled(true);
    handler.setAnchor(area.anchor.x, area.anchor.y);
    handler.setOffset(area.offset.x, area.offset.y);
    handler.setVertical(area.vertical);
}

// Ignores area.target: the target stays the one given at construction, so another target needs a
// new mirror.
void TipletModulationTargetMirror::update(const TipletModulationArea& area) { place(area); }

} // namespace corvid
