#pragma once

#include <memory>
#include <vector>

namespace corvid {

class Editor;
class EditorModel;
class Controller;
class Dsp;
class DspModel;

// One working instance of a product, as a create function builds it.
struct PluginInstance {
    PluginInstance() = default;
    PluginInstance(const PluginInstance&) = default;
    PluginInstance(PluginInstance&&) noexcept = default;
    // By value and swap, so the replaced contents go through the ordered release too.
    PluginInstance& operator=(PluginInstance other) noexcept;
    ~PluginInstance();

    void swap(PluginInstance& other) noexcept;

    std::shared_ptr<Editor> editor;
    std::shared_ptr<EditorModel> editorModel;
    std::shared_ptr<Controller> controller;
    std::vector<std::shared_ptr<Dsp>> dsps; // index 0 first
    std::shared_ptr<DspModel> dspModel;
};

} // namespace corvid
