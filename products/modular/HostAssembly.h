#pragma once

#include "products/modular/HostDspModel.h"
#include "products/modular/SourceEditorModels.h"

#include <memory>
#include <span>

namespace corvid::modular {

// Joins a modular host's two models as its instance factory builds them: one plot for each
// selectable source (LFO 1, LFO 2, envelope 1, envelope 2, pitch) held on both sides, lane
// k's editor list mirrored to lane k's processing list and each source's input selector bound
// to its selection. The mirrors and selections share the processing model's ownership, so it
// outlives the editor-side lists and selectors that feed it.
void joinHostModels(const HostSourceModels& editor, std::span<LaneEditorModel> editorLanes,
                    const std::shared_ptr<HostDspModel>& dsp, std::span<LaneDspModel> dspLanes);

} // namespace corvid::modular
