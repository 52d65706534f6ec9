// The AAX effect-parameters object as a host sees it: initialisation, the parameter table,
// values in both directions with the inverted bypass, and the change count.

#include "formats/AaxTestProduct.h"
#include "formats/GestureCases.h"

#include "engine/core/process/Dsp.h"
#include "engine/core/sync/ModelSynchronizer.h"
#include "engine/formats/aax/AaxParameterDelegates.h"
#include "engine/platform/TextConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace corvid::test {
namespace {

using namespace aax;
using namespace aaxhost;

// Compares three places that hold a parameter's value: the model, the host-side table read through
// session.normalized(), and the automation calls a fake host records. The tests show which of them
// each kind of change reaches.
class AaxParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be set before open(), because the processor is prepared and its latency reported
        // while opening.
        nextLatencyOnPrepare = 17;
        ASSERT_EQ(session.registration, AAX_SUCCESS);
        ASSERT_EQ(session.open(), AAX_SUCCESS);
    }
    void TearDown() override
    {
        // This is a global, so it is put back to keep the value from leaking into later tests.
        nextLatencyOnPrepare = 0;
        session.close();
        // Checked after close(), when the effect must have given back the host interfaces it held.
        EXPECT_EQ(session.instanceHost.controller.references, 0);
        EXPECT_EQ(session.instanceHost.automation.references, 0);
        EXPECT_EQ(CACFUnknown::liveObjectCount(), 0);
    }

    AaxTestModel& model() { return *lastAaxInstance.model; }
    AAX_IACFEffectParameters& effect() { return *session.parameters; }
    // The count starts at -1, so a call that writes nothing cannot be mistaken for zero changes.
    int32_t changes()
    {
        int32_t count = -1;
        effect().GetNumberOfChanges(&count);
        return count;
    }
    std::string name(AAX_CParamID id) { return session.text(&AAX_IACFEffectParameters::GetParameterName, id); }
    std::vector<std::string>& automation() { return session.instanceHost.automation.calls; }

    EffectSession session{aaxRegistrationOf<kAaxPlainId>()};
};

TEST_F(AaxParameters, InitialisationBuildsTheInstanceForTheHostAndReportsItsLatency)
{
    EXPECT_EQ(lastAaxInstance.context.hostKind, 5);
    EXPECT_EQ(lastAaxInstance.context.processorCount, 1);
    EXPECT_FLOAT_EQ(lastAaxInstance.dsp->sampleRate, 48000.0f);
    EXPECT_DOUBLE_EQ(model().getSampleRate(), 48000.0);
    // Comparing the whole list also proves that the latency was reported exactly once.
    EXPECT_EQ(session.instanceHost.controller.latencies, std::vector<int32_t>{17});
    // Filling the table and applying the defaults must not look like edits, neither to the host's
    // change count nor to the undo history.
    EXPECT_EQ(changes(), 0);
    EXPECT_FALSE(model().ownedUndo->canUndo());
    HostString bypass;
    EXPECT_EQ(effect().GetMasterBypassParameter(&bypass), AAX_SUCCESS);
    EXPECT_EQ(bypass.text, "1");
}

TEST_F(AaxParameters, ARateTheProcessorsCannotRunAtIsNotPassedOn)
{
    // The rate is read while opening, so the session is opened again for each value. Zero, a
    // negative rate and NaN all end up as 1.0 at the processor.
    for (const float rate : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN()}) {
        session.instanceHost.controller.sampleRate = rate;
        ASSERT_EQ(session.open(), AAX_SUCCESS);
        EXPECT_FLOAT_EQ(lastAaxInstance.dsp->sampleRate, 1.0f) << rate;
    }
    session.instanceHost.controller.sampleRate = 96000.0f;
    // The rate itself is usable this time, but the host's answer is an error, so 96000 is ignored
    // and 1.0 is used again.
    session.instanceHost.controller.sampleRateAnswer = AAX_ERROR_UNIMPLEMENTED;
    ASSERT_EQ(session.open(), AAX_SUCCESS);
    EXPECT_FLOAT_EQ(lastAaxInstance.dsp->sampleRate, 1.0f);
}

TEST_F(AaxParameters, TableHoldsTheIntAndFloatHostParametersWithTheBypassInverted)
{
    int32_t count = 0;
    ASSERT_EQ(effect().GetNumberOfParameters(&count), AAX_SUCCESS);
    ASSERT_EQ(count, 3);
    struct Row
    {
        const char* id;
        std::string name;
        AAX_EParameterType type;
        int32_t steps;
        double defaultValue;
    };
    const std::string gainName = toUtf8(lastAaxInstance.controller->getParameterDisplayName(model().gain));
    // Makes sure the name really is longer than the host's buffer; otherwise the table's
    // comparison below would not prove that the full name gets through.
    EXPECT_NE(gainName.find("Gain with a name longer than the host buffer"), std::string::npos);
    // The model's enabled flag is on by default, so the bypass the host sees defaults to 0. Mode
    // has the four values 0 to 3 and starts at 2, which gives 2/3. A continuous parameter reports
    // no steps.
    const Row rows[] = {{"0", gainName, AAX_eParameterType_Continuous, 0, 1.0},
                        {"1", "Bypass", AAX_eParameterType_Discrete, 2, 0.0},
                        {"3", "Mode", AAX_eParameterType_Discrete, 4, 2.0 / 3.0}};
    for (int32_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.id);
        HostString id;
        ASSERT_EQ(effect().GetParameterIDFromIndex(i, &id), AAX_SUCCESS);
        EXPECT_EQ(id.text, row.id);
        EXPECT_EQ(name(row.id), row.name);
        AAX_EParameterType type = -1;
        EXPECT_EQ(effect().GetParameterType(row.id, &type), AAX_SUCCESS);
        EXPECT_EQ(type, row.type);
        int32_t steps = -1;
        EXPECT_EQ(effect().GetParameterNumberOfSteps(row.id, &steps), AAX_SUCCESS);
        EXPECT_EQ(steps, row.steps);
        double value = -1.0;
        EXPECT_EQ(effect().GetParameterDefaultNormalizedValue(row.id, &value), AAX_SUCCESS);
        EXPECT_NEAR(value, row.defaultValue, 1e-6);
        AAX_CBoolean automatable = 0;
        EXPECT_EQ(effect().GetParameterIsAutomatable(row.id, &automatable), AAX_SUCCESS);
        EXPECT_EQ(automatable, 1);
    }
    // The source identifier has no AAX form: its index is a gap.
    AAX_CBoolean automatable = 0;
    EXPECT_EQ(effect().GetParameterIsAutomatable("2", &automatable), AAX_ERROR_INVALID_PARAMETER_ID);
    HostString beyond;
    // Three entries occupy indices 0 to 2, so identifier "3" sits at index 2 and index 3 is past
    // the end. Index and identifier are not interchangeable.
    EXPECT_EQ(effect().GetParameterIDFromIndex(3, &beyond), AAX_ERROR_INVALID_PARAMETER_ID);
}

TEST_F(AaxParameters, ValuesAreShownAndReadByTheParametersOwnFormatter)
{
    HostString text;
    EXPECT_EQ(effect().GetParameterValueString("0", &text, 8), AAX_SUCCESS);
    EXPECT_EQ(text.text, "Level 100 percent of a rather long scale"); // the host's limit is its own to apply
    EXPECT_EQ(effect().GetParameterValueString("3", &text, 8), AAX_SUCCESS);
    EXPECT_EQ(text.text, "2");
    double value = -1.0;
    EXPECT_EQ(effect().GetParameterValueFromString("0", &value, HostString("anything")), AAX_SUCCESS);
    EXPECT_DOUBLE_EQ(value, 0.5);
    // The text is read as the raw mode value and then normalised: 1 of 3 gives 1/3.
    EXPECT_EQ(effect().GetParameterValueFromString("3", &value, HostString("1")), AAX_SUCCESS);
    EXPECT_NEAR(value, 1.0 / 3.0, 1e-6);
}

TEST_F(AaxParameters, DelegatesClampConvertAndShareTheirMapper)
{
    // The range runs downwards, so the minimum is the larger number. Clamping has to put the ends
    // in order first: 20 is held at 10 and -20 at -10.
    auto falling = std::make_shared<LinearMapper<float>>(10.0f, -10.0f);
    const MapperWrapper<float> wrapper(falling);
    EXPECT_EQ(wrapper.GetMinimumValue(), 10.0f);
    EXPECT_EQ(wrapper.GetMaximumValue(), -10.0f);
    EXPECT_EQ(wrapper.ConstrainRealValue(20.0f), 10.0f);
    EXPECT_EQ(wrapper.ConstrainRealValue(-20.0f), -10.0f);
    // NaN fails every ordering comparison, so it needs a defined outcome; here it lands on -10,
    // the lower number.
    EXPECT_EQ(wrapper.ConstrainRealValue(std::numeric_limits<float>::quiet_NaN()), -10.0f);
    // A quarter of the way from 10 to -10 is 10 - 0.25 * 20 = 5, and 0 lies halfway, at 0.5.
    EXPECT_FLOAT_EQ(wrapper.NormalizedToReal(0.25), 5.0f);
    EXPECT_DOUBLE_EQ(wrapper.RealToNormalized(0.0f), 0.5);
    // Clone() returns an object the caller must delete, but copy and original go on sharing one
    // mapper. The formatter's clone below follows the same rule.
    const std::unique_ptr<MapperWrapper<float>> clone(wrapper.Clone());
    EXPECT_EQ(clone->getMapper(), falling);

    const MapperWrapper<int32_t> steps(std::make_shared<LinearMapper<int32_t>>(0, 3));
    // 0.5 * 3 is 1.5 and becomes 2, while 0.1 * 3 is 0.3 and becomes 0.
    EXPECT_EQ(steps.NormalizedToReal(0.5), 2); // rounds half up
    EXPECT_EQ(steps.NormalizedToReal(0.1), 0);
    EXPECT_EQ(steps.ConstrainRealValue(7), 3);

    auto formatter = std::make_shared<LongFormatter>();
    const FormatterWrapper<float> display(formatter);
    AAX_CString text;
    // The length of 4 is passed along but does not shorten the text.
    EXPECT_TRUE(display.ValueToString(0.5f, 4, &text));
    EXPECT_EQ(text.str(), "Level 50 percent of a rather long scale");
    float parsed = -1.0f;
    EXPECT_TRUE(display.StringToValue(AAX_CString(""), &parsed)); // every text gives a value
    EXPECT_EQ(parsed, 0.0f);
    const std::unique_ptr<FormatterWrapper<float>> copy(display.Clone());
    EXPECT_EQ(copy->getFormatter(), formatter);
}

TEST_F(AaxParameters, HostValuesReachTheModelTheProcessorAndTheTable)
{
    EXPECT_EQ(effect().UpdateParameterNormalizedValue("0", 0.25, AAX_eUpdateSource_Unspecified), AAX_SUCCESS);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.25f);
    EXPECT_DOUBLE_EQ(session.normalized("0"), 0.25);

    EXPECT_EQ(effect().UpdateParameterNormalizedValue("1", 1.0, AAX_eUpdateSource_Unspecified), AAX_SUCCESS);
    EXPECT_EQ(model().defaultsModel.enabled.value, 0); // bypassed
    // The table keeps the host's view of the bypass, so it reads 1 while the model's enabled flag
    // is 0.
    EXPECT_DOUBLE_EQ(session.normalized("1"), 1.0);
    EXPECT_EQ(effect().UpdateParameterNormalizedValue("3", 1.0, AAX_eUpdateSource_Unspecified), AAX_SUCCESS);
    EXPECT_EQ(model().mode.value, 3);
    // None of the host's own values is posted back to it.
    EXPECT_TRUE(automation().empty());
}

TEST_F(AaxParameters, IdentifiersAreReadAsDecimalNumbers)
{
    struct Row
    {
        AAX_CParamID id;
        AAX_Result result;
    };
    // Leading zeros are accepted and reading stops at the first character that is no digit, so
    // "03" and "3 apples" both mean 3. Text without a number, negative or overlong numbers and
    // null are refused.
    const Row rows[] = {{"x", AAX_ERROR_INVALID_PARAMETER_ID}, {"", AAX_ERROR_INVALID_PARAMETER_ID},
                        {"-1", AAX_ERROR_INVALID_PARAMETER_ID}, {"4", AAX_ERROR_INVALID_PARAMETER_ID},
                        {"99999999999", AAX_ERROR_INVALID_PARAMETER_ID}, {nullptr, AAX_ERROR_INVALID_PARAMETER_ID},
                        {"2", AAX_ERROR_INVALID_PARAMETER_ID} /* no mapper */, {"03", AAX_SUCCESS},
                        {"3 apples", AAX_SUCCESS}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id ? row.id : "null");
        // Starts each round from 0, so that reaching 3 proves the update arrived. This reset
        // counts as a change itself, which is why the count is read after it.
        model().mode.setRawValue(0, ParameterSource::user);
        const int32_t before = changes();
        EXPECT_EQ(effect().UpdateParameterNormalizedValue(row.id, 1.0, AAX_eUpdateSource_Unspecified), row.result);
        // For the accepted rows mode is already at its top value, so adding another 1.0 is held
        // there and the result is still 3.
        EXPECT_EQ(effect().UpdateParameterNormalizedRelative(row.id, 1.0), row.result);
        if (row.result != AAX_SUCCESS) {
            EXPECT_EQ(model().mode.value, 0);
            EXPECT_EQ(changes(), before);
        } else {
            EXPECT_EQ(model().mode.value, 3);
        }
    }
    // The table is found only under its own spelling of the identifier: it kept its default.
    EXPECT_NEAR(session.normalized("3"), 2.0 / 3.0, 1e-6);
}

TEST_F(AaxParameters, RelativeChangesMoveFromTheCurrentValue)
{
    // Enabled 1: the bypass shows 0; half a bypass step is half an enabled step down.
    EXPECT_EQ(effect().UpdateParameterNormalizedRelative("1", 0.5), AAX_SUCCESS);
    // The table keeps the exact 0.5 while the model can only hold 0 or 1, so the two differ until
    // a full step has been made.
    EXPECT_DOUBLE_EQ(session.normalized("1"), 0.5);
    EXPECT_EQ(model().defaultsModel.enabled.value, 1); // 0.5 rounds to on
    EXPECT_EQ(effect().UpdateParameterNormalizedRelative("0", -0.25), AAX_SUCCESS);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.75f);
    EXPECT_DOUBLE_EQ(session.normalized("0"), 0.75);
}

TEST_F(AaxParameters, ChangesCountHostUpdatesAndModelChangesButNotRelativeOnes)
{
    ASSERT_EQ(changes(), 0);
    effect().UpdateParameterNormalizedRelative("0", -0.5);
    EXPECT_EQ(changes(), 0);
    effect().UpdateParameterNormalizedValue("0", 0.9, AAX_eUpdateSource_Unspecified);
    EXPECT_EQ(changes(), 1);
    // This change comes from the model side and counts once, just as the host's own update did.
    model().gain.setNormalised(0.1f, ParameterSource::user); // a model change
    EXPECT_EQ(changes(), 2);
}

TEST_F(AaxParameters, EditsInTheEditorReachTheHostsAutomation)
{
    model().gain.beginGesture();
    model().gain.setNormalised(0.3f, ParameterSource::user);
    model().gain.endGesture();
    model().defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    model().mode.setRawValue(1, ParameterSource::user);
    // Only the change made inside a gesture is wrapped in touch and release. Values go out in the
    // host's terms: enabled 0 is sent as bypass 1.0000, and mode 1 as 1/3.
    const std::vector<std::string> expected = {"touch 0", "set 0 0.3000", "release 0", "set 1 1.0000",
                                               "set 3 0.3333"};
    EXPECT_EQ(automation(), expected);
    // Without an answer from the host the table keeps its values.
    EXPECT_DOUBLE_EQ(session.normalized("1"), 0.0);

    // A host that answers its set requests brings the table along.
    session.instanceHost.automation.echoTo = &effect();
    // Enabled 1 means bypass 0, which the table already holds, so this step cannot show the echo.
    // The next one moves the table to 1.0 and can.
    model().defaultsModel.enabled.setRawValue(1, ParameterSource::user);
    EXPECT_DOUBLE_EQ(session.normalized("1"), 0.0);
    model().defaultsModel.enabled.setRawValue(0, ParameterSource::user);
    EXPECT_DOUBLE_EQ(session.normalized("1"), 1.0);
    // The echoed bypass of 1.0 must arrive as enabled 0 again; without the inversion on the way
    // back it would switch the flag on.
    EXPECT_EQ(model().defaultsModel.enabled.value, 0);
}

TEST_F(AaxParameters, AnEditorGestureTouchesTheHostsAutomationWithItsFirstChange)
{
    for (const GestureCase& c : gestureCases()) {
        SCOPED_TRACE(c.what);
        // A value from the host is not posted back, so this resets the gain without adding to the
        // gesture under test.
        model().gain.setNormalised(0.2f, ParameterSource::host);
        automation().clear();
        c.act(model().gain);
        std::string heard;
        // Shortens the log to one letter per call: b for touch, e for release and p for everything
        // else. A touch, a set and a release read as "bpe".
        for (const std::string& call : automation())
            heard += call.rfind("touch", 0) == 0 ? 'b' : call.rfind("release", 0) == 0 ? 'e' : 'p';
        EXPECT_EQ(heard, c.heard);
    }
}

TEST_F(AaxParameters, ParametersTheHostDoesNotSeeStayOffItsAutomation)
{
    ParameterBase& hidden = *model().getAnyParameter(5);
    // An index of -1 marks a parameter without a place in the host's table; the assertion guards
    // against the test product changing underneath this test.
    ASSERT_EQ(hidden.hostIndex, -1);
    hidden.beginGesture();
    hidden.setNormalised(1.0f - hidden.getNormalised(), ParameterSource::user);
    hidden.endGesture();
    EXPECT_TRUE(automation().empty());
}

TEST_F(AaxParameters, ANewNameReachesTheTable)
{
    // The new name is followed by an explicit signal, and the table is expected to have been
    // updated by the time emit() returns.
    model().gain.name = L"Level";
    model().gain.onNameChanged.emit(model().gain);
    EXPECT_EQ(name("0"), toUtf8(lastAaxInstance.controller->getParameterDisplayName(model().gain)));
    EXPECT_NE(name("0").find("Level"), std::string::npos);
}

TEST_F(AaxParameters, HostValuesFromAnotherThreadWaitForTheUiThread)
{
    // Joining rules out a race: the value has been handed over, yet the model stays at 1.0 because
    // it may only change on this thread.
    std::thread([&] { effect().UpdateParameterNormalizedValue("0", 0.2, AAX_eUpdateSource_Unspecified); }).join();
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 1.0f);
    // Applies the waiting value here on the test's own thread, in place of the tick that would
    // normally do it.
    static_cast<AAXParameters*>(&effect())->getSynchronizer()->pullDspOutputs();
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.2f);
}

TEST(AaxParametersWithoutInstance, AProductWithoutAWorkingInstanceAnswersSafely)
{
    // The first product yields no instance and the second fails while making one; each has its own
    // error code from open().
    const std::pair<EffectSession::Registration, AAX_Result> rows[] = {
        {aaxRegistrationOf<kAaxUnfinishedId>(), AAX_ERROR_NULL_OBJECT},
        {aaxRegistrationOf<kAaxFailingId>(), AAX_ERROR_UNKNOWN_EXCEPTION}};
    for (const auto& [registration, result] : rows) {
        EffectSession session(registration);
        EXPECT_EQ(session.open(), result);
        // The parameters object exists even though open() failed, so a host may go on calling it.
        // It has to act as an effect with no parameters and no state.
        AAX_IACFEffectParameters& effect = *session.parameters;
        int32_t count = -1;
        EXPECT_EQ(effect.GetNumberOfParameters(&count), AAX_SUCCESS);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(effect.UpdateParameterNormalizedValue("0", 0.5, 0), AAX_ERROR_INVALID_PARAMETER_ID);
        uint32_t size = 0;
        EXPECT_EQ(effect.GetChunkSize(AAXParameters::chunkId, &size), AAX_ERROR_NOT_INITIALIZED);
        EXPECT_EQ(effect.TimerWakeup(), AAX_SUCCESS);
        EXPECT_TRUE(session.instanceHost.controller.latencies.empty());
    }
    // Each session went out of scope at the end of its round without an explicit close(), so this
    // also checks that its destruction releases everything after a failed open.
    EXPECT_EQ(CACFUnknown::liveObjectCount(), 0);
}

} // namespace
} // namespace corvid::test
