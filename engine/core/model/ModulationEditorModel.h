#pragma once

#include "engine/core/ModulationIds.h"
#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModelComponent.h"

#include <array>
#include <memory>

namespace corvid {

// One modulation slot of the globals: which source drives which target by how much.
class ModulationEditorModel : public EditorModelComponent
{
public:
    static constexpr int parameterCount = 4;

    ModulationEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) final;
    int getParameterCount() override { return parameterCount; }

    Parameter<ModulationSourceId, false> source;   // "Source"
    Parameter<ModulationTargetId, false> target;   // "Target"
    Parameter<float, false> amount;                // "Amount", -1..1
    Parameter<float, false> multiplier;            // "Multiplier", 0..100

protected:
    ParameterBase* parameterAt(int i) final;
};

} // namespace corvid
