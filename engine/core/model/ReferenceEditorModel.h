#pragma once

#include "engine/core/DataBlock.h"
#include "engine/core/Parameter.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/model/EditorModelComponent.h"

#include <array>
#include <memory>
#include <string>

namespace corvid {

class PersistentName;

namespace ReferenceConstants {
enum Mode : int32_t
{
    off = 0,
    sidechain = 1,
    stored = 2,
};
} // namespace ReferenceConstants

// Shows a reference mode as "Off", "Sidechain" or "Stored"; parses by prefix.
class ReferenceModeFormatter : public ParameterFormatter<int32_t>
{
public:
    std::wstring format(int32_t value) const override;
    int32_t parse(const std::wstring& text) const override;
};

// Reference-spectrum settings of the equalisers.
class ReferenceEditorModel : public EditorModelComponent
{
public:
    static constexpr int parameterCount = 2;

    ReferenceEditorModel();
    ~ReferenceEditorModel() override;

    std::shared_ptr<ParameterBase> getParameter(int i) override;
    int getParameterCount() override { return parameterCount; }

    Parameter<ReferenceConstants::Mode, true> mode; // "Mode"
    Parameter<bool, false> stereo;                  // "Stereo"
    // The reference spectrum (a ReferenceSpectrum payload), set by the product's factory and
    // shared with the processing side; empty until then.
    std::shared_ptr<DataBlock<float, 16388>> referenceBlock;
    // The reference's name, kept with the model's state by the equaliser products.
    std::shared_ptr<PersistentName> referenceName;
    // Used by the equaliser products.
    std::shared_ptr<void> productData;

private:
    std::array<ParameterBase*, parameterCount> parameters;
};

} // namespace corvid
