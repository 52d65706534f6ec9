#pragma once

#include "engine/core/Parameter.h"

#include <cstdint>
#include <memory>

namespace corvid {

// Mirrors another parameter of the same type so that a widget bound for its whole life
// can follow whichever parameter it currently stands for. Edits on either side reach
// the other; the proxy is editor-only and never enters a model's lists.
template <typename T>
class ParameterProxy : public Parameter<T, false>
{
public:
    using Target = Parameter<T, false>;

    ParameterProxy();
    ~ParameterProxy() override;

    // Re-points the proxy; an empty pointer detaches it.
    void setTarget(std::shared_ptr<Target> target);
    const std::shared_ptr<Target>& getTarget() const { return proxyTarget; }

private:
    void connectLinks();
    void disconnectLinks();

    void onOwnValueChanged(ParameterBase&, ParameterRawData, ParameterRawData);
    void onOwnGestureBegin(ParameterBase&);
    void onOwnGestureEnd(ParameterBase&);
    void onOwnNameChanged(ParameterBase&);
    void onTargetValueChanged(ParameterBase&, ParameterRawData, ParameterRawData);
    void onTargetGestureBegin(ParameterBase&);
    void onTargetGestureEnd(ParameterBase&);
    void onTargetNameChanged(ParameterBase&);

    std::shared_ptr<Target> proxyTarget;
    bool linkGesture = false;
    int32_t syncDepth = 0; // > 0 while a value crosses the link, so it does not echo back
};

extern template class ParameterProxy<float>;
extern template class ParameterProxy<int32_t>;

} // namespace corvid
