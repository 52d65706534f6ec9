#pragma once

#include "engine/core/model/TipletInstance.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginDescriptor.h"
#include "engine/registry/PluginInstance.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvid {

class Editor;
class UIComponent;
class UITipletProxy;
class UIWindowTiplet;
class UndoHandler;

namespace tipletwrapperdetail {
class ParameterTipletWrapper;
class UndoHandlerHooksImpl;
} // namespace tipletwrapperdetail

// One working hosted module: a complete product instance created through the product
// registry with host kind 3 and its host's processor count, with one synchroniser per
// model pair. A module that hosts modules itself is fronted by the host proxy: the proxy is
// created first and handed to the module as its hosting instance, and every operation that
// names the front and the module acts on both (the proxy first, the module behind it).
class TipletInstanceImpl final : public TipletInstance
{
public:
    // Throws std::invalid_argument when no product of this build can build the module.
    TipletInstanceImpl(int32_t moduleId, uint16_t instanceId, int32_t hostContextValue);
    // The factory's builder: empty instead of throwing for such a module.
    static std::shared_ptr<TipletInstance> create(int32_t moduleId, uint16_t instanceId, int32_t hostContextValue);
    // What builds the proxy in front of a module that hosts modules. Null, the default, builds
    // the registered host proxy product; a fuzz target puts a far smaller product there, so
    // building nested hosts costs little next to reading them.
    using ProxyCreateFunction = PluginInstance (*)(HostContext context);
    static void setProxyCreateFunction(ProxyCreateFunction create) noexcept;
    ~TipletInstanceImpl() override;

    const PluginDescriptor& descriptor() const override { return description; }
    bool isProxied() const { return front.controller != module.controller; }
    // The proxy when proxied, else the module; the real module.
    const PluginInstance& frontInstance() const { return front; }
    const PluginInstance& moduleInstance() const { return module; }
    // What the host's undo entries apply the module's operations to.
    PluginInstance& moduleInstance() { return module; }
    ModelSynchronizer& frontSynchronizer() { return frontSync; }
    // Bound only when proxied.
    ModelSynchronizer& moduleSynchronizer() { return moduleSync; }

    void applyPendingChanges(int frames) noexcept override;
    void processMidi(const ProcessContext& context) noexcept override;
    void advanceRamps(float position) noexcept override;
    int process(ProcessContext& context, int processor, bool publishOutputs) override;
    void reset(int processor) override;
    void setLatencyOffset(int32_t samples) noexcept override;
    int32_t latencyOffset() const noexcept override;

    void setSampleRate(float rate) override;
    void setInputSources(std::shared_ptr<const InputConfig> sources) override;
    void setGlobalParameterRaw(int index, ParameterRawData raw) override;
    void setModulationSourceName(ModulationSourceId id, const std::wstring& name) override;
    void beginAtomicBlock() override;
    void endAtomicBlock() override;
    void clearSelectedModulationSource() override;
    void loadDefaultPreset() override;
    void pullDspOutputs() override;
    void setParameterByPath(int parameter, std::span<const uint32_t> path, float normalised) override;
    int getState(const char** bytes) override;
    void setState(const char* bytes, int length, int loadArgument) override;

    // Undo relay: the module's history (made by the instance while the module has none of
    // its own) records into the host's; see UndoHandlerHooksImpl.
    void setUndoHandler(std::weak_ptr<UndoGroupHandler> hostHandler) override;
    bool canUndo() override;
    bool canRedo() override;
    void notifyUndoBegins() override;
    void notifyUndoEnded() override;
    // The host's history while attached, else empty.
    std::shared_ptr<UndoHandler> hostUndoHandler() const;
    // The module's history (the module model's handler).
    std::shared_ptr<UndoHandler> moduleUndoHandler() const;

    bool isEnabled() const override;
    std::shared_ptr<ParameterBase> parameterWrapper(int index) override;
    // The front model's parameter `index`, or empty.
    std::shared_ptr<ParameterBase> frontParameter(int index) const;
    // The wrapper cache as it stands: one entry per index asked so far, empty ones unasked.
    const std::vector<std::shared_ptr<tipletwrapperdetail::ParameterTipletWrapper>>& parameterWrappers() const
    {
        return wrappers;
    }

    bool runsOnUiThread() const { return frontSync.isUiThread(); }

    // ---- the module's own editor shown in the host's panel ----

    // The real module's editor (behind the host proxy when proxied); empty when its product
    // has none.
    const std::shared_ptr<Editor>& moduleEditor() const { return module.editor; }
    // The window of the module editor's UI: it answers through the oldest proxy still there.
    // Bound to that UI when the first proxy shows the module, so modules never shown do
    // not make their controls.
    const std::shared_ptr<UIWindowTiplet>& window() const { return hostedWindow; }
    // The proxies showing the module, oldest first (each bridge adds its own).
    const std::vector<std::weak_ptr<UITipletProxy>>& proxies() const { return placeholders; }
    void addUiBridge(const std::shared_ptr<UITipletProxy>& proxy);
    // Drops that proxy's entry, or with an empty one (a proxy being destroyed) the first
    // expired entry; then re-targets the window.
    void removeUiBridge(const std::shared_ptr<UITipletProxy>& proxy);
    void updateWindowTarget();
    // A control of the module's panel that takes modulation, as it last announced itself.
    struct ModulationRegistration
    {
        std::weak_ptr<UIComponent> control;
        ModulationTargetId target;
        bool vertical = false;
        float anchorX = 0, anchorY = 0, offsetX = 0, offsetY = 0;
    };
    // The registrations of the panel's controls, in the order they came.
    const std::vector<ModulationRegistration>& modulationTargets() const { return registrations; }

private:
    struct Built
    {
        PluginDescriptor description;
        PluginInstance front;
        PluginInstance module;
    };

    // Both product instances, or nothing when the id is unknown or its product cannot build
    // a complete instance.
    static std::unique_ptr<Built> build(int32_t moduleId, int32_t hostContextValue);
    static Built buildOrThrow(int32_t moduleId, int32_t hostContextValue);
    TipletInstanceImpl(Built built, uint16_t instanceId, int32_t hostContextValue);

    // A parameter followed through its model's events rather than through its own: its
    // index in the model's complete list (-1: not listed), whether a change of it is an
    // edit of the module, and its index among the front model's globals (-1: not one).
    struct FollowedParameter
    {
        const ParameterBase* parameter = nullptr;
        int32_t index = -1;
        int32_t globalIndex = -1;
        bool edits = false;
    };
    using FollowedParameters = std::vector<FollowedParameter>; // sorted by parameter
    static const FollowedParameter* findFollowed(const FollowedParameters& followed, const ParameterBase& parameter);

    void connectModels();
    void followModel(EditorModel& model, const FollowedParameters& followed, ModelSynchronizer& synchronizer,
                     bool withGlobals);
    void onEdited();
    // The input choices of the front model's selectors and, behind the proxy, of the module
    // and the modules hosted in it; rebuildInputSelection also tells the host.
    void collectInputSelection();
    void rebuildInputSelection();
    // A nested module by instance id: through the registry on the UI thread, through the
    // processing-side lists elsewhere.
    std::shared_ptr<TipletInstance> findNested(uint16_t id);
    void installUndoHooks();
    void removeUndoHooks() noexcept;
    void onModuleUndoGroupBegun();
    void onModuleUndoGroupEnded();
    void onHostHistoryChanged();

    PluginDescriptor description;
    std::string stateCache;
    // Declared so that they go in order: connections, synchronisers (module first), then the
    // product instances (module first).
    PluginInstance front;
    PluginInstance module;
    ModelSynchronizer frontSync;
    ModelSynchronizer moduleSync;
    std::shared_ptr<int> keepAlive;

    // Undo relay. The host's history is held weakly: it belongs to the host's editor.
    std::shared_ptr<UndoHandler> ownHistory;
    std::weak_ptr<UndoHandler> moduleHistory;
    std::shared_ptr<tipletwrapperdetail::UndoHandlerHooksImpl> hooks;
    std::weak_ptr<UndoHandler> hostHistory;
    int32_t relayDepth = 0;  // the module's open groups relayed to the host
    int32_t attachMark = -1; // the host's change counter + 1 when it was attached

    std::vector<std::shared_ptr<tipletwrapperdetail::ParameterTipletWrapper>> wrappers;
    FollowedParameters followedFront;
    FollowedParameters followedModule; // only when proxied

    void watchModulationTargets();
    // Fires focusGained whenever the module's editor gains the focus.
    void relayEditorFocus();
    std::vector<std::weak_ptr<UITipletProxy>> placeholders;
    std::vector<ModulationRegistration> registrations;
    std::shared_ptr<UIWindowTiplet> hostedWindow;
    bool windowBound = false;
};

namespace hosting {

// Installs (and removes) the builder of hosted instances that the module lists use.
void startHosting();
void stopHosting();

} // namespace hosting

} // namespace corvid
