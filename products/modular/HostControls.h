#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/core/model/PersistentName.h"
#include "engine/platform/EventSlot.h"
#include "engine/core/model/StateStream.h"
#include "engine/platform/MidiBindings.h"
#include "engine/registry/HostContext.h"
#include "engine/registry/PluginInstance.h"
#include "products/modular/SourceEditorModels.h"

#include <array>
#include <optional>
#include <string>

#include <memory>
#include <span>

// The controller-side handlers every modular host has, whatever its counts: macro names,
// the names of learnable MIDI sources, and the coupling of its macros with those of the
// host proxy when it runs behind one. Main thread only.

namespace corvid {
class Controller;
} // namespace corvid

namespace corvid::modular {

// A macro knob as its controller reaches it.
struct MacroHandles
{
    PersistentName* name = nullptr;
    detail::ParameterImpl<float>* value = nullptr;
    ModulationSourceInfo* source = nullptr;
};

// A source named after the MIDI control bound to its value parameter.
struct LearnableHandles
{
    ParameterBase* value = nullptr;
    ModulationSourceInfo* source = nullptr;
};

// From now on the macro's value parameter and its source record take every name the
// macro's persistent name gets. Ends with `tracker`.
void followMacroName(const MacroHandles& macro, const std::shared_ptr<LifeToken>& tracker);

// Each source takes the name of the MIDI control bound to its value parameter ("Unbound CC"
// when there is none).
void nameLearnableSources(const MidiBindings& bindings, std::span<const LearnableHandles> sources);

// Couples a macro with the proxy's macro value `proxy` both ways: the proxy starts at the
// macro's value and with its name, then follows its renames; changes flow either way
// (except those that only move the modulation offset), and the proxy's gestures become the
// macro's. A value mirrored back is unchanged and goes no further. Ends with `tracker`.
void coupleProxyMacro(const MacroHandles& macro, detail::ParameterImpl<float>& proxy,
                      const std::shared_ptr<LifeToken>& tracker);

// A host's sources as its controller sets them up: the fixed MIDI bindings (slots 1, 128,
// 130, 131, 129 to the mod wheel, pitch wheel, note, velocity and pressure, whatever the
// stored bindings held), the names shown for its sources, its macros named "Macro n" and
// followed by their parameters and records from now on, and its learnable sources named
// after their bindings whenever those change. Ends with `tracker`.
void setUpHostSources(const HostSourceModels& m, MidiBindings* bindings, const std::shared_ptr<LifeToken>& tracker);

// Names the learnable sources after the controls bound to them now.
void nameLearnableSources(const HostSourceModels& m, const MidiBindings& bindings);

// The name hosts list a macro or MIDI source value under ("Macro 2 (Drive)", "MIDI >
// Unused 4"); nothing for any other parameter.
std::optional<std::wstring> hostSourceDisplayName(const HostSourceModels& m, const ParameterBase& parameter);

// Couples each macro with the proxy's macro value of its number (coupleProxyMacro).
void coupleProxyMacros(const HostSourceModels& m, const std::array<detail::ParameterImpl<float>*, kMacroCount>& proxy,
                       const std::shared_ptr<LifeToken>& tracker);

// Behind the host proxy (a hosting instance whose model is a `ProxyModel`), couples the
// eight macros with the proxy's and returns the proxy's model; null otherwise (any other
// hosting context is left alone).
template <class ProxyModel>
std::shared_ptr<ProxyModel> coupleHostProxy(const HostSourceModels& m, HostContext context,
                                            const std::shared_ptr<LifeToken>& tracker)
{
    if (!context.hostingInstance)
        return nullptr;
    auto proxy = std::dynamic_pointer_cast<ProxyModel>(context.hostingInstance->editorModel);
    if (!proxy)
        return nullptr;
    std::array<detail::ParameterImpl<float>*, kMacroCount> values{};
    for (int n = 0; n < kMacroCount; ++n)
        values[static_cast<size_t>(n)] = &proxy->macros[static_cast<size_t>(n)].value;
    coupleProxyMacros(m, values, tracker);
    return proxy;
}

// What a host's body of an older layout holds in the controller's part: the macro names of
// bodies up to `namesUntil` and the edited mark of format 2 and older bodies from
// `editedFrom`. Read after the metadata text, applied once the model took its body.
class OlderControllerFields
{
public:
    OlderControllerFields(int32_t namesUntil, int32_t editedFrom) : namesUntil(namesUntil), editedFrom(editedFrom) {}

    void clear() { fields = {}; }
    // Reads what the body holds into scratch; throws StateBlobError when it is cut short.
    void read(StateStream& s);
    // The names read, with source mask `user`.
    void applyNames(const HostSourceModels& m);
    // Format 2 and older: the edited mark read (host state) or clear (preset).
    void applyEdited(Controller& controller, const StateStream& s);

private:
    int32_t namesUntil;
    int32_t editedFrom;
    struct Fields
    {
        std::optional<std::array<std::wstring, kMacroCount>> macroNames;
        bool edited = true;
    } fields;
};

} // namespace corvid::modular
