/*
 * Sets up the editor side of a modular host's sources: their names, default MIDI bindings, the
 * link between macros and a host proxy's parameters, and fields read from older saved states. Most
 * of it works through callbacks connected with a life token: a macro's persistent name drives the
 * names of its value, its source and its proxy parameter. The callbacks hold plain pointers and
 * references, so the models and proxy parameters must live as long as the callbacks can run. Older
 * fields are first read from the stream and applied in separate calls.
 */
#include "products/modular/HostControls.h"

#include "engine/control/Controller.h"
#include "engine/control/StateBlob.h"
#include "engine/core/process/MidiMessages.h"

namespace corvid::modular {

namespace {

constexpr int32_t userSource = ParameterSource::user;
// Every change but one that only moved the modulation offset.
constexpr int32_t notModulationOnly = ~ParameterSource::modulation;

void rename(ParameterBase& parameter, const std::wstring& name)
{
    // An unchanged name sends no notice, so listeners do not refresh for nothing.
    if (parameter.name.str() == name)
        return;
    parameter.name = name;
    parameter.onNameChanged.emit(parameter, -1);
}

} // namespace

void followMacroName(const MacroHandles& macro, const std::shared_ptr<LifeToken>& tracker)
{
    // The handles are copied out one by one because `macro` may be a temporary, as it is in
    // `setUpHostSources`.
    macro.name->nameChanged.connect(
        tracker,
        [value = macro.value, source = macro.source](PersistentName& name, const std::wstring&, const std::wstring&) {
            rename(*value, name.getName());
            source->setName(name.getName());
        });
}

void nameLearnableSources(const MidiBindings& bindings, std::span<const LearnableHandles> sources)
{
    // Each name is looked up through the value's parameter index, the same index `setBinding` is
    // given.
    for (const LearnableHandles& learnable : sources)
        learnable.source->setName(midiSourceName(bindings.findBinding(learnable.value->index)));
}

void coupleProxyMacro(const MacroHandles& macro, detail::ParameterImpl<float>& proxy,
                      const std::shared_ptr<LifeToken>& tracker)
{
    detail::ParameterImpl<float>& own = *macro.value;
    // The macro's own value and name win at the start. Copying them before the callbacks below are
    // connected keeps this first write from coming back through them.
    proxy.setRawValue(own.value, userSource);
    rename(proxy, macro.source->getName());

    macro.name->nameChanged.connect(
        tracker, [&proxy](PersistentName& name, const std::wstring&, const std::wstring&) {
            rename(proxy, name.getName());
        });
    own.onValueChanged.connect(
        tracker, [&proxy](ParameterBase&, ParameterRawData, ParameterRawData raw) { proxy.setRaw(raw, userSource); },
        notModulationOnly);
    // Gestures pass from the proxy to the macro only. The flag drops a second begin while one is
    // running, and it is set before the notice so that listeners already see the gesture as
    // active.
    proxy.onGestureBegin.connect(tracker, [&own](ParameterBase&) {
        if (own.gestureActive)
            return;
        own.gestureActive = true;
        own.onGestureBegin.emit(own, -1);
    });
    // An end without a running gesture is dropped, so begin and end notices sent from here stay
    // paired.
    proxy.onGestureEnd.connect(tracker, [&own](ParameterBase&) {
        if (!own.gestureActive)
            return;
        own.gestureActive = false;
        own.onGestureEnd.emit(own, -1);
    });
    proxy.onValueChanged.connect(
        tracker, [&own](ParameterBase&, ParameterRawData, ParameterRawData raw) { own.setRaw(raw, userSource); },
        notModulationOnly);
}

void setUpHostSources(const HostSourceModels& m, MidiBindings* bindings, const std::shared_ptr<LifeToken>& tracker)
{
    MidiEditorModel& midi = m.midi;
    // A new instance makes the defaults again, whatever the shared table held.
    if (bindings) {
        bindings->setBinding(1, midi.modWheel.value.index);
        bindings->setBinding(128, midi.pitchWheel.value.index);
        bindings->setBinding(130, midi.sources[0].value.index);
        bindings->setBinding(131, midi.sources[1].value.index);
        bindings->setBinding(129, midi.sources[2].value.index);
        // Connected after the defaults above, so setting them does not run it. `m` is captured by
        // value because the callback runs after this call has returned.
        bindings->onChanged.connect(tracker, [m, bindings] { nameLearnableSources(m, *bindings); });
    }

    // These three have fixed names; `nameLearnableSources` renames only the six sources after
    // them.
    midi.sources[0].source.setName(L"Note");
    midi.sources[1].source.setName(L"Velocity");
    midi.sources[2].source.setName(L"Pressure");
    m.envelopes[0].source.setName(L"ENV 1");
    m.envelopes[1].source.setName(L"ENV 2");
    m.lfos[0].source.setName(L"LFO 1");
    m.lfos[1].source.setName(L"LFO 2");

    for (int n = 0; n < kMacroCount; ++n) {
        MacroModulationSourceEditorModel& macro = m.macros[static_cast<size_t>(n)];
        followMacroName({&macro.persistentName, &macro.value, &macro.source}, tracker);
        // Named after `followMacroName` has connected, so the new name is carried on to the value
        // and the source.
        macro.persistentName.setName(L"Macro " + std::to_wstring(n + 1), userSource);
    }
}

void nameLearnableSources(const HostSourceModels& m, const MidiBindings& bindings)
{
    std::array<LearnableHandles, kLearnableCount> learnable;
    for (int k = 0; k < kLearnableCount; ++k) {
        // The learnable sources are the last six of nine: k = 0 gives index 3 and k = 5 gives
        // index 8.
        auto& source = m.midi.sources[static_cast<size_t>(kMidiSourceCount - kLearnableCount + k)];
        learnable[static_cast<size_t>(k)] = {&source.value, &source.source};
    }
    nameLearnableSources(bindings, learnable);
}

// Parameters are matched by address, and one that belongs to no macro or MIDI entry gives no name.
std::optional<std::wstring> hostSourceDisplayName(const HostSourceModels& m, const ParameterBase& parameter)
{
    for (int n = 0; n < kMacroCount; ++n) {
        if (&parameter == &m.macros[static_cast<size_t>(n)].value) {
            const std::wstring text = L"Macro " + std::to_wstring(n + 1);
            const std::wstring& name = parameter.name.str();
            // The third macro reads "Macro 3" under its default name and "Macro 3 (Cutoff)" once
            // it is called Cutoff.
            return name == text ? text : text + L" (" + name + L")";
        }
    }
    int number = 1;
    for (const auto& source : m.midi.sources) {
        if (&parameter == &source.value)
            return L"MIDI > Unused " + std::to_wstring(number);
        ++number;
    }
    // The count runs on from the sources: after nine of them the first output is number 10.
    for (const auto& output : m.midi.outputs) {
        if (&parameter == &output.value)
            return L"MIDI > Unused " + std::to_wstring(number);
        ++number;
    }
    return std::nullopt;
}

void coupleProxyMacros(const HostSourceModels& m, const std::array<detail::ParameterImpl<float>*, kMacroCount>& proxy,
                       const std::shared_ptr<LifeToken>& tracker)
{
    // Proxy parameter n pairs with macro n; all eight pointers are dereferenced, so none may be
    // null.
    for (int n = 0; n < kMacroCount; ++n) {
        MacroModulationSourceEditorModel& macro = m.macros[static_cast<size_t>(n)];
        coupleProxyMacro({&macro.persistentName, &macro.value, &macro.source}, *proxy[static_cast<size_t>(n)], tracker);
    }
}

void OlderControllerFields::read(StateStream& s)
{
    // Cleared first, so a state without these fields does not keep those of the one read before.
    fields = {};
    // The stream has no room for skipping: the names, then the edited byte, must be taken exactly
    // when the versions say they are there, or whatever is read next starts at the wrong place.
    if (s.stateVersion <= namesUntil) {
        std::array<std::wstring, kMacroCount> names;
        for (std::wstring& name : names)
            name = StateBlob::readText(*s.in);
        fields.macroNames = std::move(names);
    }
    if (s.stateVersion >= editedFrom && s.formatVersion <= 2)
        fields.edited = StateBlob::readByte(*s.in) != 0;
}

void OlderControllerFields::applyNames(const HostSourceModels& m)
{
    // No names were read, so the macros keep the ones they have; this differs from names that were
    // read as empty.
    if (!fields.macroNames)
        return;
    for (int n = 0; n < kMacroCount; ++n)
        m.macros[static_cast<size_t>(n)].persistentName.setName((*fields.macroNames)[static_cast<size_t>(n)],
                                                                userSource);
}

void OlderControllerFields::applyEdited(Controller& controller, const StateStream& s)
{
    // Later formats leave the controller's flag alone. In older ones a state in preset mode or
    // above counts as unedited, even when the byte read was set.
    if (s.formatVersion <= 2)
        controller.setPresetEdited(s.mode < StateBlob::presetMode && fields.edited);
}

} // namespace corvid::modular
