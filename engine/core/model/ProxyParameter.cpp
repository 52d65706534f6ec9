/*
 * Keeps two parameters of one value type in step while they are linked. setTarget copies the
 * target's settings with the link down, then connectLinks subscribes handlers to the value,
 * gesture and name events of both sides, and each handler passes a change across. That makes the
 * other side fire too, so each kind of event has its own stop against echoes: syncDepth for
 * values, linkGesture for gestures, a comparison for names.
 */
#include "engine/core/model/ProxyParameter.h"

#include <utility>

namespace corvid {

namespace {

// Holds the echo guard raised for the length of one copy, exceptions included.
struct SyncGuard
{
    explicit SyncGuard(int32_t& depth) : depth(depth) { ++depth; }
    ~SyncGuard() { --depth; }
    // A copy would lower the counter a second time without having raised it.
    SyncGuard(const SyncGuard&) = delete;
    SyncGuard& operator=(const SyncGuard&) = delete;
    int32_t& depth;
};

// Copies `from`'s modulation into `to` and tells `to`'s listeners, then its value.
template <typename T>
void copyAcross(Parameter<T, false>& from, Parameter<T, false>& to)
{
    if (to.modulation != from.modulation) {
        to.modulation = from.modulation;
        // The value has not moved yet, so the same raw data serves as both raw arguments.
        const ParameterRawData raw = to.getRaw();
        to.onValueChanged.emit(to, raw, raw, ParameterSource::modulation);
    }
    // The handlers are not given the source of the change they forward, so the copy goes out as a
    // user change.
    to.setRawValue(from.value, ParameterSource::user);
}

} // namespace

template <typename T>
ParameterProxy<T>::ParameterProxy()
{
    this->setup(std::wstring(), T{}, nullptr, nullptr, false, std::wstring(), false, 0, 0, true);
}

template <typename T>
ParameterProxy<T>::~ParameterProxy()
{
    disconnectLinks();
}

template <typename T>
void ParameterProxy<T>::setTarget(std::shared_ptr<Target> target)
{
    // A gesture begun here and forwarded to the old target ends there: left open, it would
    // keep the undo group it opened from ever closing. One the target's side began is not ours.
    const bool forwarded = linkGesture && this->gestureActive;
    linkGesture = false;
    // Has to run before proxyTarget changes, because it finds the old subscriptions through that
    // pointer.
    disconnectLinks();
    const std::shared_ptr<Target> previous = std::exchange(proxyTarget, std::move(target));
    if (forwarded && previous && previous->gestureActive) {
        previous->gestureActive = false;
        previous->onGestureEnd.emit(*previous, -1);
    }
    // Detaching leaves the proxy with the last target's value, name and settings.
    if (!proxyTarget)
        return;

    Target& t = *proxyTarget;
    this->mapper = t.mapper;
    this->defaultValue = t.defaultValue;
    this->normalised = t.getNormalised();
    // Storing under the text lock also marks the cached text stale.
    this->storeValue([&] {
        this->formatter = t.formatter;
        this->value = t.value;
    });
    if (t.name != this->name) {
        this->name = t.name;
        this->onNameChanged.emit(*this, -1);
    }
    this->index = t.index;
    this->hostIndex = t.hostIndex;
    this->targetId = t.targetId;
    this->globalIndex = t.globalIndex;
    this->modulatable = t.modulatable;
    this->owner = t.owner;
    this->editExempt = t.editExempt;
    this->flow = t.flow;
    this->saveScope = t.saveScope;

    // Connecting last keeps the name event fired above from being handled as an edit of the proxy.
    connectLinks();
}

// Needs a non-null proxyTarget and links that are down. disconnectLinks must mirror these eight
// subscriptions.
template <typename T>
void ParameterProxy<T>::connectLinks()
{
    Target& t = *proxyTarget;
    this->onValueChanged.connectUntracked(this, &ParameterProxy::onOwnValueChanged);
    this->onGestureBegin.connectUntracked(this, &ParameterProxy::onOwnGestureBegin);
    this->onGestureEnd.connectUntracked(this, &ParameterProxy::onOwnGestureEnd);
    this->onNameChanged.connectUntracked(this, &ParameterProxy::onOwnNameChanged);
    t.onValueChanged.connectUntracked(this, &ParameterProxy::onTargetValueChanged);
    t.onGestureBegin.connectUntracked(this, &ParameterProxy::onTargetGestureBegin);
    t.onGestureEnd.connectUntracked(this, &ParameterProxy::onTargetGestureEnd);
    t.onNameChanged.connectUntracked(this, &ParameterProxy::onTargetNameChanged);
}

template <typename T>
void ParameterProxy<T>::disconnectLinks()
{
    if (!proxyTarget)
        return;
    Target& t = *proxyTarget;
    this->onValueChanged.disconnect(this, &ParameterProxy::onOwnValueChanged);
    this->onGestureBegin.disconnect(this, &ParameterProxy::onOwnGestureBegin);
    this->onGestureEnd.disconnect(this, &ParameterProxy::onOwnGestureEnd);
    this->onNameChanged.disconnect(this, &ParameterProxy::onOwnNameChanged);
    t.onValueChanged.disconnect(this, &ParameterProxy::onTargetValueChanged);
    t.onGestureBegin.disconnect(this, &ParameterProxy::onTargetGestureBegin);
    t.onGestureEnd.disconnect(this, &ParameterProxy::onTargetGestureEnd);
    t.onNameChanged.disconnect(this, &ParameterProxy::onTargetNameChanged);
}

template <typename T>
void ParameterProxy<T>::onOwnValueChanged(ParameterBase&, ParameterRawData, ParameterRawData)
{
    if (syncDepth != 0 || !proxyTarget)
        return;
    // Example: the proxy goes to 0.5, syncDepth rises to 1, the target takes 0.5 and fires,
    // onTargetValueChanged sees 1 and returns, and syncDepth falls back to 0.
    SyncGuard guard(syncDepth);
    copyAcross<T>(*this, *proxyTarget);
}

template <typename T>
void ParameterProxy<T>::onTargetValueChanged(ParameterBase&, ParameterRawData, ParameterRawData)
{
    if (syncDepth != 0 || !proxyTarget)
        return;
    SyncGuard guard(syncDepth);
    copyAcross<T>(*proxyTarget, *this);
}

template <typename T>
void ParameterProxy<T>::onOwnGestureBegin(ParameterBase&)
{
    if (linkGesture || !proxyTarget)
        return;
    // Set before the target fires, so onTargetGestureBegin returns at once. A target already in a
    // gesture gets no second begin.
    linkGesture = true;
    Target& t = *proxyTarget;
    if (!t.gestureActive) {
        t.gestureActive = true;
        t.onGestureBegin.emit(t, -1);
    }
}

template <typename T>
void ParameterProxy<T>::onOwnGestureEnd(ParameterBase&)
{
    if (!linkGesture || !proxyTarget)
        return;
    // Cleared before the emit because onTargetGestureEnd acts only while the flag is set.
    linkGesture = false;
    Target& t = *proxyTarget;
    if (t.gestureActive) {
        t.gestureActive = false;
        t.onGestureEnd.emit(t, -1);
    }
}

template <typename T>
void ParameterProxy<T>::onTargetGestureBegin(ParameterBase&)
{
    if (linkGesture)
        return;
    // With the flag already up, onOwnGestureBegin ignores the event emitted here.
    linkGesture = true;
    this->onGestureBegin.emit(*this, -1);
}

template <typename T>
void ParameterProxy<T>::onTargetGestureEnd(ParameterBase&)
{
    if (!linkGesture)
        return;
    linkGesture = false;
    this->onGestureEnd.emit(*this, -1);
}

template <typename T>
void ParameterProxy<T>::onOwnNameChanged(ParameterBase&)
{
    if (!proxyTarget || proxyTarget->name == this->name)
        return;
    // Assigned before the event, so onTargetNameChanged finds equal names and stops.
    proxyTarget->name = this->name;
    proxyTarget->onNameChanged.emit(*proxyTarget, -1);
}

template <typename T>
void ParameterProxy<T>::onTargetNameChanged(ParameterBase&)
{
    if (!proxyTarget || proxyTarget->name == this->name)
        return;
    this->name = proxyTarget->name;
    this->onNameChanged.emit(*this, -1);
}

// The member bodies are visible only here, so a proxy of another type needs its own line.
template class ParameterProxy<float>;
template class ParameterProxy<int32_t>;

} // namespace corvid
