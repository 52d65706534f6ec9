// The flagship through its VST2 entry point and a plain host: the four parameters with the
// bypass inverted, blocks of many sizes, and a chunk that a new instance gives back unchanged.
#include "host/Vst2PlainHost.h"
#include "products/EntryPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace corvid::vst2_vandrel_test {

using namespace corvid::vst2;

// Holds one effect made by the entry point with the plain host's callback, and sends effClose when
// it goes out of scope. The test edits parameters on a first instance, renders at three sample
// rates and saves a chunk. That instance is closed before a second one loads the bytes, so the two
// are never open together.
struct OpenedVandrel
{
    OpenedVandrel() : effect(VSTPluginMain_VnDl(&test::plainHostCallback)) {}
    ~OpenedVandrel()
    {
        // A failed ASSERT_NE on the effect leaves the test body but still runs this destructor,
        // with a null pointer.
        if (effect)
            dispatch(effClose);
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // The effect writes a pointer to its bytes into data and returns their count. Copying them
    // into a string lets them outlive the effect. A count of 0 or less, or a null pointer, gives
    // an empty string, which the test refuses before loading.
    std::string chunk()
    {
        void* data = nullptr;
        const auto size = dispatch(effGetChunk, 0, 0, &data);
        return size > 0 && data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : "";
    }

    AEffect* effect;
};

TEST(Vst2Vandrel, ParametersBlocksAndChunk)
{
    std::string saved;
    {
        OpenedVandrel v;
        ASSERT_NE(v.effect, nullptr);
        EXPECT_EQ(v.effect->numParams, 4);
        EXPECT_FLOAT_EQ(v.effect->getParameter(v.effect, 2), 0.0f); // not bypassed
        v.effect->setParameter(v.effect, 0, 0.6f);
        v.effect->setParameter(v.effect, 3, 0.5f);
        EXPECT_FLOAT_EQ(v.effect->getParameter(v.effect, 0), 0.6f);
        EXPECT_FLOAT_EQ(v.effect->getParameter(v.effect, 3), 0.5f);
        for (const float rate : {44100.0f, 96000.0f, 192000.0f}) {
            // Rate and block size are set between mains off and mains on, so each round processes
            // with settings made while the effect was switched off.
            v.dispatch(effMainsChanged, 0, 0);
            v.dispatch(effSetSampleRate, 0, 0, nullptr, rate);
            v.dispatch(effSetBlockSize, 0, 4096);
            v.dispatch(effMainsChanged, 0, 1);
            std::vector<float> left(4096), right(4096);
            // 4096 fills the announced block size and the buffers exactly; 0 skips both sample
            // loops but still makes the processReplacing call.
            for (const int frames : {1, 64, 4096, 333, 0}) {
                for (int i = 0; i < frames; ++i)
                    left[size_t(i)] = right[size_t(i)] = 0.25f * std::sin(0.01f * float(i));
                // Input and output share the same buffers, so the sine is overwritten and the
                // finite check reads what the effect wrote.
                float* in[] = {left.data(), right.data()};
                float* out[] = {left.data(), right.data()};
                v.effect->processReplacing(v.effect, in, out, frames);
                for (int i = 0; i < frames; ++i)
                    ASSERT_TRUE(std::isfinite(left[size_t(i)]) && std::isfinite(right[size_t(i)]));
            }
        }
        // A new instance reads 0 here, as checked above, so the 1 read from the second instance
        // has to come from the chunk.
        v.effect->setParameter(v.effect, 2, 1.0f);
        EXPECT_FLOAT_EQ(v.effect->getParameter(v.effect, 2), 1.0f);
        saved = v.chunk();
        ASSERT_FALSE(saved.empty());
    }
    OpenedVandrel again;
    ASSERT_NE(again.effect, nullptr);
    ASSERT_EQ(again.dispatch(effSetChunk, 0, static_cast<intptr_t>(saved.size()), saved.data()), 1);
    EXPECT_EQ(again.chunk(), saved);
    EXPECT_FLOAT_EQ(again.effect->getParameter(again.effect, 0), 0.6f);
    EXPECT_FLOAT_EQ(again.effect->getParameter(again.effect, 2), 1.0f);
}

} // namespace corvid::vst2_vandrel_test
