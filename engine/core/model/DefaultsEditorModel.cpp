#include "engine/core/model/DefaultsEditorModel.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"

namespace corvid {

DefaultsEditorModel::DefaultsEditorModel()
    : parameters{&enabled, &minimized, &lowPrecisionWorkaround, &heldState, &locked}
{
    auto onOff = [] { return std::make_shared<BoolFormatter>(L"On", L"Off"); };
    enabled.setup(L"Enabled", 1, std::make_shared<BoolMapper>(), onOff(), true,
                  L"Enable/disable this tiplet. A disabled tiplet may still cause a CPU load.", false, 1, 2, true);
    minimized.setup(L"Minimized", 0, std::make_shared<BoolMapper>(), std::make_shared<BoolFormatter>(L"", L""),
                    false, L"", false, 1, 1, true);
    lowPrecisionWorkaround.setup(L"Use Low Precision Logic Workaround", 0, std::make_shared<BoolMapper>(), onOff(),
                                 false, L"", false, 1, 1, true);
    heldState.setup(L"Locked", 0, std::make_shared<BoolMapper>(), onOff(), false, L"None", false, 1, 0, false);
    locked.setup(L"Locked", 0, std::make_shared<BoolMapper>(), onOff(), false, L"None", false, 1, 2, true);
}

std::shared_ptr<ParameterBase> DefaultsEditorModel::getParameter(int i)
{
    if (i < 0 || i >= parameterCount)
        return {};
    return share(parameters[static_cast<size_t>(i)]);
}

} // namespace corvid
