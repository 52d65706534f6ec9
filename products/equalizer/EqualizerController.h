#pragma once

#include "products/EqualizerControllerBase.h"
#include "products/equalizer/EqualizerEditorModel.h"

#include <memory>

namespace corvid::equalizer {

// The parametric equaliser's controller: the equalisers' shared one on its editor model. Its
// reset leaves the preset's edited mark as it was.
class EqualizerController : public EqualizerControllerBase
{
public:
    EqualizerController(std::shared_ptr<EditorModel> model, HostContext context);
    ~EqualizerController() override;

    std::shared_ptr<EqualizerEditorModel> editorModel;
};

} // namespace corvid::equalizer
