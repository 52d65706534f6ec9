/*
 * Points both parameter states at mappers inside the same object and starts the mode at sidechain.
 */
#include "engine/core/model/ReferenceDspModel.h"

namespace corvid {

ReferenceDspModel::ReferenceDspModel()
{
    mode.mapper = &modeMapper;
    mode.raw = toRawData(int32_t{ReferenceConstants::sidechain});
    stereo.mapper = &stereoMapper;
}

} // namespace corvid
