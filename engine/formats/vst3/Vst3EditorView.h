#pragma once

#include "public.sdk/source/common/pluginview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstplugview.h"

#include <cstdint>
#include <memory>

namespace corvid {

class Editor;
class UI;
class UIWindowX11;
class Vst3;

// Holds a library reference for as long as the view exists.
class Vst3EditorModule : public Steinberg::CPluginView
{
public:
    Vst3EditorModule();
    ~Vst3EditorModule() override;
};

// The editor view a host embeds in its window: an X11 child of the host's window that
// shows the instance's editor UI and reports the size it draws, in the host's pixels, to
// the host's frame. It draws at the host's content scale when the host gives one, else at
// the desktop's. A host may size it within the limits of the editor's window size handler
// (a new size scales the UI); without one its size is fixed. Calls come on the host's main
// thread; none throws.
class Vst3Editor : public Vst3EditorModule,
                   public Steinberg::Vst::IParameterFinder,
                   public Steinberg::IPlugViewContentScaleSupport
{
public:
    explicit Vst3Editor(Vst3& controller);
    ~Vst3Editor() override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return Vst3EditorModule::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return Vst3EditorModule::release(); }

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

    // IParameterFinder
    Steinberg::tresult PLUGIN_API findParameter(Steinberg::int32 xPos, Steinberg::int32 yPos,
                                                Steinberg::Vst::ParamID& resultTag) override;

    void attachedToParent() override;
    void removedFromParent() override;

    // For tests.
    UIWindowX11& getWindow() const { return *window; }
    const Steinberg::ViewRect& getLastSize() const { return lastSize; }

private:
    Steinberg::ViewRect currentSize() const;
    // The size the view would take for a host's request.
    Steinberg::ViewRect constrainedSize(const Steinberg::ViewRect& asked) const;
    void reportSize();
    void releaseUiThread() noexcept;

    Vst3& controller;
    // Kept while the view lives: hosts may drop the instance first.
    std::shared_ptr<Editor> editor;
    std::shared_ptr<UI> ui;
    std::unique_ptr<UIWindowX11> window;
    Steinberg::ViewRect lastSize{0, 0, 0, 0};
    std::shared_ptr<void> runLoopUse;
    // While attached, the view holds the instance's UI thread on its own thread.
    bool holdsUiThread = false;
    // While the host sizes the view, the size it set is not sent back to it.
    bool hostSizing = false;
    // Tracks the connections to the UI; replaced on every removal.
    std::shared_ptr<int> connections;
};

} // namespace corvid
