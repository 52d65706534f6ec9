#include "engine/formats/vst3/Vst3EditorView.h"

#include "engine/core/Library.h"
#include "engine/core/Parameter.h"
#include "engine/formats/vst3/Vst3.h"
#include "engine/formats/vst3/Vst3RunLoop.h"
#include "engine/platform/ExceptionReporting.h"
#include "engine/platform/Logger.h"
#include "engine/platform/MainLoop.h"
#include "engine/platform/x11/UIWindowX11.h"
#include "engine/ui/editor/Editor.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/widgets/WindowSizeHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Steinberg {
DEF_CLASS_IID(IPlugFrame)
DEF_CLASS_IID(IPlugViewContentScaleSupport)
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
    if (FUnknownPrivate::iidEqual(iid, IPlugViewContentScaleSupport::iid)) {
        addRef();
        *obj = static_cast<IPlugViewContentScaleSupport*>(this);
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
    // X11 hosts size their windows in pixels: the view's are the ones it draws.
    const ISize pixels = ui->pixelSizeRounded();
    return ViewRect(0, 0, pixels.width, pixels.height);
}

ViewRect Vst3Editor::constrainedSize(const ViewRect& asked) const
{
    const auto handler = editor ? editor->getWindowSizeHandler() : nullptr;
    const float k = ui->pixelScale();
    if (!handler || !(k > 0))
        return currentSize();
    // The handler takes the window's size in UI units at the current scale, as the grip gives it.
    float width = static_cast<float>(asked.getWidth()) / k;
    float height = static_cast<float>(asked.getHeight()) / k;
    float scale = 1.0f;
    if (!handler->previewResize(width, height, scale))
        return currentSize();
    // Rounded as the UI rounds its own pixel size.
    const float pixels = scale * ui->backingScale();
    return ViewRect(0, 0, static_cast<int32>(std::lround(width * pixels)),
                    static_cast<int32>(std::lround(height * pixels)));
}

tresult PLUGIN_API Vst3Editor::getSize(ViewRect* size)
{
    if (!size)
        return kInvalidArgument;
    return runGuarded(tresult{kResultFalse}, [&]() -> tresult {
        *size = currentSize();
        return kResultOk;
    });
}

tresult PLUGIN_API Vst3Editor::canResize()
{
    return runGuarded(tresult{kResultFalse}, [&]() -> tresult {
        return editor && editor->getWindowSizeHandler() ? kResultTrue : kResultFalse;
    });
}

tresult PLUGIN_API Vst3Editor::onSize(ViewRect* newSize)
{
    if (!newSize)
        return kInvalidArgument;
    return runGuarded(tresult{kResultFalse}, [&]() -> tresult {
        const auto handler = editor ? editor->getWindowSizeHandler() : nullptr;
        // The host's window has this size now, whatever the view makes of it.
        lastSize = ViewRect(0, 0, newSize->getWidth(), newSize->getHeight());
        if (handler) {
            const ViewRect now = currentSize();
            if (now.getWidth() != newSize->getWidth() || now.getHeight() != newSize->getHeight()) {
                const float k = ui->pixelScale();
                hostSizing = true;
                runGuarded([&] {
                    handler->resizeTo(static_cast<float>(newSize->getWidth()) / k,
                                      static_cast<float>(newSize->getHeight()) / k);
                    ui->validate();
                });
                hostSizing = false;
            }
        }
        // A size outside the limits: the host hears the one the view took, once this call has returned.
        const ViewRect taken = currentSize();
        if (plugFrame && (taken.getWidth() != lastSize.getWidth() || taken.getHeight() != lastSize.getHeight())) {
            std::weak_ptr<int> token = connections;
            MainLoop::current()->post([this, token] {
                if (!token.expired())
                    runGuarded([&] { reportSize(); });
            });
        }
        return kResultOk;
    });
}

tresult PLUGIN_API Vst3Editor::checkSizeConstraint(ViewRect* rect)
{
    if (!rect)
        return kInvalidArgument;
    return runGuarded(tresult{kResultFalse}, [&]() -> tresult {
        *rect = constrainedSize(*rect);
        return kResultOk;
    });
}

tresult PLUGIN_API Vst3Editor::setContentScaleFactor(ScaleFactor factor)
{
    if (!(factor > 0) || !std::isfinite(factor))
        return kInvalidArgument;
    return runGuarded(tresult{kResultFalse}, [&]() -> tresult {
        // The desktop's range of scales; the host's choice outranks the desktop's.
        window->setHostBackingScale(std::clamp(factor, 1.0f, 4.0f));
        // Closed, the window leaves the UI alone: the size the host asks next is drawn at it.
        ui->setBackingScale(window->getBackingScale());
        ui->validate();
        return kResultTrue;
    });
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
    if (!plugFrame || hostSizing)
        return;
    ViewRect size = currentSize();
    if (size.getWidth() != lastSize.getWidth() || size.getHeight() != lastSize.getHeight())
        plugFrame->resizeView(this, &size);
    lastSize = size;
}

} // namespace corvid
