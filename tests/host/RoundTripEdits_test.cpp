// Edits that meet a state round trip, for every installed product through its VST3 and VST2
// loaders. The host moves a parameter on the controller side and sends the move to the
// processor with its next block, while another thread saves the instance's state and loads
// those bytes back; the edit lands after the load has begun, as a host's edit does when its
// threads overlap. The processor must then play what the controller shows: the instance's
// output is compared, block by block, with a twin that gets the same edits and blocks and no
// round trips. Edits go to the processor in blocks of no frames, so the twin hears each one
// at the same sample whether or not the load held it back for a while.
#include "host/LoadedEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvid::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int kEdits = 2000;
constexpr int kFrames = 64;
// A load sets the instance's values again, and a processor may work them out anew with
// other rounding. A lost edit moves the output by far more.
constexpr float kTolerance = 1e-4f;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVID_ROUND_TRIP_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define CORVID_ROUND_TRIP_UNDER_TSAN 1
#endif

// Edits for a product with `parameters` automatable ones. Under ThreadSanitizer, which looks
// for the threads' unordered accesses (alike in every edit that meets a load), each parameter
// is edited four times, to both values twice, and at least 200 edits are made; the other
// builds make all 2000, and their output comparison catches an edit lost in a rarer timing.
int editsFor(size_t parameters)
{
#ifdef CORVID_ROUND_TRIP_UNDER_TSAN
    return std::clamp(4 * static_cast<int>(parameters), 200, kEdits);
#else
    (void)parameters;
    return kEdits;
#endif
}

// Every channel its own sine, one period per block, so a block's input is always the same.
void fillInputs(const std::function<float*(int)>& channel, int channels)
{
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < kFrames; ++k)
            channel(c)[k] = (c % 2 ? 0.25f : 0.5f) * std::sin(6.2831853f * static_cast<float>(k + 16 * c) / kFrames);
}

// The k-th edit: every parameter in turn, each between two values far apart.
double editValue(int k, int parameters)
{
    return (k / parameters) % 2 ? 0.8 : 0.2;
}

float largestDifference(const float* a, const float* b)
{
    float worst = 0.0f;
    for (int k = 0; k < kFrames; ++k)
        worst = std::max(worst, std::abs(a[k] - b[k]));
    return worst;
}

// A host thread that saves the instance's state and loads it back, one round trip per
// request. `begun` is raised once the load has claimed the instance (or, failing a sign of
// that, once it has returned); `done` when the round trip is over.
class RoundTripThread
{
public:
    explicit RoundTripThread(std::function<void(std::atomic<bool>& begun)> roundTrip)
        : roundTrip(std::move(roundTrip)), thread([this] { serve(); })
    {
    }
    ~RoundTripThread()
    {
        quit = true;
        requested = true;
        requested.notify_one();
        thread.join();
    }
    RoundTripThread(const RoundTripThread&) = delete;
    RoundTripThread& operator=(const RoundTripThread&) = delete;

    void start()
    {
        begun = false;
        done = false;
        requested = true;
        requested.notify_one();
    }
    void waitUntilBegun() const
    {
        while (!begun)
            std::this_thread::yield();
    }
    // Sleeps: spinning through every load would take a core from the tests beside it.
    void waitUntilDone() const { done.wait(false); }

private:
    void serve()
    {
        for (;;) {
            requested.wait(false);
            if (quit)
                return;
            requested = false;
            roundTrip(begun);
            begun = true;
            done = true;
            done.notify_one();
        }
    }

    std::function<void(std::atomic<bool>&)> roundTrip;
    std::atomic<bool> requested{false};
    std::atomic<bool> begun{false};
    std::atomic<bool> done{false};
    std::atomic<bool> quit{false};
    std::thread thread;
};

// Edits after which the instance and its twin played apart.
struct Divergence
{
    int edits = 0;
    int last = -1;
    std::string first;
    float largest = 0.0f;

    // `shown` lists the parameters whose values the two instances show apart, asked only at
    // the first divergence: none there means the processor lost what the controller shows.
    void note(int k, const std::string& parameter, double value, float difference,
              const std::function<std::string()>& shown)
    {
        if (edits++ == 0)
            first = "edit " + std::to_string(k) + ", " + parameter + " to " + std::to_string(value) +
                    " (values shown apart: " + shown() + ")";
        last = k;
        largest = std::max(largest, difference);
    }
    std::string report() const
    {
        return "first at " + first + ", last at edit " + std::to_string(last) + ", output off by at most " +
               std::to_string(largest);
    }
};

// Suites per format (and per half of the products, below): ctest runs each in a process of its
// own, side by side.
class Vst3RoundTripEdits : public ::testing::TestWithParam<std::string>
{
};
class Vst2RoundTripEdits : public ::testing::TestWithParam<std::string>
{
};

// ---- VST3 --------------------------------------------------------------------------------

// The state bytes a host hands to setState: the first read says the load has begun (the
// instance has claimed its UI thread and reads the bytes before it loads them).
class SignallingStream : public MemoryStream
{
public:
    SignallingStream(std::string bytes, std::atomic<bool>& begun) : MemoryStream(std::move(bytes)), begun(begun) {}

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        begun = true;
        return MemoryStream::read(buffer, numBytes, numBytesRead);
    }

private:
    std::atomic<bool>& begun;
};

TEST_P(Vst3RoundTripEdits, ProcessorPlaysTheControllersValue)
{
    LoadedVst3Effect effect(GetParam());
    LoadedVst3Effect twin(GetParam());
    ASSERT_TRUE(effect.ready() && twin.ready()) << GetParam();
    effect.start(48000.0, kFrames);
    twin.start(48000.0, kFrames);
    fillInputs([&](int c) { return effect.channel(c); }, 2 * effect.inputs);
    fillInputs([&](int c) { return twin.channel(c); }, 2 * twin.inputs);

    std::vector<ParameterInfo> automatable;
    for (int32 i = 0; i < effect.controller->getParameterCount(); ++i) {
        ParameterInfo info;
        ASSERT_EQ(effect.controller->getParameterInfo(i, info), kResultOk);
        if (info.flags & ParameterInfo::kCanAutomate)
            automatable.push_back(info);
    }
    ASSERT_FALSE(automatable.empty());

    RoundTripThread states([&](std::atomic<bool>& begun) {
        MemoryStream saved;
        ASSERT_EQ(effect.component->getState(&saved), kResultOk);
        SignallingStream in(saved.data, begun);
        EXPECT_EQ(effect.component->setState(&in), kResultOk);
    });

    Divergence divergence;
    const int edits = editsFor(automatable.size());
    for (int k = 0; k < edits && !HasFatalFailure(); ++k) {
        const ParameterInfo& p = automatable[static_cast<size_t>(k) % automatable.size()];
        // What the controller makes of the value (a rule between parameters may move it) is
        // what the host sends on; the twin's controller, on its own thread, answers at once.
        ASSERT_EQ(twin.controller->setParamNormalized(p.id, editValue(k, static_cast<int>(automatable.size()))),
                  kResultOk);
        const double value = twin.controller->getParamNormalized(p.id);
        states.start();
        states.waitUntilBegun();
        ASSERT_EQ(effect.controller->setParamNormalized(p.id, value), kResultOk);
        for (LoadedVst3Effect* e : {&effect, &twin}) {
            ParamChanges changes;
            changes.add(p.id, 0, value);
            e->process(0, &changes);
        }
        states.waitUntilDone();
        effect.process(kFrames);
        twin.process(kFrames);
        const float difference = std::max(largestDifference(effect.outLeft(), twin.outLeft()),
                                          largestDifference(effect.outRight(), twin.outRight()));
        if (difference > kTolerance)
            divergence.note(k, asciiText(p.title), value, difference, [&] {
                std::string apart;
                for (const ParameterInfo& q : automatable)
                    if (effect.controller->getParamNormalized(q.id) != twin.controller->getParamNormalized(q.id))
                        apart += asciiText(q.title) + " ";
                return apart.empty() ? std::string("none") : apart;
            });
    }
    EXPECT_EQ(divergence.edits, 0) << divergence.report();
}

// ---- VST2 --------------------------------------------------------------------------------

// Raised by the instance's first report of a value its load changes: the load has begun.
std::atomic<bool>* vst2LoadBegun = nullptr;

intptr_t signallingHostCallback(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt)
{
    if (opcode == vst2::audioMasterAutomate) {
        if (std::atomic<bool>* begun = vst2LoadBegun)
            *begun = true;
        return 0;
    }
    return plainHostCallback(effect, opcode, index, value, ptr, opt);
}

TEST_P(Vst2RoundTripEdits, ProcessorPlaysTheControllersValue)
{
    LoadedVst2Effect effect(GetParam(), kFrames, &signallingHostCallback);
    LoadedVst2Effect twin(GetParam(), kFrames);
    ASSERT_NE(effect.effect, nullptr) << GetParam();
    ASSERT_NE(twin.effect, nullptr) << GetParam();
    fillInputs([&](int c) { return effect.channels[static_cast<size_t>(c)].data(); }, effect.effect->numInputs);
    fillInputs([&](int c) { return twin.channels[static_cast<size_t>(c)].data(); }, twin.effect->numInputs);
    const int32_t parameters = effect.effect->numParams;
    ASSERT_GT(parameters, 0);

    RoundTripThread states([&](std::atomic<bool>& begun) {
        std::string saved = effect.chunk();
        ASSERT_FALSE(saved.empty());
        vst2LoadBegun = &begun;
        EXPECT_EQ(effect.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
        vst2LoadBegun = nullptr;
    });

    const auto outputOf = [](LoadedVst2Effect& e, size_t fromEnd) {
        return e.channels[e.channels.size() - fromEnd].data();
    };
    Divergence divergence;
    const int edits = editsFor(static_cast<size_t>(parameters));
    for (int k = 0; k < edits && !HasFatalFailure(); ++k) {
        const int32_t index = k % parameters;
        // As for VST3: the host sends on what the plug-in makes of the value.
        const auto wanted = static_cast<float>(editValue(k, parameters));
        twin.effect->setParameter(twin.effect, index, wanted);
        const float value = twin.effect->getParameter(twin.effect, index);
        if (value != wanted)
            twin.effect->setParameter(twin.effect, index, value);
        twin.process(0);
        states.start();
        states.waitUntilBegun();
        effect.effect->setParameter(effect.effect, index, value);
        effect.process(0);
        states.waitUntilDone();
        effect.process(kFrames);
        twin.process(kFrames);
        const float difference = std::max(largestDifference(outputOf(effect, 2), outputOf(twin, 2)),
                                          largestDifference(outputOf(effect, 1), outputOf(twin, 1)));
        if (difference > kTolerance)
            divergence.note(k, effect.name(index), value, difference, [&] {
                std::string apart;
                for (int32_t i = 0; i < parameters; ++i)
                    if (effect.effect->getParameter(effect.effect, i) != twin.effect->getParameter(twin.effect, i))
                        apart += effect.name(i) + " ";
                return apart.empty() ? std::string("none") : apart;
            });
    }
    EXPECT_EQ(divergence.edits, 0) << divergence.report();
}

std::string roundTripCaseName(const ::testing::TestParamInfo<std::string>& info) { return testName(info.param); }

// Every other installed product, from the first (0) or the second (1): two suites per format, so
// that the products whose edits take longest fall to both.
std::vector<std::string> everyOtherProduct(size_t first)
{
    const std::vector<std::string> all = installedProducts();
    std::vector<std::string> products;
    for (size_t k = first; k < all.size(); k += 2)
        products.push_back(all[k]);
    return products;
}

INSTANTIATE_TEST_SUITE_P(InstalledEven, Vst3RoundTripEdits, ::testing::ValuesIn(everyOtherProduct(0)),
                         roundTripCaseName);
INSTANTIATE_TEST_SUITE_P(InstalledOdd, Vst3RoundTripEdits, ::testing::ValuesIn(everyOtherProduct(1)),
                         roundTripCaseName);
INSTANTIATE_TEST_SUITE_P(InstalledEven, Vst2RoundTripEdits, ::testing::ValuesIn(everyOtherProduct(0)),
                         roundTripCaseName);
INSTANTIATE_TEST_SUITE_P(InstalledOdd, Vst2RoundTripEdits, ::testing::ValuesIn(everyOtherProduct(1)),
                         roundTripCaseName);

} // namespace
} // namespace corvid::test
