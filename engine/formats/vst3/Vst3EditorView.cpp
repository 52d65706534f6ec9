#include "engine/formats/vst3/Vst3EditorView.h"

#include "engine/core/Library.h"
#include "engine/core/Parameter.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3RunLoop.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/toolkit/UI.h"

#include <cstring>

namespace Steinberg {
DEF_CLASS_IID(IPlugFrame)
} // namespace Steinberg

namespace corvid {

using namespace Steinberg;

Vst3EditorModule::Vst3EditorModule()
{
    acquireGlobals();
}

Vst3EditorModule::~Vst3EditorModule()
{
    releaseGlobals();
}

Vst3Editor::Vst3Editor(Vst3& owner) : controller(owner), connections(std::make_shared<int>(0))
{
    // Hosts may release the controller before the view: keep it while the view lives.
    controller.addRef();
    editor = controller.getInstance().editor;
    ui = editor ? editor->ui : std::make_shared<UI>();
    window = std::make_unique<UIWindowX11>();
    window->setBackingScaleEnabled(true);
    ui->setBackingScale(window->getBackingScale());
    ui->validate();
}

Vst3Editor::~Vst3Editor()
{
    runGuarded([&] {
        connections.reset();
        window->close();
        window.reset();
        ui.reset();
        editor.reset();
        runLoopUse.reset();
    });
    releaseUiThread();
    controller.release();
}

tresult PLUGIN_API Vst3Editor::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    if (FUnknownPrivate::iidEqual(iid, Vst::IParameterFinder::iid)) {
        addRef();
        *obj = static_cast<Vst::IParameterFinder*>(this);
        return kResultOk;
    }
    if (FUnknownPrivate::iidEqual(iid, IPlugView::iid)) {
        addRef();
        *obj = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    return Vst3EditorModule::queryInterface(iid, obj);
}

tresult PLUGIN_API Vst3Editor::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Vst3Editor::attached(void* parent, FIDString type)
{
    // A window of another platform or none at all would make the child request fail
    // or land on the wrong window: refuse it instead.
    if (!parent || isPlatformTypeSupported(type) != kResultTrue || isAttached())
        return kResultFalse;
    return runGuarded(tresult{kResultFalse}, [&]() -> tresult {
        CPluginView::attached(parent, type);
        if (!window->isOpen()) {
            systemWindow = nullptr;
            return kResultFalse;
        }
        return kResultOk;
    });
}

tresult PLUGIN_API Vst3Editor::removed()
{
    if (!isAttached())
        return kResultFalse;
    return runGuarded(tresult{kResultFalse}, [&]() -> tresult { return CPluginView::removed(); });
}

void Vst3Editor::attachedToParent()
{
    // Timers and the X connection go on the host's run loop when it offers one.
    if (plugFrame && !runLoopUse) {
        Linux::IRunLoop* hostLoop = nullptr;
        if (plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&hostLoop)) == kResultOk
            && hostLoop) {
            runLoopUse = Vst3RunLoop::install(hostLoop);
            hostLoop->release();
        }
    }
    // Values the host set elsewhere are in the model before the editor shows it.
    if (!holdsUiThread) {
        controller.getSynchronizer().holdUiThread();
        holdsUiThread = true;
    }
    window->open(WindowKind::Embedded, 0, reinterpret_cast<NativeView>(systemWindow), ui);
    if (!window->isOpen()) {
        logWarning(L"The editor view could not be shown in the host's window");
        runLoopUse.reset();
        releaseUiThread();
        return;
    }
    ui->onPixelSizeChanged.connect(connections, [this] { reportSize(); });
    window->onTick.connect(connections, [this](UIWindow&) { controller.getSynchronizer().pullDspOutputs(); });
    ui->validate();
    if (plugFrame)
        reportSize();
}

void Vst3Editor::removedFromParent()
{
    connections = std::make_shared<int>(0);
    window->close();
    runLoopUse.reset();
    releaseUiThread();
}

void Vst3Editor::releaseUiThread() noexcept
{
    if (holdsUiThread) {
        controller.getSynchronizer().releaseUiThread();
        holdsUiThread = false;
    }
}

ViewRect Vst3Editor::currentSize() const
{
    const ISize pixels = ui->pixelSizeRounded();
    const float scale = ui->backingScale();
    return ViewRect(0, 0, static_cast<int32>(static_cast<float>(pixels.width) / scale),
                    static_cast<int32>(static_cast<float>(pixels.height) / scale));
}

tresult PLUGIN_API Vst3Editor::getSize(ViewRect* size)
{
    if (!size)
        return kInvalidArgument;
    *size = currentSize();
    return kResultOk;
}

tresult PLUGIN_API Vst3Editor::onSize(ViewRect*)
{
    return kResultOk;
}

tresult PLUGIN_API Vst3Editor::checkSizeConstraint(ViewRect* rect)
{
    if (!rect)
        return kInvalidArgument;
    *rect = currentSize();
    return kResultOk;
}

tresult PLUGIN_API Vst3Editor::findParameter(int32 xPos, int32 yPos, Vst::ParamID& resultTag)
{
    return runGuarded(tresult{kResultFalse}, [&]() -> tresult {
        const auto found = queryParametersAt(*ui, static_cast<float>(xPos), static_cast<float>(yPos));
        if (found.empty() || !found.front())
            return kResultFalse;
        const ParameterBase& parameter = *found.front();
        // Only the host's own parameters have a tag it knows.
        if (parameter.hostIndex == -1 || parameter.index < 0)
            return kResultFalse;
        resultTag = static_cast<Vst::ParamID>(parameter.index);
        return kResultOk;
    });
}

void Vst3Editor::reportSize()
{
    if (!plugFrame)
        return;
    ViewRect size = currentSize();
    if (size.getWidth() != lastSize.getWidth() || size.getHeight() != lastSize.getHeight())
        plugFrame->resizeView(this, &size);
    lastSize = size;
}

} // namespace corvid
