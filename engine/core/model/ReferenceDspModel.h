#pragma once

#include "engine/core/DataBlock.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DspModel.h"
#include "engine/core/model/ReferenceEditorModel.h"

#include <memory>

namespace corvid {

// Processing-side mirror of the equalisers' reference-spectrum settings.
class ReferenceDspModel
{
public:
    static constexpr int parameterCount = 2;

    ReferenceDspModel();
    ReferenceDspModel(const ReferenceDspModel&) = delete;
    ReferenceDspModel& operator=(const ReferenceDspModel&) = delete;

    DspParameterState mode;   // "Mode", ReferenceConstants::Mode
    DspParameterState stereo; // "Stereo"
    EnumMapper<ReferenceConstants::Mode> modeMapper{3};
    BoolMapper stereoMapper;
    // The reference spectrum block, filled by the equaliser products' factories.
    std::shared_ptr<DataBlock<float, 16388>> referenceBlock;
};

} // namespace corvid
