// The flagship with two processors, each on an audio thread of its own, called in turns as a
// host with several processing contexts calls them (the processors of one instance share its
// processing model, so a host never runs them at the same moment): each drives the inner host
// through its own index, so neither touches the other's state, and each sounds as a lone
// processor would. Run under ThreadSanitizer (label "threads").
#include "tests/products/VandrelRig.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vandrel_threads_test {

using namespace corvid;

TEST(VandrelThreads, TwoProcessorsRunAtOnceEachWithItsOwnInnerState)
{
    vandrel::test::VandrelRig alone(48000.0, 1);
    vandrel::test::VandrelRig pair(48000.0, 2);
    for (vandrel::test::VandrelRig* r : {&alone, &pair}) {
        r->model->midGlisk.setRawValue(1.0f, ParameterSource::user);
        r->model->highGlisk.setRawValue(0.5f, ParameterSource::user);
        // The edits reach the processing side before either thread starts.
        r->sync.applyPendingChanges(64);
        r->sync.advanceRamps(1.0f);
    }
    const std::vector<float> input = vandrel::test::sine(3000.0, 48000.0, 8192, 0.5f);
    std::vector<float> expected = input, expectedRight = input;
    alone.process(expected, expectedRight);

    // Processor 1 gets other audio: were the inner state shared, processor 0's output would
    // differ from the lone one's (and the race would be reported).
    std::vector<float> outputs[2] = {input, std::vector<float>(input.size(), 0.9f)};
    std::mutex baton;
    std::condition_variable passed;
    int turn = 0;
    std::thread threads[2];
    for (int k = 0; k < 2; ++k)
        threads[k] = std::thread([&, k] {
            Dsp& dsp = *pair.instance.dsps[static_cast<size_t>(k)];
            std::vector<float> right = outputs[k];
            for (size_t at = 0; at < outputs[k].size(); at += 64) {
                std::unique_lock<std::mutex> lock(baton);
                passed.wait(lock, [&] { return turn == k; });
                ProcessContext context;
                context.main = StereoBuffer(outputs[k].data() + at, right.data() + at);
                context.frames = 64;
                context.main.checkSilence(64);
                dsp.run(context);
                turn = 1 - k;
                passed.notify_all();
            }
        });
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(outputs[0][i], expected[i], 1e-6f) << i;
}

} // namespace vandrel_threads_test
