// Loads the built VST2 loader of the gain product as a host would: the loader finds the
// engine below a scratch support folder, and everything is driven through the effect
// record with our own host callback.

#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "host/InstalledProducts.h"
#include "host/Vst2PlainHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

using namespace vst2;
namespace fs = std::filesystem;

// The build folder is the parent of the test executable's folder.
fs::path buildFolder()
{
    // Resolving the link of the running executable keeps the result independent of the working
    // directory. The first parent_path drops the file name and the second its folder, so
    // /b/tests/run gives /b.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

fs::path gainLoader()
{
#ifdef CORVID_VST2_GAIN_LOADER
    return CORVID_VST2_GAIN_LOADER;
#else
    return buildFolder() / "vst" / "wUj Gain.so";
#endif
}

// The process's support folder holds a link to the built engine, set before the loader first
// looks for the engine.
class Vst2Host : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. The library handle and the entry are static,
    // so all tests share one loaded library, while each test makes its own effect in SetUp.
    static void SetUpTestSuite()
    {
        hostSupportFolder();
        library = ::dlopen(gainLoader().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        entry = reinterpret_cast<AEffect* (*)(HostCallback)>(::dlsym(library, "VSTPluginMain"));
        ASSERT_NE(entry, nullptr);
    }

    void SetUp() override
    {
        // A failed assertion in the suite's set-up only leaves that function, so the entry may
        // still be null here and must not be called.
        ASSERT_NE(entry, nullptr);
        effect = entry(&plainHostCallback);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->magic, kEffectMagic);
        // Rate and block size are given while the effect is still switched off, and
        // effMainsChanged with 1 comes last. 4096 is the largest block any test here processes.
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch(effSetBlockSize, 0, 4096);
        dispatch(effMainsChanged, 0, 1);
    }

    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when there may be no effect. Processing is
        // switched off before the close, and the pointer is not used after effClose.
        if (effect) {
            dispatch(effMainsChanged, 0, 0);
            dispatch(effClose);
        }
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // The buffer starts full of '#', so a call that writes nothing returns 256 of them instead of
    // passing for an empty text. strnlen bounds the read when no terminator was written.
    std::string text(int32_t opcode, int32_t index)
    {
        std::array<char, 256> buffer;
        buffer.fill('#');
        dispatch(opcode, index, 0, buffer.data());
        return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
    }

    // Index 1 asks for the preset and 0 for the whole bank. The effect hands back a pointer to its
    // own memory, so the bytes are copied at once; a size of zero or less, or a null pointer,
    // gives an empty string.
    std::string chunk(bool preset)
    {
        void* data = nullptr;
        const intptr_t size = dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
        return size > 0 && data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size)) : "";
    }

    static inline void* library = nullptr;
    static inline AEffect* (*entry)(HostCallback) = nullptr;
    AEffect* effect = nullptr;
};

// The host index of the parameter with this name, or -1.
int32_t parameterNamed(AEffect* effect, const std::string& name)
{
    for (int32_t i = 0; i < effect->numParams; ++i) {
        // Cleared for each parameter, so a name left unwritten compares as empty and not as the
        // previous one.
        std::array<char, 64> buffer{};
        effect->dispatcher(effect, effGetParamName, i, 0, buffer.data(), 0.0f);
        if (name == buffer.data())
            return i;
    }
    return -1;
}

TEST_F(Vst2Host, ProcessesAudioAtSeveralBlockSizes)
{
    ASSERT_GE(effect->numInputs, 2);
    ASSERT_GE(effect->numOutputs, 2);
    // The gain product spans -30 dB to +30 dB exponentially: 0.4 is -6 dB.
    const int32_t gain = parameterNamed(effect, "Gain");
    ASSERT_GE(gain, 0);
    // 0.0316 is -30 dB and the factor 1000 spans the 60 dB range. 1000^0.4 is about 15.85, which
    // gives a gain of about 0.501, so the outputs should be near 0.125 and -0.251.
    const float expected = 0.031622775f * std::pow(1000.0f, 0.4f);
    // One sample longer than the largest block, so that index 4096 can still be checked after a
    // block of 4096. The 9.0 is far from either expected output and marks samples nobody wrote.
    std::vector<float> inL(4097, 0.25f), inR(4097, -0.5f), outL(4097, 9.0f), outR(4097, 9.0f);
    // Every channel first points at the left buffer, so channels beyond the second also have valid
    // memory.
    std::vector<float*> in(static_cast<size_t>(effect->numInputs), inL.data());
    in[1] = inR.data();
    std::vector<float*> out(static_cast<size_t>(effect->numOutputs), outL.data());
    out[1] = outR.data();
    effect->setParameter(effect, gain, 0.4f);
    effect->processReplacing(effect, in.data(), out.data(), 512); // the change ramps in

    // With 0 frames the sample loop is skipped and the checks below require even the first sample
    // to stay 9.0.
    for (const int frames : {0, 1, 64, 100, 512, 4096}) {
        std::fill(outL.begin(), outL.end(), 9.0f);
        std::fill(outR.begin(), outR.end(), 9.0f);
        effect->processReplacing(effect, in.data(), out.data(), frames);
        for (size_t i = 0; i < static_cast<size_t>(frames); ++i) {
            ASSERT_NEAR(outL[i], 0.25f * expected, 1e-5f) << frames << " at " << i;
            ASSERT_NEAR(outR[i], -0.5f * expected, 1e-5f) << frames << " at " << i;
        }
        EXPECT_EQ(outL[static_cast<size_t>(frames)], 9.0f) << frames; // nothing past the block
        EXPECT_EQ(outR[static_cast<size_t>(frames)], 9.0f) << frames;
    }
}

TEST_F(Vst2Host, SetsAndGetsParametersAndTheirTexts)
{
    ASSERT_GT(effect->numParams, 0);
    for (int32_t i = 0; i < effect->numParams; ++i) {
        const std::string name = text(effGetParamName, i);
        EXPECT_FALSE(name.empty()) << i;
        EXPECT_LE(name.size(), 31u);
        // Value and text are read at each end before the next change, since the display call takes
        // no value and describes the current one. The strict comparison below fails for a
        // parameter that ignores being set.
        effect->setParameter(effect, i, 0.0f);
        const float low = effect->getParameter(effect, i);
        const std::string lowText = text(effGetParamDisplay, i);
        effect->setParameter(effect, i, 1.0f);
        const float high = effect->getParameter(effect, i);
        const std::string highText = text(effGetParamDisplay, i);
        EXPECT_LT(low, high) << name;
        EXPECT_NE(lowText, highText) << name;
        EXPECT_LE(highText.size(), 31u);
    }
    bool hasBypass = false;
    for (int32_t i = 0; i < effect->numParams; ++i)
        hasBypass = hasBypass || text(effGetParamName, i) == "Bypass";
    EXPECT_TRUE(hasBypass);
}

TEST_F(Vst2Host, ChunksRestoreWithIdenticalBytes)
{
    // The values are read back after setting 0.3 rather than assumed, so a parameter that settles
    // elsewhere still compares correctly. Moving everything to 0.8 before the restore keeps a
    // chunk call that does nothing from passing unnoticed.
    for (const bool preset : {false, true}) {
        for (int32_t i = 0; i < effect->numParams; ++i)
            effect->setParameter(effect, i, 0.3f);
        const std::string saved = chunk(preset);
        ASSERT_GE(saved.size(), 12u);
        std::vector<float> values;
        for (int32_t i = 0; i < effect->numParams; ++i)
            values.push_back(effect->getParameter(effect, i));

        for (int32_t i = 0; i < effect->numParams; ++i)
            effect->setParameter(effect, i, 0.8f);
        // effSetChunk takes a writable pointer, so it gets a copy and the saved bytes stay intact
        // for the last comparison.
        std::string copy = saved;
        EXPECT_EQ(dispatch(effSetChunk, preset ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data()), 1);
        for (int32_t i = 0; i < effect->numParams; ++i)
            EXPECT_FLOAT_EQ(effect->getParameter(effect, i), values[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(chunk(preset), saved);
    }
}

TEST_F(Vst2Host, SurvivesOutOfRangeIndexesAndShortChunks)
{
    // One below the range, the first index past its end, and one far beyond it.
    for (const int32_t index : {-1, effect->numParams, 100000}) {
        effect->setParameter(effect, index, 0.5f);
        EXPECT_EQ(effect->getParameter(effect, index), 0.0f);
        EXPECT_EQ(text(effGetParamDisplay, index), "");
        EXPECT_EQ(text(effGetParamName, index), "");
        VstPinProperties pin{};
        EXPECT_EQ(dispatch(effGetInputProperties, index, 0, &pin), 0);
    }
    const std::string saved = chunk(false);
    // Lengths 0 to 11 all fall short of the 12 bytes the chunk test above requires, and each must
    // be refused with 0. The extra byte keeps the allocation from being empty when n is 0.
    for (size_t n = 0; n < 12; ++n) {
        std::unique_ptr<char[]> cut(new char[n + 1]);
        std::memcpy(cut.get(), saved.data(), n);
        EXPECT_EQ(dispatch(effSetChunk, 0, static_cast<intptr_t>(n), cut.get()), 0) << n;
    }
    // A negative size would become a huge length if converted to an unsigned type, so it has to be
    // refused even though the data itself is valid.
    EXPECT_EQ(dispatch(effSetChunk, 0, -1, const_cast<char*>(saved.data())), 0);
    // The state was saved after the index loop, so this shows that the refused chunks changed
    // nothing, not even partly.
    EXPECT_EQ(chunk(false), saved);
}

} // namespace
} // namespace corvid::test
