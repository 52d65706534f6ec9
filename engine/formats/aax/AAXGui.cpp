/*
 * Shows an instance's editor inside the view an AAX host provides. The native window is made once
 * with the object and lives until its destruction, while the editor is borrowed from the instance
 * between CreateViewContainer and DeleteViewContainer. Window ticks pull processing outputs into
 * the editor model, pixel size changes go out to the host's container, and right clicks on
 * parameters are offered to the host first. Two connection tokens separate what lasts as long as
 * the window from what lasts as long as one view.
 */
#include "engine/formats/aax/AAXGui.h"

#include "engine/core/Library.h"
#include "engine/core/Parameter.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/formats/aax/AAXParameters.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/toolkit/UIEvents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvid {

using namespace aax;

namespace {

// The window's modifier word as the host's modifier keys set it.
unsigned windowModifiers(uint32_t host)
{
    // The bits combine, so Shift with Command gives 0x6.
    unsigned word = 0;
    if (host & AAX_eModifiers_Option)
        word |= 0x1;
    if (host & AAX_eModifiers_Shift)
        word |= 0x2;
    if (host & AAX_eModifiers_Command)
        word |= 0x4;
    return word;
}

} // namespace

IACFUnknown* AAXGui::create()
{
    // The inner cast names the interface whose IACFUnknown base is handed to the host.
    return runGuarded(static_cast<IACFUnknown*>(nullptr),
                      [] { return static_cast<IACFUnknown*>(static_cast<AAX_IACFEffectGUI*>(new AAXGui())); });
}

AAXGui::AAXGui()
{
    acquireGlobals();
    try {
        window = std::make_unique<UIWindowX11>();
        windowConnections = std::make_shared<int>(0);
        // Meters move while the view is shown.
        window->onTick.connect(windowConnections, [this](UIWindow&) {
            if (AAXParameters* owner = parameters())
                if (ModelSynchronizer* synchronizer = owner->getSynchronizer())
                    synchronizer->pullDspOutputs();
        });
        // The host's keys are added to the word; bits already set in it stay set.
        window->onQueryModifiers.connect(windowConnections, [this](unsigned& word) {
            AAX_IACFViewContainer* container = GetViewContainer();
            uint32_t held = 0;
            if (container && container->GetModifiers(&held) == AAX_SUCCESS)
                word |= windowModifiers(held);
        });
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the globals
        // acquired above are given back here.
        releaseGlobals();
        throw;
    }
}

AAXGui::~AAXGui()
{
    // The handlers capture this, so their tokens go before the window and editor they are
    // connected to. The globals are released last, once these members are empty.
    runGuarded([&] {
        editorConnections.reset();
        windowConnections.reset();
        window.reset();
        editor.reset();
        instanceEditor.reset();
    });
    releaseGlobals();
}

AAXParameters* AAXGui::parameters() const
{
    // Null when there are no effect parameters or they are of another type, so every caller
    // checks.
    return dynamic_cast<AAXParameters*>(GetEffectParameters());
}

AAX_Result AAXGui::GetViewSize(AAX_Point* size) const
{
    if (!editor)
        return AAX_ERROR_NOT_INITIALIZED;
    if (!size)
        return AAX_ERROR_NULL_OBJECT;
    return runGuarded(AAX_ERROR_UNKNOWN_EXCEPTION, [&] {
        // The window's own size: whole pixels, as it is made.
        const ISize& pixels = editor->pixelSizeRounded();
        // Pixels are turned back into the host's units: 801 pixels at a scale of 2 are reported as
        // 400.5.
        const float scale = editor->backingScale();
        size->vert = static_cast<float>(pixels.height) / scale;
        size->horz = static_cast<float>(pixels.width) / scale;
        return AAX_SUCCESS;
    });
}

void AAXGui::CreateViewContainer()
{
    runGuarded([&] {
        AAXParameters* owner = parameters();
        // Leaving here keeps editor null, so GetViewSize goes on answering that the view is not
        // initialised.
        if (GetViewContainerType() != AAX_eViewContainer_Type_NativeView || !owner || !owner->isReady())
            return;
        instanceEditor = owner->getInstance().editor;
        if (!instanceEditor)
            return;
        editor = instanceEditor->ui;
        const auto parent = static_cast<NativeView>(reinterpret_cast<uintptr_t>(GetViewContainerPtr()));
        window->open(WindowKind::Embedded, 0, parent, editor);
        if (!window->isOpen())
            logWarning(L"The editor could not be shown in the host's view");
        window->setChildOfParentWindow(true);
        // A fresh token for each view; the window's own handlers keep theirs across views.
        editorConnections = std::make_shared<int>(0);
        editor->onPixelSizeChanged.connect(editorConnections, [this](const SizeF& pixels) { reportSize(pixels); });
        // The host's own parameter menu gets each right click first; when it takes one, the
        // product's context popup stays closed.
        instanceEditor->getContextPopupHandler().onContextRequest.connect(
            editorConnections, [this](ParameterContextEvent& event) { handleParameterContext(event); });
        // Comes after the connections, so a pixel size change it causes reaches reportSize.
        editor->validate();
    });
}

void AAXGui::DeleteViewContainer()
{
    runGuarded([&] {
        // Dropped before the window closes, so nothing that happens during closing is reported to
        // the host. The window object itself is kept for the next CreateViewContainer.
        editorConnections.reset();
        window->close();
        editor.reset();
        instanceEditor.reset();
    });
}

void AAXGui::reportSize(const SizeF&)
{
    AAX_IACFViewContainer* container = GetViewContainer();
    if (!container || !editor)
        return;
    // The size passed in is ignored in favour of the rounded one, so this report agrees with
    // GetViewSize.
    const ISize& pixels = editor->pixelSizeRounded(); // whole pixels, as the window is made
    const float scale = editor->backingScale();
    container->SetViewSize(
        AAX_Point{static_cast<float>(pixels.height) / scale, static_cast<float>(pixels.width) / scale});
}

void AAXGui::handleParameterContext(ParameterContextEvent& event)
{
    runGuarded([&] {
        AAX_IACFViewContainer* container = GetViewContainer();
        if (!container || event.isStopped() || event.parameters().empty())
            return;
        uint32_t modifiers = 0;
        // If the query fails, modifiers normally stays 0 and the request goes out with the
        // secondary button alone.
        container->GetModifiers(&modifiers);
        modifiers |= AAX_eModifiers_SecondaryButton;
        std::vector<std::string> ids;
        ids.reserve(event.parameters().size());
        // A null parameter becomes "-1", so the list keeps one entry per parameter of the event.
        for (const std::shared_ptr<ParameterBase>& parameter : event.parameters())
            ids.push_back(std::to_string(parameter ? parameter->hostIndex : -1));
        // Mouse up follows mouse down at once, whatever down returned, and success from either one
        // counts as the host having taken the click.
        AAX_Result down = AAX_SUCCESS;
        AAX_Result up = AAX_SUCCESS;
        if (ids.size() == 1) {
            down = container->HandleParameterMouseDown(ids.front().c_str(), modifiers);
            up = container->HandleParameterMouseUp(ids.front().c_str(), modifiers);
        } else {
            // Holds bare pointers into the strings of ids, which must therefore stay unchanged
            // until both calls have returned.
            std::vector<AAX_CParamID> list;
            list.reserve(ids.size());
            for (const std::string& id : ids)
                list.push_back(id.c_str());
            const auto count = static_cast<uint32_t>(list.size());
            down = container->HandleMultipleParametersMouseDown(list.data(), count, modifiers);
            up = container->HandleMultipleParametersMouseUp(list.data(), count, modifiers);
        }
        // The product's own popup must not open over the host's.
        if (down == AAX_SUCCESS || up == AAX_SUCCESS)
            event.stopPropagation();
    });
}

} // namespace corvid
