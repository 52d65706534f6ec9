#include "engine/core/model/DefaultsEditorModel.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"

namespace corvid {

namespace {

// Immutable ranges and texts alike in every instance: made once per process.
struct DefaultsShapes
{
    std::shared_ptr<BoolMapper> onOffRange = std::make_shared<BoolMapper>();
    std::shared_ptr<BoolFormatter> onOffText = std::make_shared<BoolFormatter>(L"On", L"Off");
    std::shared_ptr<BoolFormatter> silentText = std::make_shared<BoolFormatter>(L"", L"");
};

const DefaultsShapes& defaultsShapes()
{
    static const DefaultsShapes shapes;
    return shapes;
}

} // namespace

DefaultsEditorModel::DefaultsEditorModel()
    : parameters{&enabled, &minimized, &lowPrecisionWorkaround, &heldState, &locked}
{
    const DefaultsShapes& shapes = defaultsShapes();
    enabled.setup(L"Enabled", 1, shapes.onOffRange, shapes.onOffText, true,
                  L"Enable/disable this tiplet. A disabled tiplet may still cause a CPU load.", false, 1, 2, true);
    minimized.setup(L"Minimized", 0, shapes.onOffRange, shapes.silentText, false, L"", false, 1, 1, true);
    lowPrecisionWorkaround.setup(L"Use Low Precision Logic Workaround", 0, shapes.onOffRange, shapes.onOffText, false,
                                 L"", false, 1, 1, true);
    heldState.setup(L"Locked", 0, shapes.onOffRange, shapes.onOffText, false, L"None", false, 1, 0, false);
    locked.setup(L"Locked", 0, shapes.onOffRange, shapes.onOffText, false, L"None", false, 1, 2, true);
}

std::shared_ptr<ParameterBase> DefaultsEditorModel::getParameter(int i)
{
    if (i < 0 || i >= parameterCount)
        return {};
    return share(parameters[static_cast<size_t>(i)]);
}

} // namespace corvid
