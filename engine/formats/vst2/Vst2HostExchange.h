#pragma once

#include <cstdint>

// The codes of the vendor-specific exchanges between our VST2 plug-ins and our own
// modular host. Both sides must agree on them; a plain VST2 host knows none of them.
namespace corvid::vst2exchange {

constexpr int32_t code(const char (&text)[5])
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24)
                                | (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16)
                                | (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8)
                                | static_cast<uint32_t>(static_cast<unsigned char>(text[3])));
}

// The product string our host answers with (four characters and a zero byte).
inline constexpr char kHostProductCode[5] = "CvHs";

// Plug-in to host.
inline constexpr int32_t kGreeting = code("CvHi");
inline constexpr int32_t kHostKindQuery = code("CvHk");
inline constexpr int32_t kHostKindConfirmed = code("CvOk"); // written back by our host
inline constexpr int32_t kChangeNotice = code("CvCh");

// Host to plug-in.
inline constexpr int32_t kIdentityProbe = code("CvId");
inline constexpr int32_t kValueToText = code("CvVt");
inline constexpr int32_t kTextToValue = code("CvTv");

} // namespace corvid::vst2exchange
