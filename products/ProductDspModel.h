#pragma once

#include "engine/core/model/DefaultsDspModel.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/GlobalsDspModel.h"
#include "products/ModelStorage.h"

namespace corvid {

// A product's processing model: the shared globals and defaults, constructed before the
// product's own states, and the model storage. `Base` is DspModel or a model derived from it.
template <typename Base = DspModel>
class ProductDspModel : public Base, public InModelStorage
{
public:
    GlobalsDspModel& getGlobals() override { return globals; }
    DefaultsDspModel& getDefaults() override { return defaults; }

    GlobalsDspModel globals;
    DefaultsDspModel defaults;
};

} // namespace corvid
