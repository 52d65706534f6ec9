#include "products/modular/HostControls.h"

#include "engine/core/process/MidiMessages.h"

namespace corvid::modular {

namespace {

constexpr int32_t userSource = ParameterSource::user;
// Every change but one that only moved the modulation offset.
constexpr int32_t notModulationOnly = ~ParameterSource::modulation;

void rename(ParameterBase& parameter, const std::wstring& name)
{
    if (parameter.name.str() == name)
        return;
    parameter.name = name;
    parameter.onNameChanged.emit(parameter, -1);
}

} // namespace

void followMacroName(const MacroHandles& macro, const std::shared_ptr<LifeToken>& tracker)
{
    macro.name->nameChanged.connect(
        tracker,
        [value = macro.value, source = macro.source](PersistentName& name, const std::wstring&, const std::wstring&) {
            rename(*value, name.getName());
            source->setName(name.getName());
        });
}

void nameLearnableSources(const MidiBindings& bindings, std::span<const LearnableHandles> sources)
{
    for (const LearnableHandles& learnable : sources)
        learnable.source->setName(midiSourceName(bindings.findBinding(learnable.value->index)));
}

void coupleProxyMacro(const MacroHandles& macro, detail::ParameterImpl<float>& proxy,
                      const std::shared_ptr<LifeToken>& tracker)
{
    detail::ParameterImpl<float>& own = *macro.value;
    proxy.setRawValue(own.value, userSource);
    rename(proxy, macro.source->getName());

    macro.name->nameChanged.connect(
        tracker, [&proxy](PersistentName& name, const std::wstring&, const std::wstring&) {
            rename(proxy, name.getName());
        });
    own.onValueChanged.connect(
        tracker, [&proxy](ParameterBase&, ParameterRawData, ParameterRawData raw) { proxy.setRaw(raw, userSource); },
        notModulationOnly);
    proxy.onGestureBegin.connect(tracker, [&own](ParameterBase&) {
        if (own.gestureActive)
            return;
        own.gestureActive = true;
        own.onGestureBegin.emit(own, -1);
    });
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

} // namespace corvid::modular
