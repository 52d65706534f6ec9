#include "engine/registry/PluginInstance.h"

#include <utility>

namespace corvid {

PluginInstance& PluginInstance::operator=(PluginInstance other) noexcept
{
    swap(other);
    return *this;
}

PluginInstance::~PluginInstance()
{
    // Fixed release order: processing side first, editor last. Members alone would go
    // in reverse declaration order, and a vector's element order is unspecified.
    dspModel.reset();
    while (!dsps.empty())
        dsps.pop_back();
    controller.reset();
    editorModel.reset();
    editor.reset();
}

void PluginInstance::swap(PluginInstance& other) noexcept
{
    using std::swap;
    swap(editor, other.editor);
    swap(editorModel, other.editorModel);
    swap(controller, other.controller);
    swap(dsps, other.dsps);
    swap(dspModel, other.dspModel);
}

} // namespace corvid
