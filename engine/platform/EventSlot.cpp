/*
 * Creates life tokens and stores their process-wide end count.
 */
#include "engine/platform/EventSlot.h"

namespace corvid {

std::atomic<uint64_t> LifeToken::endedTokens{0};

std::shared_ptr<LifeToken> makeLifeToken()
{
    // make_shared needs a public constructor; the private Key restricts callers.
    return std::make_shared<LifeToken>(LifeToken::Key{});
}

} // namespace corvid
