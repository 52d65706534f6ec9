#pragma once

#include "engine/core/model/DspModel.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/core/model/SidechainSelection.h"

#include <cstdint>
#include <memory>

namespace corvid {

// The processing model of a product with one key input: the selection that its editor's
// "Sidechain" selector drives (-1 until a key input is chosen: detect on the main input).
class KeyInputDspModel : public DspModel
{
public:
    // Throws std::out_of_range for any index but 0.
    SidechainSelection& getSidechainSelection(int i) override;
    int getSidechainSelectionCount() override { return 1; }

    // Takes the key input chosen since the last sub-block; true when it changed.
    bool updateSidechainSelection() noexcept { return sidechain.update(); }

    SidechainSelection sidechain;
};

// Binds the editor model's "Sidechain" selector to the processing model's selection (sharing
// the model's ownership) and offers the host's key input behind "Off".
void connectKeyInput(const std::shared_ptr<KeyInputDspModel>& dspModel, ProductEditorModel& editorModel,
                     int32_t hostKind);

} // namespace corvid
