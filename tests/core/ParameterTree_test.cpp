/*
 * Checks how parameters are gathered from a nested product model, and how such sets are reset or
 * copied. Each test builds its own model, so stored values and connected handlers do not carry
 * over. The collection tests fix the order and the effect of the selection flags; the reset tests
 * then watch which values move and which events fire, and the copy test relies on two models that
 * list their parameters alike. Event handlers are connected after the starting values are stored,
 * so they hear the operation under test alone.
 */
#include "engine/core/model/ParameterTree.h"

#include "tests/core/EditorModelTestProduct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace corvid::test {
namespace {

// Compares addresses, not values: two parameters may hold equal values, so only identity tells
// whether this very one was collected.
bool holds(const std::vector<std::shared_ptr<ParameterBase>>& list, const ParameterBase& p)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& q) { return q.get() == &p; });
}

TEST(ParameterTree, CollectsDepthFirstOwnParametersFirst)
{
    auto model = makeTestProduct();
    const auto all = collectAllParameters(*model);
    // The indices below follow from this sum: own parameters take 0 to 2, the globals 3 to 408 and
    // the defaults 409 to 413. Six globals come before the slots, so slot 0 starts at 3 + 6 = 9.
    ASSERT_EQ(all.size(), 3u + 406u + 5u);
    EXPECT_EQ(all[0].get(), &model->gain);
    EXPECT_EQ(all[3].get(), &model->globalsModel.modulationConfigurationVersion);
    EXPECT_EQ(all[9].get(), &model->globalsModel.slots[0].source);
    EXPECT_EQ(all[409].get(), &model->defaultsModel.enabled);
}

TEST(ParameterTree, SelectionFlags)
{
    auto model = makeTestProduct();
    model->gain.editExempt = true;
    model->tone.saveScope = 7; // an unusual scope passes every scope test
    struct Case
    {
        ParameterSelection selection;
        bool gain, tone, minimized, heldState, enabled, slotAmount, slotMultiplier;
    };
    // Each row after the first clears one flag, so a false further right shows what that flag lets
    // in. Gain drops out in rows 1 and 3 (counted from 0), because it needs the first flag for its
    // exemption and the third for its scope. The last flag governs the globals and takes out both
    // slot parameters together.
    const std::vector<Case> cases{
        {{true, true, true, true, true}, true, true, true, true, true, true, true},
        {{false, true, true, true, true}, false, true, true, true, true, true, true},
        {{true, false, true, true, true}, true, true, true, false, true, true, false},
        {{true, true, false, true, true}, false, true, true, true, false, false, true},
        {{true, true, true, false, true}, true, true, false, true, true, true, true},
        {{true, true, true, true, false}, true, true, true, true, true, false, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const auto got = collectParameters(*model, c.selection);
        EXPECT_EQ(holds(got, model->gain), c.gain) << i;
        EXPECT_EQ(holds(got, model->tone), c.tone) << i;
        EXPECT_EQ(holds(got, model->defaultsModel.minimized), c.minimized) << i;
        EXPECT_EQ(holds(got, model->defaultsModel.heldState), c.heldState) << i;
        EXPECT_EQ(holds(got, model->defaultsModel.enabled), c.enabled) << i;
        EXPECT_EQ(holds(got, model->globalsModel.slots[50].amount), c.slotAmount) << i;
        EXPECT_EQ(holds(got, model->globalsModel.slots[50].multiplier), c.slotMultiplier) << i;
    }
}

TEST(ParameterTree, ResetSavedLeavesMetersAndHostOnlyAlone)
{
    auto model = makeTestProduct();
    model->gain.setRawValue(0.9f, ParameterSource::user);
    model->defaultsModel.minimized.setRawValue(1, ParameterSource::user);
    model->defaultsModel.heldState.setRawValue(1, ParameterSource::user);
    model->globalsModel.slots[4].amount.setRawValue(0.5f, ParameterSource::user);

    resetSavedParameters(*model, false, false);
    EXPECT_EQ(model->gain.value, 0.5f);
    EXPECT_EQ(model->defaultsModel.minimized.value, 1);
    EXPECT_EQ(model->defaultsModel.heldState.value, 1);
    EXPECT_EQ(model->globalsModel.slots[4].amount.value, 0.5f); // globals excluded

    resetSavedParameters(*model, true, false);
    EXPECT_EQ(model->globalsModel.slots[4].amount.value, 0.0f);

    // Both flags held out through the two saved resets, so the zeros below can only come from the
    // full reset.
    resetAllParameters(*model);
    EXPECT_EQ(model->defaultsModel.minimized.value, 0);
    EXPECT_EQ(model->defaultsModel.heldState.value, 0);
}

TEST(ParameterTree, ResetWrapsAllChangesInGestures)
{
    auto model = makeTestProduct();
    model->gain.setRawValue(0.9f, ParameterSource::user);
    model->tone.setRawValue(0.9f, ParameterSource::user);
    // Opened before the handlers are connected, so this begin is not logged. The reset finds the
    // bracket open and adds no begin for Tone, yet it still closes it.
    model->tone.beginGesture(); // a control being dragged
    std::vector<std::string> log;
    for (ParameterBase* p : model->own) {
        const std::string n(p->name.begin(), p->name.end());
        // The name is captured by value because the string ends with each pass of the loop, while
        // the handlers run later. All of them write to one log, which keeps the order across
        // parameters.
        p->onGestureBegin.connect([&log, n] { log.push_back("begin " + n); });
        p->onGestureEnd.connect([&log, n] { log.push_back("end " + n); });
        p->onValueChanged.connect([&log, n] { log.push_back("set " + n); });
    }
    resetParameters(*model, true, true, true, true, false);
    // All brackets open before the first value is stored and close after the last one. Size is
    // already at its default, so it gets a bracket but no set.
    const std::vector<std::string> expected{"begin Gain", "begin Size", "set Gain", "set Tone",
                                            "end Gain",   "end Size",   "end Tone"};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(model->tone.gestureActive);
}

TEST(ParameterTree, ResetOfEmptySelectionFiresNothing)
{
    auto model = makeTestProduct();
    int events = 0;
    for (ParameterBase* p : model->complete)
        p->onGestureBegin.connect([&] { ++events; });
    // With no flag set nothing is selected, so not even an empty bracket may open.
    resetParameters(*model, false, false, false, false, false);
    EXPECT_EQ(events, 0);
}

TEST(ParameterTree, CopyValuesBetweenTreesOfTheSameShape)
{
    auto from = makeTestProduct();
    auto to = makeTestProduct();
    from->gain.setRawValue(0.1f, ParameterSource::user);
    from->globalsModel.slots[99].target.setRawValue({0xFFFF, 3}, ParameterSource::user);
    from->defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    std::vector<int32_t> sources;
    to->gain.onValueChanged.connect([&](ParameterBase&, ParameterRawData, ParameterRawData) {});
    // Runs for each store attempted on gain, equal or not, so the count of 1 below means that the
    // copy stores gain exactly once.
    to->gain.onValueChanging.connect([&](ParameterBase&, ParameterRawData*) { sources.push_back(0); });

    copyParameterValues(*from, *to);
    EXPECT_EQ(to->gain.value, 0.1f);
    EXPECT_EQ(to->globalsModel.slots[99].target.getRaw(), toRawData(ModulationTargetId{0xFFFF, 3}));
    EXPECT_EQ(to->defaultsModel.enabled.value, 0);
    EXPECT_EQ(sources.size(), 1u);

    // Onto itself: every value stays.
    const auto before = collectAllParameters(*from);
    std::vector<ParameterRawData> raws;
    // Raw values give parameters of different types one comparable form.
    for (const auto& p : before)
        raws.push_back(p->getRaw());
    copyParameterValues(*from, *from);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i]->getRaw(), raws[i]);
}

} // namespace
} // namespace corvid::test
