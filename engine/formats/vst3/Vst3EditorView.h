#pragma once

#include "public.sdk/source/common/pluginview.h"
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
// shows the instance's editor UI and reports the UI's size to the host's frame. The
// host cannot size it. Calls come on the host's main thread; none throws.
class Vst3Editor : public Vst3EditorModule, public Steinberg::Vst::IParameterFinder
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
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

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
    // Tracks the connections to the UI; replaced on every removal.
    std::shared_ptr<int> connections;
};

} // namespace corvid
