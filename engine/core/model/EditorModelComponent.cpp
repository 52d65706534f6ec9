/*
 * Gives a tree node its empty defaults and the links to its root model. The base node answers zero
 * counts and null members, for derived nodes to override. attach looks up the root's ownership and
 * event sink once, and attachSubtree carries both down the tree. Upward lookups lock the root anew
 * on each call, so they stay empty until attach has run and a shared pointer owns the root.
 */
#include "engine/core/model/EditorModelComponent.h"

#include "engine/core/Parameter.h"
#include "engine/core/model/EditorModel.h"

namespace corvid {

std::shared_ptr<ParameterBase> EditorModelComponent::getParameter(int)
{
    return {};
}

int EditorModelComponent::getParameterCount()
{
    return 0;
}

std::shared_ptr<ParameterBase> EditorModelComponent::getOutput(int)
{
    return {};
}

int EditorModelComponent::getOutputCount()
{
    return 0;
}

int EditorModelComponent::getChildCount()
{
    return 0;
}

std::shared_ptr<EditorModelComponent> EditorModelComponent::getChild(int)
{
    return {};
}

ParameterBase* EditorModelComponent::parameterAt(int i)
{
    // The temporary shared pointer dies here, so an override of getParameter must answer an object
    // the tree itself keeps alive.
    return getParameter(i).get();
}

EditorModelComponent* EditorModelComponent::childAt(int i)
{
    return getChild(i).get();
}

void EditorModelComponent::attach(EditorModel* newRoot, EditorModelComponent* newParent)
{
    const std::shared_ptr<void> ownership = newRoot ? newRoot->weak_from_this().lock() : nullptr;
    attachSubtree(newRoot, newParent, ownership, newRoot ? &newRoot->parameterEvents : nullptr);
}

void EditorModelComponent::attachSubtree(EditorModel* newRoot, EditorModelComponent* newParent,
                                         const std::shared_ptr<void>& ownership, ParameterEvents* events)
{
    root = newRoot;
    parent = newParent;
    const int childCount = getChildCount();
    for (int i = 0; i < childCount; ++i)
        if (EditorModelComponent* child = childAt(i))
            child->attachSubtree(newRoot, this, ownership, events);
    // One weak link to this component, copied into each parameter: a copy costs a count,
    // making it anew a lock of the model as well.
    std::weak_ptr<EditorModelComponent> link;
    if (ownership)
        link = std::shared_ptr<EditorModelComponent>(ownership, this);
    // Outputs are not walked, so they get neither an owner link nor an event target here.
    const int parameterCount = getParameterCount();
    for (int i = 0; i < parameterCount; ++i) {
        if (ParameterBase* parameter = parameterAt(i)) {
            parameter->owner = link;
            parameter->reportTo(events);
        }
    }
}

std::shared_ptr<EditorModel> EditorModelComponent::getEditorModel() const
{
    if (!root)
        return {};
    return root->weak_from_this().lock();
}

std::shared_ptr<EditorModelComponent> EditorModelComponent::getParent() const
{
    if (!parent)
        return {};
    auto ownership = rootOwnership();
    // Without this check the aliasing constructor below would return a non-null pointer that owns
    // nothing.
    if (!ownership)
        return {};
    return std::shared_ptr<EditorModelComponent>(ownership, parent);
}

void EditorModelComponent::setName(const std::wstring& newName)
{
    name = newName;
    // The name is stored first, so handlers already read the new one; setting an equal name emits
    // too.
    nameChanged.emit(*this, -1);
}

std::shared_ptr<void> EditorModelComponent::rootOwnership() const
{
    if (!root)
        return {};
    return root->weak_from_this().lock();
}

} // namespace corvid
