/*
 * Hands out the one sidechain selection and ties the editor's selector to it.
 */
#include "products/KeyInputModel.h"

#include "engine/control/KeyInput.h"

#include <stdexcept>

namespace corvid {

SidechainSelection& KeyInputDspModel::getSidechainSelection(int i)
{
    if (i != 0)
        throw std::out_of_range("");
    return sidechain;
}

void connectKeyInput(const std::shared_ptr<KeyInputDspModel>& dspModel, ProductEditorModel& editorModel,
                     int32_t hostKind)
{
    SidechainSelector& selector = *editorModel.sidechainSelector;
    // This pointer addresses the member but holds a share of the whole model, which therefore
    // lives as long as the selector keeps it.
    selector.bindDsp(std::shared_ptr<SidechainSelection>(dspModel, &dspModel->sidechain));
    offerKeyInput(selector, hostKind);
}

} // namespace corvid
