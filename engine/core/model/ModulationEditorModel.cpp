#include "engine/core/model/ModulationEditorModel.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"

namespace corvid {

namespace {

// Ranges and texts that never change after they are made and are alike in every slot of every
// instance: made once, so the hundred slots of an instance do not allocate six each.
struct ModulationSlotShapes
{
    std::shared_ptr<NullFormatter<ModulationSourceId>> sourceText = std::make_shared<NullFormatter<ModulationSourceId>>();
    std::shared_ptr<NullFormatter<ModulationTargetId>> targetText = std::make_shared<NullFormatter<ModulationTargetId>>();
    std::shared_ptr<LinearMapper<float>> amountRange = std::make_shared<LinearMapper<float>>(-1.0f, 1.0f);
    std::shared_ptr<LinearMapper<float>> multiplierRange = std::make_shared<LinearMapper<float>>(0.0f, 100.0f);
    std::shared_ptr<PercentFormatter<float>> percentText = std::make_shared<PercentFormatter<float>>();
    SharedText sourceName = SharedText::intern(L"Source");
    SharedText targetName = SharedText::intern(L"Target");
    SharedText amountName = SharedText::intern(L"Amount");
    SharedText multiplierName = SharedText::intern(L"Multiplier");
    SharedText noHelp = SharedText::intern(L"");
};

const ModulationSlotShapes& modulationSlotShapes()
{
    static const ModulationSlotShapes shapes;
    return shapes;
}

} // namespace

ModulationEditorModel::ModulationEditorModel()
{
    const ModulationSlotShapes& shapes = modulationSlotShapes();
    source.setupInterned(shapes.sourceName, ModulationSourceId{}, nullptr, shapes.sourceText, false, shapes.noHelp,
                         false, 1, 2, true);
    target.setupInterned(shapes.targetName, ModulationTargetId{}, nullptr, shapes.targetText, false, shapes.noHelp,
                         false, 1, 2, true);
    amount.setupInterned(shapes.amountName, 0.0f, shapes.amountRange, shapes.percentText, true, shapes.noHelp, false,
                         1, 2, true);
    multiplier.setupInterned(shapes.multiplierName, 1.0f, shapes.multiplierRange, shapes.percentText, false,
                             shapes.noHelp, false, 1, 0, false);
}

std::shared_ptr<ParameterBase> ModulationEditorModel::getParameter(int i)
{
    return share(parameterAt(i));
}

ParameterBase* ModulationEditorModel::parameterAt(int i)
{
    // No table of the four: a hundred slots per instance each would carry one.
    switch (i) {
    case 0: return &source;
    case 1: return &target;
    case 2: return &amount;
    case 3: return &multiplier;
    default: return nullptr;
    }
}

} // namespace corvid
