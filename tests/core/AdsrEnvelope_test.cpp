#include "engine/core/dsp/AdsrEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace corvid;

namespace {

constexpr float rate = 48000.0f;
constexpr float dt = 1.0f / rate;
constexpr float idleLevel = 0x1p-20f;

struct Times
{
    float attack = 0.01f, decay = 0.1f, sustain = 1.0f, release = 0.02f;
};

// What a run left behind: the level returned at each step and the record at the end.
struct Trace
{
    std::vector<float> levels;
    AdsrEnvelope end;
};

struct Case
{
    const char* name;
    AdsrEnvelope start;
    Times times;
    int steps;
    float step; // seconds per call
    std::function<void(const Trace&, bool linear)> expect;
};

// The exponential share left of a distance after t seconds of a segment of `time` seconds.
double left(double t, double time) { return std::exp(-3.0 * t / time); }

AdsrEnvelope record(uint32_t stage, float level, bool gate) { return AdsrEnvelope{stage, level, gate}; }

const std::vector<Case>& cases()
{
    static const std::vector<Case> table = {
        {"Idle holds exactly 0 whatever the gate", record(AdsrEnvelope::Idle, 0.3f, true), {}, 2, dt,
         [](const Trace& r, bool) {
             EXPECT_EQ(r.levels.front(), 0.0f);
             EXPECT_EQ(r.end.stage, AdsrEnvelope::Idle);
         }},
        {"attack rises from 0 to 1 in A", record(AdsrEnvelope::Attack, 0.0f, true), {0.01f, 0.1f, 1.0f, 0.02f}, 481,
         dt,
         [](const Trace& r, bool) {
             for (int k : {1, 120, 240, 479})
                 EXPECT_NEAR(r.levels[size_t(k - 1)], k / 480.0, 1e-5) << "after " << k << " samples";
             EXPECT_NEAR(r.levels[479], 1.0, 1e-5);
             EXPECT_EQ(r.levels[480], 1.0f);
             EXPECT_EQ(r.end.stage, AdsrEnvelope::Sustain);
         }},
        {"decay covers its distance within D", record(AdsrEnvelope::Decay, 1.0f, true), {0.01f, 0.1f, 0.5f, 0.02f},
         4800, dt,
         [](const Trace& r, bool linear) {
             if (linear) {
                 EXPECT_NEAR(r.levels[2399], 0.75, 1e-4);
                 EXPECT_NEAR(r.end.level, 0.5, 1e-4);
             } else {
                 // e^−3 of the distance after D; the stage stays Decay and never reaches S.
                 EXPECT_NEAR(r.end.level - 0.5, 0.5 * left(0.1, 0.1), 2e-4);
                 EXPECT_EQ(r.end.stage, AdsrEnvelope::Decay);
                 EXPECT_GT(r.end.level, 0.5f);
             }
         }},
        {"release covers its distance within R", record(AdsrEnvelope::Sustain, 0.8f, false),
         {0.01f, 0.1f, 0.8f, 0.02f}, 960, dt,
         [](const Trace& r, bool linear) {
             if (linear) {
                 EXPECT_NEAR(r.levels[479], 0.4, 1e-4);
                 EXPECT_LT(r.levels[958], 1e-3);
             } else {
                 EXPECT_NEAR(r.end.level, 0.8 * left(0.02, 0.02), 1e-4);
                 EXPECT_EQ(r.end.stage, AdsrEnvelope::Release);
             }
         }},
        {"release ends in Idle with exactly 0", record(AdsrEnvelope::Sustain, 1.0f, false), {0.01f, 0.1f, 1.0f, 0.02f},
         20000, dt,
         [](const Trace& r, bool) {
             EXPECT_EQ(r.end.stage, AdsrEnvelope::Idle);
             EXPECT_EQ(r.end.level, 0.0f);
             // No level at or below 2^−20 other than exactly 0 is ever handed out.
             for (size_t i = 0; i < r.levels.size(); ++i)
                 ASSERT_TRUE(r.levels[i] == 0.0f || r.levels[i] > idleLevel) << "step " << i << ": " << r.levels[i];
         }},
        {"release from above S follows the decay curve when it is lower", record(AdsrEnvelope::Decay, 0.9f, false),
         {0.01f, 0.1f, 0.5f, 1.0f}, 1, 0.001f,
         [](const Trace& r, bool linear) {
             const double expected = linear ? 0.9 - 0.001 * 0.5 / 0.1 : 0.5 + 0.4 * left(0.001, 0.1);
             EXPECT_NEAR(r.end.level, expected, 1e-6);
             EXPECT_EQ(r.end.stage, AdsrEnvelope::Release);
         }},
        {"release from above S follows the release curve when it is lower", record(AdsrEnvelope::Decay, 0.9f, false),
         {0.01f, 0.1f, 0.5f, 0.01f}, 1, 0.001f,
         [](const Trace& r, bool linear) {
             const double expected = linear ? 0.9 - 0.001 * 0.5 / 0.01 : 0.9 * left(0.001, 0.01);
             EXPECT_NEAR(r.end.level, expected, 1e-6);
         }},
        {"attack below 1e-10 s jumps", record(AdsrEnvelope::Attack, 0.0f, true), {1e-11f, 0.1f, 1.0f, 0.02f}, 1, dt,
         [](const Trace& r, bool) { EXPECT_EQ(r.end.level, 1.0f); }},
        {"attack of no time jumps", record(AdsrEnvelope::Attack, 0.0f, true), {0.0f, 0.1f, 0.5f, 0.02f}, 1, dt,
         [](const Trace& r, bool) { EXPECT_EQ(r.end.level, 1.0f); }},
        {"decay of no time reaches S in one step", record(AdsrEnvelope::Decay, 1.0f, true), {0.01f, 0.0f, 0.3f, 0.02f},
         1, dt, [](const Trace& r, bool) { EXPECT_NEAR(r.end.level, 0.3, 1e-7); }},
        {"decay below 1e-10 s reaches S in one step", record(AdsrEnvelope::Decay, 1.0f, true),
         {0.01f, 1e-11f, 0.3f, 0.02f}, 1, dt, [](const Trace& r, bool) { EXPECT_NEAR(r.end.level, 0.3, 1e-7); }},
        {"release of no time reaches 0 in one step", record(AdsrEnvelope::Sustain, 0.6f, false),
         {0.01f, 0.1f, 0.6f, 0.0f}, 1, dt, [](const Trace& r, bool) { EXPECT_EQ(r.end.level, 0.0f); }},
        {"release below 1e-10 s reaches 0 in one step", record(AdsrEnvelope::Sustain, 0.6f, false),
         {0.01f, 0.1f, 0.6f, 1e-11f}, 1, dt, [](const Trace& r, bool) { EXPECT_EQ(r.end.level, 0.0f); }},
        {"a negative step changes nothing", record(AdsrEnvelope::Release, 0.7f, false), {}, 3, -dt,
         [](const Trace& r, bool) {
             EXPECT_EQ(r.end.stage, AdsrEnvelope::Release);
             EXPECT_EQ(r.end.level, 0.7f);
             EXPECT_EQ(r.levels.front(), 0.7f);
         }},
        {"an unknown stage changes nothing", record(5, 0.7f, true), {}, 3, dt,
         [](const Trace& r, bool) {
             EXPECT_EQ(r.end.stage, 5u);
             EXPECT_EQ(r.end.level, 0.7f);
             EXPECT_TRUE(r.end.gate);
         }},
    };
    return table;
}

TEST(AdsrEnvelope, CasesInBothProfiles)
{
    for (bool linear : {false, true})
        for (const Case& c : cases()) {
            SCOPED_TRACE(std::string(c.name) + (linear ? ", linear" : ", exponential"));
            Trace run{{}, c.start};
            for (int i = 0; i < c.steps; ++i)
                run.levels.push_back(run.end.advance(linear, c.step, c.times.attack, c.times.decay,
                                                     c.times.sustain, c.times.release));
            EXPECT_EQ(run.levels.back(), run.end.level) << "the returned level is the record's";
            c.expect(run, linear);
        }
}

// Held in sustain, a new sustain level shows on the very next step, in both profiles.
TEST(AdsrEnvelope, SustainFollowsAChangeAtOnce)
{
    for (bool linear : {false, true}) {
        AdsrEnvelope e{AdsrEnvelope::Sustain, 0.7f, true};
        EXPECT_EQ(e.advance(linear, dt, 0.01f, 0.1f, 0.4f, 0.02f), 0.4f) << linear;
        EXPECT_EQ(e.stage, AdsrEnvelope::Sustain);
    }
}

} // namespace
