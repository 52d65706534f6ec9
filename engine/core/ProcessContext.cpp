#include "engine/core/ProcessContext.h"

namespace corvid {

namespace {
// Read only: a sub-block never exceeds 64 frames.
float silentKeyFrames[64] = {};
} // namespace

StereoBuffer ProcessContext::keyInput(int32_t bus) const noexcept
{
    if (bus < 0)
        return main;
    if (bus < sidechainCount && sidechain)
        return sidechain[bus];
    StereoBuffer silence(silentKeyFrames, silentKeyFrames);
    silence.silent = true;
    return silence;
}

} // namespace corvid
