/*
 * Sets up the editor's five on/off parameters and hands them out by position. Ranges, formatters
 * and texts come from one shared set that the first instance creates and later ones reuse. The
 * constructor fills the pointer array in position order, then gives each parameter its name, range
 * and formatter; parameterAt reads that array, and getParameter goes through parameterAt.
 */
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
    // Names and help texts looked up once, not once per instance.
    SharedText enabledName = SharedText::intern(L"Enabled");
    SharedText enabledHelp =
        SharedText::intern(L"Enable/disable this tiplet. A disabled tiplet may still cause a CPU load.");
    SharedText minimizedName = SharedText::intern(L"Minimized");
    SharedText workaroundName = SharedText::intern(L"Use Low Precision Logic Workaround");
    SharedText lockedName = SharedText::intern(L"Locked");
    SharedText noneHelp = SharedText::intern(L"None");
    SharedText noHelp = SharedText::intern(L"");
};

// A function-local static is built on the first call, and other threads wait until it is complete,
// so instances created at the same time still share one set.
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
    enabled.setupInterned(shapes.enabledName, 1, shapes.onOffRange, shapes.onOffText, true, shapes.enabledHelp, false,
                          1, 2, true);
    minimized.setupInterned(shapes.minimizedName, 0, shapes.onOffRange, shapes.silentText, false, shapes.noHelp,
                            false, 1, 1, true);
    lowPrecisionWorkaround.setupInterned(shapes.workaroundName, 0, shapes.onOffRange, shapes.onOffText, false,
                                         shapes.noHelp, false, 1, 1, true);
    // This parameter and the next share one name; only their positions, 3 and 4, tell them apart.
    heldState.setupInterned(shapes.lockedName, 0, shapes.onOffRange, shapes.onOffText, false, shapes.noneHelp, false,
                            1, 0, false);
    locked.setupInterned(shapes.lockedName, 0, shapes.onOffRange, shapes.onOffText, false, shapes.noneHelp, false, 1,
                         2, true);
}

std::shared_ptr<ParameterBase> DefaultsEditorModel::getParameter(int i)
{
    return share(parameterAt(i));
}

ParameterBase* DefaultsEditorModel::parameterAt(int i)
{
    // The test for negatives comes before the cast, as -1 would turn into a huge size_t.
    return i >= 0 && i < parameterCount ? parameters[static_cast<size_t>(i)] : nullptr;
}

} // namespace corvid
