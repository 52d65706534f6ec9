#pragma once

#include "engine/core/Parameter.h"
#include "engine/core/model/ModulationSourceInfo.h"
#include "engine/core/model/PersistentName.h"
#include "engine/platform/EventSlot.h"
#include "engine/platform/MidiBindings.h"

#include <memory>
#include <span>

// The controller-side handlers every modular host has, whatever its counts: macro names,
// the names of learnable MIDI sources, and the coupling of its macros with those of the
// host proxy when it runs behind one. Main thread only.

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

} // namespace corvid::modular
