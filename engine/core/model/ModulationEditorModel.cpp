#include "engine/core/model/ModulationEditorModel.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"

namespace corvid {

ModulationEditorModel::ModulationEditorModel()
    : parameters{&source, &target, &amount, &multiplier}
{
    source.setup(L"Source", ModulationSourceId{}, nullptr, std::make_shared<NullFormatter<ModulationSourceId>>(),
                 false, L"", false, 1, 2, true);
    target.setup(L"Target", ModulationTargetId{}, nullptr, std::make_shared<NullFormatter<ModulationTargetId>>(),
                 false, L"", false, 1, 2, true);
    amount.setup(L"Amount", 0.0f, std::make_shared<LinearMapper<float>>(-1.0f, 1.0f),
                 std::make_shared<PercentFormatter<float>>(), true, L"", false, 1, 2, true);
    multiplier.setup(L"Multiplier", 1.0f, std::make_shared<LinearMapper<float>>(0.0f, 100.0f),
                     std::make_shared<PercentFormatter<float>>(), false, L"", false, 1, 0, false);
}

std::shared_ptr<ParameterBase> ModulationEditorModel::getParameter(int i)
{
    if (i < 0 || i >= parameterCount)
        return {};
    return share(parameters[static_cast<size_t>(i)]);
}

} // namespace corvid
