// The editor view a host embeds: the instance's editor in an X window of our window layer,
// made at the first request and kept until the unit closes.

#include "engine/ui/editor/Editor.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/formats/au/WUJAudioUnit.h"
#include "engine/platform/Logger.h"
#include "engine/platform/x11/UIWindowX11.h"

namespace corvid {

unsigned long WUJAudioUnit::createEditorView()
{
    if (!isOpen())
        return 0;
    if (!editorWindow) {
        // The unit's instance owns the editor; the view shows its window root.
        editorUi = instance.editor ? instance.editor->ui : std::make_shared<UI>();
        editorWindow = std::make_unique<UIWindowX11>();
        editorWindow->setBackingScaleEnabled(true);
        // Meters and other processor outputs reach the editor once per repaint tick.
        editorWindow->onTick.connect(livenessToken, [this](UIWindow&) { synchronizer.pullDspOutputs(); });
    }
    // No parent: the view is made but placed nowhere until the host embeds it. A window that
    // is open already stays as it is.
    editorWindow->open(WindowKind::Embedded, 0, 0, editorUi);
    const unsigned long view = editorWindow->getNativeView();
    if (view == 0)
        logWarning(L"The Audio Unit editor view could not be made");
    return view;
}

} // namespace corvid
