#pragma once

#include "engine/formats/aax/kit/AaxEffectGui.h"

#include <cstdint>
#include <memory>

namespace corvid {

class AAXParameters;
class Editor;
class UI;
class ParameterContextEvent;
class UIWindowX11;
struct SizeF;

// The AAX GUI object of one instance: shows the instance's editor in the host's view
// container (a native view: an X window here) through an embedded window, keeps the
// host's view the editor's size, refreshes processor outputs while shown, passes the
// host's modifier keys to the window and offers parameter clicks to the host. Holds a
// library reference for its life. Host's main thread only; no call throws.
class AAXGui : public aax::AAX_CEffectGUI
{
public:
    // The GUI creator: a new object with one reference, the host's.
    static aax::IACFUnknown* create();

    AAXGui();
    ~AAXGui() override;

    aax::AAX_Result GetViewSize(aax::AAX_Point* size) const override;
    void CreateViewContents() override {}
    void CreateViewContainer() override;
    void DeleteViewContainer() override;

    // Offers a parameter context request to the host as a click on its parameters; marks the
    // event handled when the host took the click. The editor's controls raise these.
    void handleParameterContext(ParameterContextEvent& event);

    // For tests.
    bool hasEditor() const { return editor != nullptr; }
    UIWindowX11& getWindow() const { return *window; }
    const std::shared_ptr<UI>& getEditor() const { return editor; }

private:
    AAXParameters* parameters() const;
    void reportSize(const SizeF& pixels);

    // Shown until products have editors of their own.
    std::shared_ptr<UI> editor;
    std::shared_ptr<Editor> instanceEditor;
    std::unique_ptr<UIWindowX11> window;
    // Tracks the connections to the editor; replaced when the container goes.
    std::shared_ptr<int> editorConnections;
    // Tracks the connections to the window; they live as long as the object.
    std::shared_ptr<int> windowConnections;
};

} // namespace corvid
