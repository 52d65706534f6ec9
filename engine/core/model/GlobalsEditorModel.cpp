#include "engine/core/model/GlobalsEditorModel.h"

#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"

#include <cstdint>

namespace corvid {

namespace {

// Immutable ranges and texts alike in every instance: made once per process.
struct GlobalsShapes
{
    std::shared_ptr<NullFormatter<int32_t>> numberText = std::make_shared<NullFormatter<int32_t>>();
    std::shared_ptr<NullFormatter<ModulationSourceId>> sourceText = std::make_shared<NullFormatter<ModulationSourceId>>();
    std::shared_ptr<NullFormatter<ModulationTargetId>> targetText = std::make_shared<NullFormatter<ModulationTargetId>>();
    std::shared_ptr<BoolMapper> flagRange = std::make_shared<BoolMapper>();
    std::shared_ptr<BoolFormatter> flagText = std::make_shared<BoolFormatter>(L"", L"");
};

const GlobalsShapes& globalsShapes()
{
    static const GlobalsShapes shapes;
    return shapes;
}

} // namespace

GlobalsEditorModel::GlobalsEditorModel()
    // Default-initialised: make_unique would zero the whole block before the slots' own
    // constructors write it again.
    : slotStorage(new std::array<ModulationEditorModel, slotCount>), slots(*slotStorage),
      parameters{&modulationConfigurationVersion, &activeModulations, &selectedSource,
                 &highlightedSource,              &highlightedTarget, &sourceMaxedOut}
{
    const GlobalsShapes& shapes = globalsShapes();
    modulationConfigurationVersion.setup(L"Modulation configuration version", 0, nullptr, shapes.numberText, false,
                                         L"", false, 1, 0, false);
    activeModulations.setup(L"Active modulations", 0, nullptr, shapes.numberText, false, L"", false, 1, 2, true);
    selectedSource.setup(L"Selected modulation source", ModulationSourceId{}, nullptr, shapes.sourceText, false, L"",
                         false, 1, 0, false);
    highlightedSource.setup(L"Highlighted modulation source", ModulationSourceId{}, nullptr, shapes.sourceText, false,
                            L"", false, 1, 0, false);
    highlightedTarget.setup(L"Highlighted modulation target", ModulationTargetId{}, nullptr, shapes.targetText, false,
                            L"", false, 1, 0, false);
    sourceMaxedOut.setup(L"Modulation Source Maxed Out", 0, shapes.flagRange, shapes.flagText, false, L"", false, 1,
                         0, false);
    for (int i = 0; i < slotCount; ++i)
        slots[static_cast<size_t>(i)].setIndex(i);
}

std::shared_ptr<ParameterBase> GlobalsEditorModel::getParameter(int i)
{
    if (i < 0 || i >= parameterCount)
        return {};
    return share(parameters[static_cast<size_t>(i)]);
}

std::shared_ptr<EditorModelComponent> GlobalsEditorModel::getChild(int i)
{
    return share<EditorModelComponent>(getSlot(i));
}

ModulationEditorModel* GlobalsEditorModel::getSlot(int i)
{
    if (i < 0 || i >= slotCount)
        return nullptr;
    return &slots[static_cast<size_t>(i)];
}

ParameterBase* GlobalsEditorModel::globalParameter(int i)
{
    if (i < 0 || i >= globalParameterCount)
        return nullptr;
    if (i < parameterCount)
        return parameters[static_cast<size_t>(i)];
    const int slotEntry = i - parameterCount;
    ModulationEditorModel& slot = slots[static_cast<size_t>(slotEntry / 4)];
    switch (slotEntry % 4) {
    case 0: return &slot.source;
    case 1: return &slot.target;
    case 2: return &slot.amount;
    default: return &slot.multiplier;
    }
}

int GlobalsEditorModel::slotOf(const ParameterBase& parameter) const noexcept
{
    // The slots lie in one array: the parameter's address says which slot it is in, if any.
    const auto address = reinterpret_cast<std::uintptr_t>(&parameter);
    const auto first = reinterpret_cast<std::uintptr_t>(slots.data());
    if (address < first || address >= first + sizeof(slots))
        return -1;
    return static_cast<int>((address - first) / sizeof(ModulationEditorModel));
}

} // namespace corvid
