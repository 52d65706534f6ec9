#pragma once

#include "engine/core/Parameter.h"

#include <functional>
#include <memory>

namespace corvid {

template <typename T>
class TransformingParameter;

// A view of a source parameter through a conversion (for example decibels over a linear
// gain). Edits made on the view go back to a target through the inverse conversion.
// Editor-only: never in a model's lists, never sent to the processor.
template <>
class TransformingParameter<float> : public Parameter<float, false>
{
public:
    using Function = std::function<float(float)>;

    TransformingParameter();
    ~TransformingParameter() override;
    TransformingParameter(const TransformingParameter&) = delete;
    TransformingParameter& operator=(const TransformingParameter&) = delete;

    // Follows `source` through `forward` and takes its current value at once.
    // `keepAlive` holds whatever object the function is bound to.
    void bindSource(std::shared_ptr<Parameter<float, false>> source, Function forward,
                    std::shared_ptr<void> keepAlive = {});
    // Edits on this parameter are written to `target` through `backward`.
    void bindTarget(std::shared_ptr<Parameter<float, false>> target, Function backward,
                    std::shared_ptr<void> keepAlive = {});

    const std::shared_ptr<Parameter<float, false>>& getSource() const { return source; }
    const std::shared_ptr<Parameter<float, false>>& getTarget() const { return target; }

private:
    void pull(ParameterBase&, ParameterRawData, ParameterRawData);
    void push(ParameterBase&, ParameterRawData, ParameterRawData);

    std::shared_ptr<Parameter<float, false>> source;
    std::shared_ptr<Parameter<float, false>> target;
    Function forward;
    std::shared_ptr<void> forwardKeepAlive;
    Function backward;
    std::shared_ptr<void> backwardKeepAlive;
};

} // namespace corvid
