#pragma once

#include "engine/core/DataBlock.h"
#include "engine/core/model/ProductParameterTable.h"
#include "engine/registry/HostContext.h"
#include "products/gondra/GondraConstants.h"
#include "products/modular/HostDspModel.h"

#include <array>
#include <cstdint>
#include <memory>

namespace corvid::gondra {

using SpectrumBlock = DataBlock<float, 2048>;

// The product's complete list (544 positions), its host list (111) and save order: the one
// table both models of an instance are bound from.
const ProductParameterTable& gondraParameterTable();

// The processing-side model of the multiband host: a modular host's model over the seven
// lanes, with the four splits, Speed, Output Mode and the spectrum block, every state at the
// positions of gondraParameterTable(). Lane changes reach the processor when the bands are
// summed (queue kLaneQueue, the Post FX lane's latency word); everything else at once.
class GondraDspModel : public modular::HostDspModel
{
public:
    explicit GondraDspModel(HostContext context);
    ~GondraDspModel() override;

    std::array<DspParameterState, kSplitCount> splits;
    DspParameterState speed, outputMode;
    std::array<LaneDspModel, kLaneCount> lanes;
    std::shared_ptr<SpectrumBlock> spectrum; // set by the instance factory
};

} // namespace corvid::gondra
