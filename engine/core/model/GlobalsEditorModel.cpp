/*
 * Builds the editor side of the global modulation settings and finds its parts by index or by
 * address. The constructor gives the six parameters their names, texts and ranges from one shared
 * set, then numbers the slots. Lookups by index go through parameterAt and getSlot, which do the
 * bounds checks, and the public getters pass the result on through share. slotOf goes the other
 * way, from a parameter's address to its slot.
 */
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
    // Names looked up once, not once per instance.
    SharedText versionName = SharedText::intern(L"Modulation configuration version");
    SharedText activeName = SharedText::intern(L"Active modulations");
    SharedText selectedName = SharedText::intern(L"Selected modulation source");
    SharedText highlightedSourceName = SharedText::intern(L"Highlighted modulation source");
    SharedText highlightedTargetName = SharedText::intern(L"Highlighted modulation target");
    SharedText maxedOutName = SharedText::intern(L"Modulation Source Maxed Out");
    SharedText noHelp = SharedText::intern(L"");
};

// The local static is built on the first call, and only once even if several threads construct
// models at the same time.
const GlobalsShapes& globalsShapes()
{
    static const GlobalsShapes shapes;
    return shapes;
}

} // namespace

// slotStorage is declared before slots, so the block exists when the reference binds to it. The
// order of parameters must stay that of global indexes 0 to 5 in GlobalsDspModel::getState.
GlobalsEditorModel::GlobalsEditorModel()
    // Default-initialised: make_unique would zero the whole block before the slots' own
    // constructors write it again.
    : slotStorage(new std::array<ModulationEditorModel, slotCount>), slots(*slotStorage),
      parameters{&modulationConfigurationVersion, &activeModulations, &selectedSource,
                 &highlightedSource,              &highlightedTarget, &sourceMaxedOut}
{
    const GlobalsShapes& shapes = globalsShapes();
    modulationConfigurationVersion.setupInterned(shapes.versionName, 0, nullptr, shapes.numberText, false,
                                                 shapes.noHelp, false, 1, 0, false);
    // No mapper is passed, so the value is not confined to 0..100 here; code that walks the slots
    // has to bound it.
    activeModulations.setupInterned(shapes.activeName, 0, nullptr, shapes.numberText, false, shapes.noHelp, false, 1,
                                    2, true);
    selectedSource.setupInterned(shapes.selectedName, ModulationSourceId{}, nullptr, shapes.sourceText, false,
                                 shapes.noHelp, false, 1, 0, false);
    highlightedSource.setupInterned(shapes.highlightedSourceName, ModulationSourceId{}, nullptr, shapes.sourceText,
                                    false, shapes.noHelp, false, 1, 0, false);
    highlightedTarget.setupInterned(shapes.highlightedTargetName, ModulationTargetId{}, nullptr, shapes.targetText,
                                    false, shapes.noHelp, false, 1, 0, false);
    sourceMaxedOut.setupInterned(shapes.maxedOutName, 0, shapes.flagRange, shapes.flagText, false, shapes.noHelp,
                                 false, 1, 0, false);
    // removeModulations accepts a slot only if getSlot of its index gives the same object, so each
    // index must equal the array position.
    for (int i = 0; i < slotCount; ++i)
        slots[static_cast<size_t>(i)].setIndex(i);
}

std::shared_ptr<ParameterBase> GlobalsEditorModel::getParameter(int i)
{
    return share(parameterAt(i));
}

ParameterBase* GlobalsEditorModel::parameterAt(int i)
{
    return i >= 0 && i < parameterCount ? parameters[static_cast<size_t>(i)] : nullptr;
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

int GlobalsEditorModel::slotOf(const ParameterBase& parameter) const noexcept
{
    // The slots lie in one array: the parameter's address says which slot it is in, if any.
    const auto address = reinterpret_cast<std::uintptr_t>(&parameter);
    // sizeof of the reference is the size of the whole array, so the range spans all 100 slots;
    // the six global parameters lie outside that block and give −1. The division rounds down, so
    // an address anywhere inside slot 3 gives 3.
    const auto first = reinterpret_cast<std::uintptr_t>(slots.data());
    if (address < first || address >= first + sizeof(slots))
        return -1;
    return static_cast<int>((address - first) / sizeof(ModulationEditorModel));
}

} // namespace corvid
