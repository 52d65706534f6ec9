#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModelComponent.h"

#include <array>
#include <memory>

namespace corvid {

// Per-instance settings every product has.
class DefaultsEditorModel : public EditorModelComponent
{
public:
    static constexpr int parameterCount = 5;

    DefaultsEditorModel();

    std::shared_ptr<ParameterBase> getParameter(int i) final;
    int getParameterCount() override { return parameterCount; }

    Parameter<bool, false> enabled;                   // "Enabled", the host's bypass (inverted)
    Parameter<bool, false> minimized;                 // "Minimized"
    Parameter<bool, false> lowPrecisionWorkaround;    // "Use Low Precision Logic Workaround"
    Parameter<bool, false> heldState;                 // first "Locked": a newer version's state is kept
    Parameter<bool, false> locked;                    // second "Locked"

protected:
    ParameterBase* parameterAt(int i) final;

private:
    std::array<ParameterBase*, parameterCount> parameters;
};

} // namespace corvid
