/*
 * Walks trees of editor model components to gather, reset or copy their parameters. The collecting
 * walk goes depth first and tests each parameter against a ParameterSelection; the resets work on
 * the list it returns, so the tree is not walked again while values change. Copying uses no
 * selection and instead steps through two trees side by side, by index. No state is kept between
 * calls.
 */
#include "engine/core/model/ParameterTree.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"
#include "engine/core/model/EditorModelComponent.h"
#include "engine/core/model/GlobalsEditorModel.h"

namespace corvid {

namespace {

// Both tests must pass: an editExempt parameter that is let through can still fail on its
// saveScope. With includeEditExempt true and includeUnsaved false, an exempt parameter of scope
// never is left out.
bool isSelected(const ParameterBase& p, const ParameterSelection& s)
{
    if (p.editExempt && !s.includeEditExempt)
        return false;
    switch (p.saveScope) {
    case SaveScope::never: return s.includeUnsaved;
    case SaveScope::hostState: return s.includeHostSaved;
    case SaveScope::preset: return s.includePresetSaved;
    default: return true;
    }
}

void collectInto(EditorModelComponent& component, const ParameterSelection& selection,
                 std::vector<std::shared_ptr<ParameterBase>>& result)
{
    for (int i = 0; i < component.getParameterCount(); ++i) {
        auto parameter = component.getParameter(i);
        if (parameter && isSelected(*parameter, selection))
            result.push_back(std::move(parameter));
    }
    // The globals subtree is recognised by address among the direct children, at every level of
    // the walk. Without a model, skipped stays null and excludes nothing. A walk that starts at
    // the globals component itself still takes its parameters, because only children are compared.
    const EditorModelComponent* skipped = nullptr;
    if (!selection.includeGlobals) {
        if (const auto model = component.getEditorModel())
            skipped = model->getGlobals();
    }
    for (int i = 0; i < component.getChildCount(); ++i) {
        const auto child = component.getChild(i);
        if (child && child.get() != skipped)
            collectInto(*child, selection, result);
    }
}

// Keeps null entries, so the result can be longer than that of collectParameters with every flag
// on, and callers must test each element before using it.
void collectAllInto(EditorModelComponent& component, std::vector<std::shared_ptr<ParameterBase>>& result)
{
    for (int i = 0; i < component.getParameterCount(); ++i)
        result.push_back(component.getParameter(i));
    for (int i = 0; i < component.getChildCount(); ++i)
        if (const auto child = component.getChild(i))
            collectAllInto(*child, result);
}

} // namespace

std::vector<std::shared_ptr<ParameterBase>> collectParameters(EditorModelComponent& component,
                                                              const ParameterSelection& selection)
{
    std::vector<std::shared_ptr<ParameterBase>> result;
    collectInto(component, selection, result);
    return result;
}

std::vector<std::shared_ptr<ParameterBase>> collectParameters(EditorModelComponent& component,
                                                              bool includeEditExempt, bool includeUnsaved,
                                                              bool includePresetSaved, bool includeHostSaved,
                                                              bool includeGlobals)
{
    return collectParameters(component, ParameterSelection{includeEditExempt, includeUnsaved, includePresetSaved,
                                                           includeHostSaved, includeGlobals});
}

std::vector<std::shared_ptr<ParameterBase>> collectAllParameters(EditorModelComponent& component)
{
    std::vector<std::shared_ptr<ParameterBase>> result;
    collectAllInto(component, result);
    return result;
}

void resetParameters(EditorModelComponent& component, const ParameterSelection& selection)
{
    const auto selected = collectParameters(component, selection);
    // Gestures end even when a reset throws, so no host keeps a parameter "touched".
    struct EndGestures
    {
        const std::vector<std::shared_ptr<ParameterBase>>& parameters;
        // The guard is declared after `selected` and so destroyed before it, which keeps the
        // reference valid here.
        ~EndGestures()
        {
            for (const auto& p : parameters)
                runEnd(*p);
        }
        // Catches per parameter, so one failing endGesture does not stop the others from ending.
        // An exception leaving the destructor would terminate the program.
        static void runEnd(ParameterBase& p) noexcept
        {
            try {
                p.endGesture();
            } catch (...) {
            }
        }
    };
    for (const auto& p : selected)
        p->beginGesture();
    EndGestures endGestures{selected};
    for (const auto& p : selected)
        p->resetToDefault(ParameterSource::user);
}

void resetParameters(EditorModelComponent& component, bool includeEditExempt, bool includeUnsaved,
                     bool includePresetSaved, bool includeHostSaved, bool includeGlobals)
{
    resetParameters(component, ParameterSelection{includeEditExempt, includeUnsaved, includePresetSaved,
                                                  includeHostSaved, includeGlobals});
}

// The two flags come in the opposite order to resetParameters, where includeHostSaved precedes
// includeGlobals. All are bool, so a swapped pair still compiles. Parameters of scope never keep
// their values.
void resetSavedParameters(EditorModel& model, bool includeGlobals, bool includeHostSaved)
{
    // The model's further item list is empty in every product, so nothing is handed a value first.
    resetParameters(model, true, false, true, includeHostSaved, includeGlobals);
}

void resetAllParameters(EditorModel& model)
{
    resetParameters(model, true, true, true, true, true);
}

// Entries are paired by position alone, with no check that they mean the same thing. `to` may be
// asked for an index past its own count and has to answer null there, as ProductEditorModel does.
// Unlike a reset, this opens no gestures.
void copyParameterValues(EditorModelComponent& from, EditorModelComponent& to)
{
    for (int i = 0; i < from.getParameterCount(); ++i) {
        const auto source = from.getParameter(i);
        const auto target = to.getParameter(i);
        if (source && target)
            target->setRaw(source->getRaw(), ParameterSource::user);
    }
    for (int i = 0; i < from.getChildCount(); ++i) {
        const auto sourceChild = from.getChild(i);
        const auto targetChild = to.getChild(i);
        if (sourceChild && targetChild)
            copyParameterValues(*sourceChild, *targetChild);
    }
}

} // namespace corvid
