#pragma once

#include "engine/platform/EventSlot.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class EditorModel;
class ParameterBase;
struct ParameterEvents;

// A node of an instance's editor-side model tree. Components are embedded in the product's
// editor model; the shared pointers they hand out alias the root model's ownership, so
// holding one keeps the whole instance model alive. Main thread only.
class EditorModelComponent
{
public:
    EditorModelComponent() = default;
    EditorModelComponent(const EditorModelComponent&) = delete;
    EditorModelComponent& operator=(const EditorModelComponent&) = delete;
    virtual ~EditorModelComponent() = default;

    virtual std::shared_ptr<ParameterBase> getParameter(int i);
    virtual int getParameterCount();
    virtual std::shared_ptr<ParameterBase> getOutput(int i);
    virtual int getOutputCount();
    virtual int getChildCount();
    virtual std::shared_ptr<EditorModelComponent> getChild(int i);

    // Links this subtree to its root and parent, points each own parameter's owner link here
    // and lets its events report to the root's parameter events. Run again once the root is
    // owned by a shared pointer (EditorModel::initialize does), since weak owner links can
    // only be made then.
    void attach(EditorModel* root, EditorModelComponent* parent);

    // Empty when the root is not (or no longer) owned by a shared pointer.
    std::shared_ptr<EditorModel> getEditorModel() const;
    std::shared_ptr<EditorModelComponent> getParent() const;

    const std::wstring& getName() const { return name; }
    void setName(const std::wstring& newName);
    int32_t getIndex() const { return index; }
    void setIndex(int32_t newIndex) { index = newIndex; }

    // `object` (embedded in this tree) as a shared pointer sharing the root's ownership;
    // with empty ownership when the root is not owned.
    template <typename T>
    std::shared_ptr<T> share(T* object) const
    {
        if (!object)
            return {};
        return std::shared_ptr<T>(rootOwnership(), object);
    }

    std::wstring name;
    EventSlot<EditorModelComponent&> nameChanged;

protected:
    std::shared_ptr<void> rootOwnership() const;

    // Parameter i and child i as plain pointers, for walks over the whole tree that need no
    // share of the model each. Like getParameter and getChild, they answer members of the
    // tree (alive as long as the root); components with many members answer them directly.
    virtual ParameterBase* parameterAt(int i);
    virtual EditorModelComponent* childAt(int i);

private:
    // attach with the root's ownership and parameter events found once for the whole subtree.
    void attachSubtree(EditorModel* newRoot, EditorModelComponent* newParent, const std::shared_ptr<void>& ownership,
                       ParameterEvents* events);

    // Components live inside their root's memory, so the plain pointer never outlives it.
    EditorModel* root = nullptr;
    EditorModelComponent* parent = nullptr;
    int32_t index = 0;
};

} // namespace corvid
