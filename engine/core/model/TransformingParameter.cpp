/*
 * Keeps a converted copy of a source parameter in step with it and carries edits of that copy on
 * to a target. A change of the source reaches pull, which converts it and marks the result
 * derived; other changes of the view reach push, which writes the inverse to the target, again
 * marked derived. Neither handler listens to derived changes, so source and target may be the same
 * parameter.
 */
#include "engine/core/model/TransformingParameter.h"

namespace corvid {

namespace {

// Changes that one side makes on behalf of the other carry `derived`; both handlers
// ignore that source, so a change never bounces back and forth.
constexpr int32_t notDerived = ~ParameterSource::derived;

} // namespace

TransformingParameter<float>::TransformingParameter()
{
    onValueChanged.connectUntracked(this, &TransformingParameter::push, notDerived);
}

TransformingParameter<float>::~TransformingParameter()
{
    if (source)
        source->onValueChanged.disconnect(this, &TransformingParameter::pull);
    // The functions go before the keep-alives, since they may be bound to the objects those hold.
    forward = nullptr;
    backward = nullptr;
    forwardKeepAlive.reset();
    backwardKeepAlive.reset();
    target.reset();
    source.reset();
}

void TransformingParameter<float>::bindSource(std::shared_ptr<Parameter<float, false>> newSource, Function newForward,
                                              std::shared_ptr<void> keepAlive)
{
    if (source)
        source->onValueChanged.disconnect(this, &TransformingParameter::pull);
    source = std::move(newSource);
    forward = std::move(newForward);
    forwardKeepAlive = std::move(keepAlive);
    if (!source)
        return;
    source->onValueChanged.connectUntracked(this, &TransformingParameter::pull, notDerived);
    // Sent as user, not derived, so push hears it: a target that is already bound can be written
    // while the source is being bound.
    if (forward)
        setRawValue(forward(source->value), ParameterSource::user);
}

void TransformingParameter<float>::bindTarget(std::shared_ptr<Parameter<float, false>> newTarget, Function newBackward,
                                              std::shared_ptr<void> keepAlive)
{
    target = std::move(newTarget);
    backward = std::move(newBackward);
    backwardKeepAlive = std::move(keepAlive);
}

void TransformingParameter<float>::pull(ParameterBase&, ParameterRawData, ParameterRawData)
{
    if (!source || !forward)
        return;
    setRawValue(forward(source->value), ParameterSource::derived);
    if (source->modulation != modulation) {
        modulation = source->modulation;
        // This event is about the modulation alone, so it carries the same raw value as old and
        // new.
        const ParameterRawData raw = getRaw();
        onValueChanged.emit(*this, raw, raw, ParameterSource::derived);
    }
}

void TransformingParameter<float>::push(ParameterBase&, ParameterRawData, ParameterRawData)
{
    if (backward && target)
        target->setRawValue(backward(value), ParameterSource::derived);
}

} // namespace corvid
