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

void EditorModelComponent::attach(EditorModel* newRoot, EditorModelComponent* newParent)
{
    root = newRoot;
    parent = newParent;
    for (int i = 0; i < getChildCount(); ++i)
        if (auto child = getChild(i))
            child->attach(newRoot, this);
    const auto ownership = rootOwnership();
    ParameterEvents* events = newRoot ? &newRoot->parameterEvents : nullptr;
    for (int i = 0; i < getParameterCount(); ++i) {
        if (auto parameter = getParameter(i)) {
            parameter->owner = std::shared_ptr<EditorModelComponent>(ownership, this);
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
    if (!ownership)
        return {};
    return std::shared_ptr<EditorModelComponent>(ownership, parent);
}

void EditorModelComponent::setName(const std::wstring& newName)
{
    name = newName;
    nameChanged.emit(*this, -1);
}

std::shared_ptr<void> EditorModelComponent::rootOwnership() const
{
    if (!root)
        return {};
    return root->weak_from_this().lock();
}

} // namespace corvid
