#pragma once

#include "products/EqualizerControllerBase.h"
#include "products/graphiceq/GraphicEqModels.h"

#include <memory>

namespace corvid::graphiceq {

// The graphic equaliser's controller: the equalisers' shared one on its editor model.
class GraphicEqController : public EqualizerControllerBase
{
public:
    GraphicEqController(std::shared_ptr<EditorModel> model, HostContext context);
    ~GraphicEqController() override;

    std::shared_ptr<GraphicEqEditorModel> graphicEqModel;
};

} // namespace corvid::graphiceq
