/*
 * Checks two kinds of linked parameter: a proxy that mirrors a target and writes back to it, and a
 * view that derives its value from a source through a function, with an optional way back. Each
 * test binds the link, attaches counters, then changes one side and checks both the values and the
 * number of events. The counts matter as much as the values, since an edit that echoed round the
 * link would show up as a second event. Counters are attached after binding where the events of
 * the binding itself should not count. Several tests also re-point, detach or destroy one end and
 * then change the other.
 */
#include "engine/core/model/ProxyParameter.h"
#include "engine/core/model/TransformingParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace corvid;

namespace {

using FloatParameter = Parameter<float, false>;

// The parameter starts at def, maps linearly over min to max and prints two decimals, so a value
// of 2 reads as 2.00.
std::shared_ptr<FloatParameter> makeFloat(const std::wstring& name, float min, float max, float def)
{
    auto p = std::make_shared<FloatParameter>();
    p->setup(name, def, std::make_shared<LinearMapper<float>>(min, max),
             std::make_shared<RawFormatter<float>>(false, 2, L""), true, L"", false, 1, 2, true);
    return p;
}

// Counts value changes seen by listeners of one source mask.
struct ChangeCount
{
    int user = 0;  // delivered to a listener of source 0x002
    int other = 0; // delivered to a listener of every other source
    void listen(ParameterBase& p)
    {
        // The two masks are complements, so a change with a single source bit lands in exactly one
        // counter and user + other is the total. The lambdas hold this, so the counter must not
        // move or die while the parameter can still emit.
        p.onValueChanged.connect([this] { ++user; }, ParameterSource::user);
        p.onValueChanged.connect([this] { ++other; }, ~ParameterSource::user);
    }
};

struct GestureCount
{
    int begins = 0;
    int ends = 0;
    void listen(ParameterBase& p)
    {
        p.onGestureBegin.connect([this] { ++begins; });
        p.onGestureEnd.connect([this] { ++ends; });
    }
};

TEST(ParameterProxy, StartsDetachedWithoutMapperOrText)
{
    ParameterProxy<float> proxy;
    EXPECT_FALSE(proxy.hasMapper());
    EXPECT_EQ(proxy.getText(), L"");
    EXPECT_EQ(proxy.flow, 0);
    // Without a mapper there is no range to turn 0.5 into a raw value, so the value stays at 0.
    proxy.setNormalised(0.5f, ParameterSource::user); // needs a mapper: ignored
    EXPECT_EQ(proxy.value, 0.0f);
}

TEST(ParameterProxy, TakesOverTheTargetAtOnce)
{
    auto a = makeFloat(L"Amount", -1.0f, 1.0f, 0.0f);
    a->setRawValue(0.5f, ParameterSource::user);
    // These are set before setTarget because the test checks what the proxy takes over at the
    // moment of binding.
    a->index = 12;
    a->hostIndex = 3;
    a->globalIndex = 9;
    a->targetId = {0xffff, 12};
    ParameterProxy<float> proxy;
    int nameEvents = 0;
    proxy.onNameChanged.connect([&] { ++nameEvents; });

    proxy.setTarget(a);

    EXPECT_EQ(proxy.value, 0.5f);
    // On the range -1 to 1 a raw 0.5 is (0.5 + 1) / 2 = 0.75.
    EXPECT_FLOAT_EQ(proxy.getNormalised(), 0.75f);
    // This compares pointers: the proxy shares the target's mapper instead of holding an equal
    // one.
    EXPECT_EQ(proxy.mapper, a->mapper);
    EXPECT_EQ(proxy.getText(), a->getText());
    EXPECT_EQ(proxy.name, L"Amount");
    EXPECT_EQ(nameEvents, 1);
    EXPECT_EQ(proxy.index, 12);
    EXPECT_EQ(proxy.hostIndex, 3);
    EXPECT_EQ(proxy.globalIndex, 9);
    EXPECT_EQ(proxy.targetId, (ModulationTargetId{0xffff, 12}));
    EXPECT_TRUE(proxy.modulatable);
    EXPECT_EQ(proxy.flow, 1);
    EXPECT_EQ(proxy.saveScope, 2);
}

TEST(ParameterProxy, RepointingLeavesTheOldTargetBehind)
{
    auto a = makeFloat(L"A", 0.0f, 1.0f, 0.0f);
    auto b = makeFloat(L"B", 0.0f, 10.0f, 2.0f);
    ParameterProxy<float> proxy;
    proxy.setTarget(a);
    proxy.setTarget(b);
    // Attached after both bindings, so the only events that could arrive come from the old target.
    ChangeCount seen;
    seen.listen(proxy);

    a->setRawValue(0.9f, ParameterSource::user);
    EXPECT_EQ(seen.user + seen.other, 0);
    EXPECT_EQ(proxy.value, 2.0f);
    EXPECT_EQ(proxy.name, L"B");
    EXPECT_EQ(proxy.getText(), L"2.00");
    EXPECT_EQ(proxy.mapper->getMax(), 10.0);

    // 4 fits only the range of b, so it also shows that the write goes through the new mapper.
    proxy.setRawValue(4.0f, ParameterSource::user);
    EXPECT_EQ(b->value, 4.0f);
    EXPECT_EQ(a->value, 0.9f);
}

TEST(ParameterProxy, OneEditGivesOneChangeOnEachSide)
{
    auto t = makeFloat(L"T", 0.0f, 1.0f, 0.0f);
    ParameterProxy<float> proxy;
    proxy.setTarget(t);
    ChangeCount onTarget, onProxy;
    onTarget.listen(*t);
    onProxy.listen(proxy);

    // The write travels to the target, whose own change event must not return as a second change
    // on the proxy or arrive there under another source.
    proxy.setRawValue(0.25f, ParameterSource::user);
    EXPECT_EQ(t->value, 0.25f);
    EXPECT_EQ(onTarget.user, 1);
    EXPECT_EQ(onTarget.other, 0);
    EXPECT_EQ(onProxy.user, 1);
    EXPECT_EQ(onProxy.other, 0);
}

TEST(ParameterProxy, HostAutomationReachesProxyListenersAsUserSource)
{
    auto t = makeFloat(L"T", 0.0f, 1.0f, 0.0f);
    ParameterProxy<float> proxy;
    proxy.setTarget(t);
    ChangeCount onProxy;
    onProxy.listen(proxy);

    // The proxy announces the change under the user source, so a listener masked to user alone
    // still hears host automation.
    t->setRawValue(0.6f, ParameterSource::host);
    EXPECT_EQ(proxy.value, 0.6f);
    EXPECT_EQ(onProxy.user, 1);
    EXPECT_EQ(onProxy.other, 0);
}

TEST(ParameterProxy, ModulationCrossesWithModulationSource)
{
    auto t = makeFloat(L"T", 0.0f, 1.0f, 0.0f);
    ParameterProxy<float> proxy;
    proxy.setTarget(t);
    int modulationEvents = 0;
    proxy.onValueChanged.connect([&] { ++modulationEvents; }, ParameterSource::modulation);

    t->setModulation(0.3f);
    EXPECT_EQ(proxy.modulation, 0.3f);
    EXPECT_EQ(modulationEvents, 1);
}

TEST(ParameterProxy, DragOpensExactlyOneGestureOnTheTarget)
{
    auto t = makeFloat(L"T", 0.0f, 1.0f, 0.0f);
    ParameterProxy<float> proxy;
    proxy.setTarget(t);
    GestureCount onTarget, onProxy;
    onTarget.listen(*t);
    onProxy.listen(proxy);

    // Three begins from both sides share one open gesture: each side announces it once, and the
    // single end below closes it. Begins are therefore not counted as nested levels.
    proxy.beginGesture();
    t->beginGesture(); // already open through the link
    proxy.beginGesture();
    EXPECT_TRUE(t->gestureActive);
    EXPECT_EQ(onTarget.begins, 1);
    EXPECT_EQ(onProxy.begins, 1);

    proxy.endGesture();
    EXPECT_FALSE(t->gestureActive);
    EXPECT_EQ(onTarget.ends, 1);
    EXPECT_EQ(onProxy.ends, 1);
}

TEST(ParameterProxy, TargetGestureIsForwardedOnce)
{
    auto t = makeFloat(L"T", 0.0f, 1.0f, 0.0f);
    ParameterProxy<float> proxy;
    proxy.setTarget(t);
    GestureCount onProxy;
    onProxy.listen(proxy);

    t->beginGesture();
    EXPECT_EQ(onProxy.begins, 1);
    // The proxy passes the event on but leaves its own flag false, because the gesture was not
    // begun on it.
    EXPECT_FALSE(proxy.gestureActive);
    t->endGesture();
    EXPECT_EQ(onProxy.ends, 1);
}

// Re-pointed during a drag (a host switching what the proxy stands for): the gesture the drag
// opened on the old target ends there, and the new target never gets an end it did not begin.
// A gesture the target's own side opened is left to that side.
TEST(ParameterProxy, RepointingEndsTheGestureItForwarded)
{
    // oldStaysOpen and oldEnds describe the old target right after the re-pointing: a gesture
    // begun on the proxy is ended there once, while one begun on the target stays open with no end
    // sent.
    const struct
    {
        const char* what;
        bool fromProxy;
        bool oldStaysOpen;
        int oldEnds;
    } cases[] = {
        {"begun on the proxy", true, false, 1},
        {"begun on the target", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = makeFloat(L"A", 0.0f, 1.0f, 0.0f);
        auto b = makeFloat(L"B", 0.0f, 1.0f, 0.0f);
        ParameterProxy<float> proxy;
        proxy.setTarget(a);
        GestureCount onA, onB;
        onA.listen(*a);
        onB.listen(*b);
        if (c.fromProxy)
            proxy.beginGesture();
        else
            a->beginGesture();
        proxy.setTarget(b);
        EXPECT_EQ(a->gestureActive, c.oldStaysOpen);
        EXPECT_EQ(onA.ends, c.oldEnds);
        // This is the late end of the interrupted drag. It must not reach b, which has seen no
        // begin.
        proxy.endGesture();
        EXPECT_EQ(onB.begins, 0);
        EXPECT_EQ(onB.ends, 0);
        EXPECT_FALSE(b->gestureActive);
        // The next drag is a gesture of its own on the new target.
        proxy.beginGesture();
        EXPECT_TRUE(b->gestureActive);
        proxy.endGesture();
        EXPECT_EQ(onB.begins, 1);
        EXPECT_EQ(onB.ends, 1);
    }
}

TEST(ParameterProxy, NamesFollowBothWays)
{
    auto t = makeFloat(L"T", 0.0f, 1.0f, 0.0f);
    ParameterProxy<float> proxy;
    proxy.setTarget(t);

    t->name = L"Renamed";
    // The name is a plain field, so assigning it tells nobody; the emit is what carries it across
    // the link.
    t->onNameChanged.emit(*t, -1);
    EXPECT_EQ(proxy.name, L"Renamed");

    int targetNameEvents = 0;
    // Connected after the first rename, so it counts only the one coming from the proxy. A count
    // of 1 shows that the new name does not bounce back and forth.
    t->onNameChanged.connect([&] { ++targetNameEvents; });
    proxy.name = L"From proxy";
    proxy.onNameChanged.emit(proxy, -1);
    EXPECT_EQ(t->name, L"From proxy");
    EXPECT_EQ(targetNameEvents, 1);
}

TEST(ParameterProxy, DetachedOrDestroyedProxyNoLongerListens)
{
    auto t = makeFloat(L"T", 0.0f, 1.0f, 0.0f);
    {
        ParameterProxy<float> proxy;
        proxy.setTarget(t);
        proxy.setTarget(nullptr);
        t->setRawValue(0.4f, ParameterSource::user);
        EXPECT_EQ(proxy.value, 0.0f);
        // Bound again so that the proxy is destroyed while attached, which is a different path
        // from detaching with nullptr.
        proxy.setTarget(t);
    }
    // The destroyed proxy must not be called.
    t->setRawValue(0.7f, ParameterSource::user);
    t->beginGesture();
    EXPECT_EQ(t->value, 0.7f);
}

TEST(ParameterProxy, IntegerProxyMirrorsIntegerTarget)
{
    auto t = std::make_shared<Parameter<int32_t, false>>();
    t->setup(L"Steps", 2, std::make_shared<LinearMapper<int32_t>>(0, 8),
             std::make_shared<RawFormatter<int32_t>>(false, 0, L""), false, L"", false, 1, 2, true);
    ParameterProxy<int32_t> proxy;
    proxy.setTarget(t);
    EXPECT_EQ(proxy.value, 2);
    proxy.setRawValue(12, ParameterSource::user); // clamped by the shared mapper
    EXPECT_EQ(t->value, 8);
}

// A decibel view over a linear gain.
struct DecibelView : ::testing::Test
{
    // Declared before the view, so the gain is destroyed after it. Its start value of 1 is 0 dB,
    // the view's own default.
    std::shared_ptr<FloatParameter> gain = makeFloat(L"Gain", 0.0f, 1.0f, 1.0f);
    TransformingParameter<float> view;
    ChangeCount onGain, onView;

    // log10 of 0 is minus infinity, so gains of 0 or less give -50, the bottom of the view's
    // range. A gain of 0.1 gives 20 * -1 = -20.
    static float toDb(float g) { return g > 0.0f ? 20.0f * std::log10(g) : -50.0f; }
    // The inverse of toDb for positive gains: -20 gives 10^-1 = 0.1.
    static float fromDb(float db) { return std::pow(10.0f, db / 20.0f); }

    void SetUp() override
    {
        view.setup(L"Gain dB", 0.0f, std::make_shared<LinearMapper<float>>(-50.0f, 0.0f),
                   std::make_shared<RawFormatter<float>>(false, 3, L""), false, L"", false, 0, 0, true);
    }
};

TEST_F(DecibelView, BindingPullsTheCurrentValue)
{
    // Set before the binding, so no change event can deliver it; bindSource has to read the value
    // itself.
    gain->setRawValue(0.1f, ParameterSource::user);
    view.bindSource(gain, toDb);
    EXPECT_NEAR(view.value, -20.0f, 1e-4f);
}

TEST_F(DecibelView, MovingTheGainUpdatesTheViewWithoutWritingBack)
{
    view.bindSource(gain, toDb);
    view.bindTarget(gain, fromDb);
    onGain.listen(*gain);
    onView.listen(view);

    gain->setRawValue(0.1f, ParameterSource::user);
    EXPECT_NEAR(view.value, -20.0f, 1e-4f);
    EXPECT_EQ(onGain.user + onGain.other, 1);
    EXPECT_EQ(onView.other, 1); // the derived change
    // Compared exactly, because a trip through toDb and fromDb could alter the last bits of the
    // gain.
    EXPECT_EQ(gain->value, 0.1f);
}

TEST_F(DecibelView, TypingIntoTheViewWritesTheGainOnce)
{
    view.bindSource(gain, toDb);
    view.bindTarget(gain, fromDb);
    onGain.listen(*gain);
    onView.listen(view);

    view.setRawValue(-6.0f, ParameterSource::user);
    EXPECT_NEAR(gain->value, fromDb(-6.0f), 1e-6f);
    EXPECT_EQ(onGain.user + onGain.other, 1);
    EXPECT_EQ(onView.user + onView.other, 1);
    // The gain's change would come back through toDb with rounding; the typed -6 has to stay
    // exact, with one event on each side.
    EXPECT_EQ(view.value, -6.0f);
}

TEST_F(DecibelView, WithoutBackwardEditsStayOnTheView)
{
    view.bindSource(gain, toDb);
    view.setRawValue(-12.0f, ParameterSource::user);
    EXPECT_EQ(view.value, -12.0f);
    EXPECT_EQ(gain->value, 1.0f);
}

TEST_F(DecibelView, FollowsSourceModulation)
{
    view.bindSource(gain, toDb);
    gain->setModulation(0.25f);
    // Modulation is passed on as it is: converted by toDb, 0.25 would have become about -12.
    EXPECT_EQ(view.modulation, 0.25f);
}

TEST_F(DecibelView, RebindingDropsTheOldSource)
{
    auto other = makeFloat(L"Other", 0.0f, 1.0f, 0.5f);
    view.bindSource(gain, toDb);
    view.bindSource(other, toDb);
    // This is the view of the second source, about -6.02 for 0.5. A leftover link to the first
    // would move it to -40 below.
    const float before = view.value;
    gain->setRawValue(0.01f, ParameterSource::user);
    EXPECT_EQ(view.value, before);
    other->setRawValue(0.1f, ParameterSource::user);
    EXPECT_NEAR(view.value, -20.0f, 1e-4f);
}

TEST(TransformingParameterLifetime, DestroyedViewIsNotCalledBySource)
{
    auto gain = makeFloat(L"Gain", 0.0f, 1.0f, 1.0f);
    {
        TransformingParameter<float> view;
        view.bindSource(gain, [](float g) { return g * 2.0f; });
    }
    // The gain outlives the view, so a connection left behind would call into a destroyed object
    // here.
    gain->setRawValue(0.3f, ParameterSource::user);
    EXPECT_EQ(gain->value, 0.3f);
}

} // namespace
