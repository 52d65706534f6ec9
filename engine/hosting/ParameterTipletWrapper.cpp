/*
 * Passes text between a host-side parameter and the one at the same index in a hosted module's
 * front model. Calls lock the weak instance pointer and look the parameter up afresh, so the
 * wrapper stores no pointer to it. The name is a copy instead: the constructor fills it, and the
 * connection made in create refreshes it after a rename.
 */
#include "engine/hosting/ParameterTipletWrapper.h"

#include "engine/hosting/TipletInstanceImpl.h"

#include <utility>

namespace corvid::tipletwrapperdetail {

std::shared_ptr<ParameterTipletWrapper> ParameterTipletWrapper::create(const std::shared_ptr<TipletInstanceImpl>& instance,
                                                                       int parameterIndex)
{
    auto wrapper = std::make_shared<ParameterTipletWrapper>(instance, parameterIndex);
    // A renamed module parameter (a hosted host's macro) is renamed in the host's menus and
    // modulation names too.
    if (const auto target = instance ? instance->frontParameter(parameterIndex) : nullptr) {
        // A shared pointer captured here would let the connection keep its own wrapper alive.
        ParameterTipletWrapper* raw = wrapper.get();
        target->onNameChanged.connect(wrapper, [raw] { raw->refreshName(); }, -1);
    }
    return wrapper;
}

ParameterTipletWrapper::ParameterTipletWrapper(std::weak_ptr<TipletInstanceImpl> instance, int parameterIndex)
    : instance(std::move(instance)), parameterIndex(parameterIndex)
{
    setup(L"", 0.0f, std::make_shared<LinearMapper<float>>(0.0f, 1.0f),
          std::make_shared<RawFormatter<float>>(false, 3, L""), false, L"", false, 0, 0, false);
    // The member must be named through this->, since the argument of the same name was moved from
    // above and is now empty.
    if (const auto owner = this->instance.lock())
        targetId = ModulationTargetId{owner->instanceId(), static_cast<uint16_t>(parameterIndex)};
    refreshName();
}

ParameterTipletWrapper::~ParameterTipletWrapper() = default;

// The result holds the parameter alone; the lock on the instance ends on return.
std::shared_ptr<ParameterBase> ParameterTipletWrapper::wrapped() const
{
    const auto owner = instance.lock();
    return owner ? owner->frontParameter(parameterIndex) : nullptr;
}

void ParameterTipletWrapper::setFromText(const std::wstring& text)
{
    // The instance stays locked for the call: the module parameter's change reaches its
    // processor through the instance's synchroniser.
    const auto owner = instance.lock();
    if (!owner)
        return;
    if (const auto target = owner->frontParameter(parameterIndex))
        target->setFromText(text);
}

std::wstring ParameterTipletWrapper::getText() const
{
    const auto owner = instance.lock();
    if (!owner)
        return {};
    const auto target = owner->frontParameter(parameterIndex);
    return target ? target->getText() : std::wstring();
}

void ParameterTipletWrapper::refreshName()
{
    const auto owner = instance.lock();
    if (!owner)
        return;
    const auto target = owner->frontParameter(parameterIndex);
    // With the instance alive but no parameter at the index, the name becomes empty.
    std::wstring now = target ? target->name.str() : std::wstring();
    if (now == name)
        return;
    // Stored before the event, so listeners already read the new name.
    name = std::move(now);
    onNameChanged.emit(*this, -1);
}

} // namespace corvid::tipletwrapperdetail
