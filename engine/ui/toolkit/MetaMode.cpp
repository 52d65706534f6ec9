/*
 * Provides one shared, unchanging empty payload, built on the first call.
 */
#include "engine/ui/toolkit/MetaMode.h"

namespace corvid {

const MetaModePayload& MetaModePayload::empty()
{
    static const MetaModePayload none;
    return none;
}

} // namespace corvid
