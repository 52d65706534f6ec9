#include "engine/core/model/StateStream.h"
#include "products/dynamics/DynamicsController.h"
#include "products/dynamics/DynamicsModels.h"
#include "products/dynamics/DynamicsProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvid::dynamics {
namespace {

struct Thresholds
{
    Thresholds()
    {
        instance = createPluginInstance(HostContext{1, 1, 0});
        controller = std::dynamic_pointer_cast<DynamicsController>(instance.controller);
        model = controller->dynamicsModel;
    }

    Parameter<float, false>& low() { return model->lowThreshold; }
    Parameter<float, false>& high() { return model->highThreshold; }
    void set(float lowDb, float highDb)
    {
        // Through the controller's guard, as its own midpoint move does.
        controller->thresholdGuard = true;
        low().setRawValue(lowDb, ParameterSource::user);
        high().setRawValue(highDb, ParameterSource::user);
        controller->thresholdGuard = false;
    }

    PluginInstance instance;
    std::shared_ptr<DynamicsController> controller;
    std::shared_ptr<DynamicsEditorModel> model;
};

// A single edit of either threshold stops at the other one, from the panel or the host.
TEST(DynamicsController, SingleEditsStopAtTheOtherThreshold)
{
    struct Edit
    {
        bool movesLow;
        float to;
        int32_t source;
        float expectedLow, expectedHigh;
    };
    const Edit edits[] = {
        {true, -5.0f, ParameterSource::user, -20.0f, -20.0f},   {true, -5.0f, ParameterSource::host, -20.0f, -20.0f},
        {false, -45.0f, ParameterSource::user, -30.0f, -30.0f}, {false, -45.0f, ParameterSource::host, -30.0f, -30.0f},
        {true, -40.0f, ParameterSource::user, -40.0f, -20.0f},  {false, -2.0f, ParameterSource::host, -30.0f, -2.0f},
    };
    for (const Edit& e : edits) {
        Thresholds t;
        (e.movesLow ? t.low() : t.high()).setRawValue(e.to, e.source);
        EXPECT_EQ(t.low().value, e.expectedLow) << e.to;
        EXPECT_EQ(t.high().value, e.expectedHigh) << e.to;
    }
    // Equal thresholds: keeping them equal or separating them passes.
    Thresholds t;
    t.set(-25.0f, -25.0f);
    t.low().setRawValue(-25.0f, ParameterSource::user);
    t.high().setRawValue(-10.0f, ParameterSource::user);
    t.low().setRawValue(-40.0f, ParameterSource::user);
    EXPECT_EQ(t.low().value, -40.0f);
    EXPECT_EQ(t.high().value, -10.0f);
    // Typed text takes the same road.
    t.low().setFromText(L"-3");
    EXPECT_EQ(t.low().value, -10.0f);
}

// Dragging both together is never clamped; a crossing left at the gesture's end goes to
// the midpoint.
TEST(DynamicsController, JointDragSettlesAtTheMidpoint)
{
    Thresholds t;
    t.low().beginGesture();
    t.high().beginGesture();
    t.high().setRawValue(-36.0f, ParameterSource::user);
    t.low().setRawValue(-24.0f, ParameterSource::user);
    EXPECT_EQ(t.low().value, -24.0f);
    EXPECT_EQ(t.high().value, -36.0f);
    t.low().endGesture();
    EXPECT_EQ(t.low().value, -30.0f);
    EXPECT_EQ(t.high().value, -30.0f);
    t.high().endGesture();
    EXPECT_EQ(t.low().value, -30.0f);

    // A drag that leaves them in order keeps them where they are.
    t.high().beginGesture();
    t.high().setRawValue(-12.0f, ParameterSource::user);
    t.high().endGesture();
    EXPECT_EQ(t.low().value, -30.0f);
    EXPECT_EQ(t.high().value, -12.0f);
}

// A state holding Low −10 dB and High −20 dB loads without clamping and ends at −15 dB both.
TEST(DynamicsController, StateLoadSettlesACrossedPair)
{
    Thresholds source;
    source.set(-10.0f, -20.0f);
    std::ostringstream saved;
    source.controller->saveState(saved);

    Thresholds t;
    bool sawReadOver = false;
    t.model->afterStateRead.connect([&] { sawReadOver = !t.model->isReadingState(); });
    std::istringstream in(saved.str());
    ASSERT_EQ(t.controller->loadState(in, 0), LoadResult::accepted);
    EXPECT_TRUE(sawReadOver);
    EXPECT_EQ(t.low().value, -15.0f);
    EXPECT_EQ(t.high().value, -15.0f);

}

// A load that fails after the thresholds were read puts them back as they were, though each one
// going back meets the other's read value: Low going back to −16 dB meets High at −30 dB.
TEST(DynamicsController, ALoadFailingAfterTheThresholdsPutsThemBack)
{
    Thresholds source;
    source.set(-40.0f, -30.0f);
    source.model->mix.setNormalised(0.25f, ParameterSource::user);
    std::ostringstream saved;
    source.controller->saveState(saved);

    Thresholds t;
    t.set(-16.0f, -5.0f);
    std::ostringstream before;
    t.controller->saveState(before);
    bool armed = true;
    t.model->mix.onValueChanged.connect([&] {
        if (std::exchange(armed, false))
            throw std::runtime_error("handler failed");
    });
    std::istringstream in(saved.str());
    EXPECT_EQ(t.controller->loadState(in, 0), LoadResult::error);
    EXPECT_FALSE(armed);
    EXPECT_EQ(t.low().value, -16.0f);
    EXPECT_EQ(t.high().value, -5.0f);
    std::ostringstream after;
    t.controller->saveState(after);
    EXPECT_EQ(after.str(), before.str());
}

TEST(DynamicsController, RandomisingNeverLeavesACrossedPair)
{
    Thresholds t;
    int crossedBySetting = 0;
    for (int run = 0; run < 200; ++run) {
        t.controller->randomizeParameters();
        ASSERT_LE(t.low().value, t.high().value) << run;
        crossedBySetting += t.low().value == t.high().value ? 1 : 0;
        EXPECT_FALSE(t.controller->thresholdGuard);
    }
    // About half the draws cross and are moved to the midpoint.
    EXPECT_GT(crossedBySetting, 50);
}

TEST(DynamicsController, ResetToDefaultRestoresTheDefaultPair)
{
    Thresholds t;
    t.set(-45.0f, -40.0f);
    t.controller->resetToDefault();
    EXPECT_EQ(t.low().value, -30.0f);
    EXPECT_EQ(t.high().value, -20.0f);
}

} // namespace
} // namespace corvid::dynamics
