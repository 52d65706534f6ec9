#pragma once

#include <memory>
#include <vector>

namespace corvid {

class EditorModel;
class EditorModelComponent;
class ParameterBase;

// Which parameters of a component tree a walk takes. A parameter is taken when it passes
// the editExempt test and its saveScope test (scopes other than 0, 1, 2 pass).
struct ParameterSelection
{
    bool includeEditExempt = true;
    bool includeUnsaved = true;      // saveScope 0
    bool includePresetSaved = true;  // saveScope 2
    bool includeHostSaved = true;    // saveScope 1
    bool includeGlobals = true;      // false skips the root model's globals subtree
};

// The selected parameters of `component` and its subtree: own parameters first, then each
// child's in child order, depth first. Null entries are skipped.
std::vector<std::shared_ptr<ParameterBase>> collectParameters(EditorModelComponent& component,
                                                              bool includeEditExempt, bool includeUnsaved,
                                                              bool includePresetSaved, bool includeHostSaved,
                                                              bool includeGlobals);
std::vector<std::shared_ptr<ParameterBase>> collectParameters(EditorModelComponent& component,
                                                              const ParameterSelection& selection);

// Every parameter of the tree in the same order, null entries included.
std::vector<std::shared_ptr<ParameterBase>> collectAllParameters(EditorModelComponent& component);

// Resets the selection to defaults (source mask 2) inside one gesture per parameter: all
// gestures begin before the first value changes and end after the last.
void resetParameters(EditorModelComponent& component, bool includeEditExempt, bool includeUnsaved,
                     bool includePresetSaved, bool includeHostSaved, bool includeGlobals);
void resetParameters(EditorModelComponent& component, const ParameterSelection& selection);

// The reset that precedes reading a state body: everything stored, meters untouched.
void resetSavedParameters(EditorModel& model, bool includeGlobals, bool includeHostSaved);
void resetAllParameters(EditorModel& model);

// Copies raw values (source mask 2) from one tree onto another of the same shape; the
// counts of `from` decide, and entries missing on either side are skipped.
void copyParameterValues(EditorModelComponent& from, EditorModelComponent& to);

} // namespace corvid
