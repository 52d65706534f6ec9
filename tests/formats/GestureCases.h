#pragma once

// Editor gestures on one parameter and what every host hears of them, written as 'b' (the
// host's begin or touch), 'p' (a value) and 'e' (end or release): a gesture reaches the host
// with its first change, so one that changes nothing (a click that does not move) is heard
// as nothing at all. Each case starts from a normalised value of 0.2.

#include "engine/core/Parameter.h"

#include <string>
#include <vector>

namespace corvid::test {

struct GestureCase
{
    const char* what;
    void (*act)(ParameterBase&);
    std::string heard;
};

inline std::vector<GestureCase> gestureCases()
{
    constexpr int32_t user = ParameterSource::user;
    return {
        {"nothing between begin and end",
         [](ParameterBase& p) {
             p.beginGesture();
             p.endGesture();
         },
         ""},
        {"the value it has",
         [](ParameterBase& p) {
             p.beginGesture();
             p.setNormalised(p.getNormalised(), user);
             p.endGesture();
         },
         ""},
        {"one change",
         [](ParameterBase& p) {
             p.beginGesture();
             p.setNormalised(0.4f, user);
             p.endGesture();
         },
         "bpe"},
        {"changes after an unchanged value",
         [](ParameterBase& p) {
             p.beginGesture();
             p.setNormalised(p.getNormalised(), user);
             p.setNormalised(0.45f, user);
             p.setNormalised(0.5f, user);
             p.endGesture();
         },
         "bppe"},
        {"an edit, then an empty gesture",
         [](ParameterBase& p) {
             p.beginGesture();
             p.setNormalised(0.4f, user);
             p.endGesture();
             p.beginGesture();
             p.endGesture();
         },
         "bpe"},
    };
}

} // namespace corvid::test
