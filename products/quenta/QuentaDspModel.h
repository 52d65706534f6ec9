#pragma once

#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "products/modular/HostDspModel.h"
#include "products/quenta/QuentaConstants.h"

#include <array>
#include <cstdint>

namespace corvid::quenta {

// The product's complete list (517 positions, 310 empty), its host list (88) and save order:
// the one table both models of an instance are bound from.
const ProductParameterTable& quentaParameterTable();

// The processing-side model of the small modular host: a modular host's model over the four
// lanes, with the three routing switches, every state at the positions of
// quentaParameterTable(). Every change applies at once.
class QuentaDspModel : public modular::HostDspModel
{
public:
    explicit QuentaDspModel(HostContext context);
    ~QuentaDspModel() override;

    void resetSourceValues(int processor) noexcept { resetSourceRings(processor); }

    bool switchOn(int k) const noexcept { return fromRawData<int32_t>(switches[static_cast<size_t>(k)].raw) != 0; }

    std::array<DspParameterState, kSwitchCount> switches;
    std::array<LaneDspModel, kLaneCount> lanes;
};

} // namespace corvid::quenta
