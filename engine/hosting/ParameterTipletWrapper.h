#pragma once

#include "engine/core/Parameter.h"

#include <cstdint>
#include <memory>
#include <string>

namespace corvid {

class TipletInstanceImpl;

namespace tipletwrapperdetail {

// The host-side parameter that stands for one parameter of a hosted module's front model
// (the proxy's when the module runs behind it): the host's menus, modulation assignments
// and target names use it. It carries the module parameter's name and the target
// {instance id, index}; its text is the module parameter's and typed text goes to it. Its
// own value is editor-local, never stored, not undoable and not modulatable. It never keeps
// the instance alive: once the instance is gone its text is empty and input is ignored.
// UI thread only.
class ParameterTipletWrapper final : public Parameter<float, false>
{
public:
    // A wrapper that also follows renames of the module parameter.
    static std::shared_ptr<ParameterTipletWrapper> create(const std::shared_ptr<TipletInstanceImpl>& instance,
                                                          int parameterIndex);

    ParameterTipletWrapper(std::weak_ptr<TipletInstanceImpl> instance, int parameterIndex);
    ~ParameterTipletWrapper() override;

    void setFromText(const std::wstring& text) override;
    std::wstring getText() const override;

    // Takes the module parameter's current name (firing the name event when it differs);
    // nothing once the instance is gone.
    void refreshName();

    int32_t wrappedIndex() const { return parameterIndex; }

private:
    std::shared_ptr<ParameterBase> wrapped() const;

    std::weak_ptr<TipletInstanceImpl> instance;
    int32_t parameterIndex;
};

} // namespace tipletwrapperdetail

} // namespace corvid
