// Every installed product, loaded through its VST2 loader, driven through the call orders
// Linux hosts use: rate, block size and program set after effOpen and before resuming, a
// session's chunk restored before or after resuming, a program chunk loaded while
// processing, block size and rate changed with and without suspending, repeated resumes
// and suspends, no set-up at all, and effClose without suspending. After each order the
// instance still processes, keeps the host's values and restores its chunks.
#include "engine/formats/vst2/abi/Vst2Abi.h"
#include "host/InstalledProducts.h"
#include "host/Vst2PlainHost.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <dlfcn.h>
#include <map>
#include <string>
#include <vector>

namespace corvid::test::vst2hostorders {
namespace {

using namespace vst2;

enum class Call
{
    open,                // the entry point, then effOpen
    sampleRate,          // 48 kHz
    otherSampleRate,     // 44.1 kHz
    blockSize,           // 512
    otherBlockSize,      // 256
    program,             // effSetProgram 0
    resume,              // effMainsChanged 1
    suspend,             // effMainsChanged 0
    edit,                // setParameter on the first parameter that is not the bypass
    process,
    saveBank,            // effGetChunk as a bank (the session's chunk)
    saveProgram,         // effGetChunk as a program (a preset)
    restoreBank,         // effSetChunk of the saved bank
    restoreProgram,      // effSetChunk of the saved program, bracketed by effBeginSetProgram/effEndSetProgram
    close,               // effClose
};

using Order = CallOrder<Call>;
using C = Call;

const std::vector<Order>& orders()
{
    static const std::vector<Order> table = {
        // Set up after effOpen, program 0, resumed; a session chunk restored while running;
        // a block-size change wrapped in suspend and resume; suspended before closing.
        {"SetUpThenResumedChunkWhileRunning",
         {C::open, C::sampleRate, C::blockSize, C::program, C::resume, C::edit, C::process, C::saveBank, C::edit,
          C::process, C::restoreBank, C::process, C::suspend, C::otherBlockSize, C::resume, C::process, C::saveBank,
          C::suspend, C::close}},
        // A session loaded before the instance is resumed, closed without suspending.
        {"ChunkBeforeResumeClosedWhileResumed",
         {C::open, C::sampleRate, C::blockSize, C::saveBank, C::edit, C::restoreBank, C::resume, C::process, C::edit,
          C::process, C::close}},
        // A preset loaded as a program chunk while processing.
        {"ProgramChunkWhileProcessing",
         {C::open, C::sampleRate, C::blockSize, C::resume, C::process, C::saveProgram, C::edit, C::process,
          C::restoreProgram, C::process, C::suspend, C::close}},
        // Rate and block size changed without suspending, as some hosts do.
        {"RateChangedWhileResumed",
         {C::open, C::sampleRate, C::blockSize, C::resume, C::process, C::otherSampleRate, C::process,
          C::otherBlockSize, C::process, C::saveBank, C::edit, C::restoreBank, C::process, C::suspend, C::close}},
        // Resumed and suspended twice in a row.
        {"RepeatedResumeAndSuspend",
         {C::open, C::sampleRate, C::resume, C::resume, C::edit, C::process, C::suspend, C::suspend, C::resume,
          C::process, C::suspend, C::close}},
        // No rate or block size ever set: the instance runs at its default rate.
        {"NoSetUp",
         {C::open, C::resume, C::process, C::saveBank, C::edit, C::process, C::restoreBank, C::process, C::close}},
    };
    return table;
}

using Entry = AEffect* (*)(HostCallback);

// One product's VST2 entry from its loader, opened once (hosts keep plug-in libraries).
Entry entryOf(const std::string& product)
{
    hostSupportFolder();
    static std::map<std::string, Entry> entries;
    if (auto found = entries.find(product); found != entries.end())
        return found->second;
    Entry entry = nullptr;
    if (void* library = ::dlopen(vst2Loader(product).c_str(), RTLD_NOW | RTLD_LOCAL))
        entry = reinterpret_cast<Entry>(::dlsym(library, "VSTPluginMain"));
    entries[product] = entry;
    return entry;
}

class Session
{
public:
    explicit Session(Entry entry) : entry(entry) {}
    ~Session()
    {
        if (effect)
            dispatch(effClose);
    }

    void run(Call call)
    {
        switch (call) {
        case C::open:
            effect = entry(&plainHostCallback);
            ASSERT_NE(effect, nullptr);
            ASSERT_EQ(effect->magic, kEffectMagic);
            ASSERT_GE(effect->numOutputs, 1);
            ASSERT_GT(effect->numParams, 0);
            dispatch(effOpen);
            findProbe();
            break;
        case C::sampleRate:
        case C::otherSampleRate:
            dispatch(effSetSampleRate, 0, 0, nullptr, call == C::sampleRate ? 48000.0f : 44100.0f);
            break;
        case C::blockSize:
        case C::otherBlockSize:
            frames = call == C::blockSize ? 512 : 256;
            dispatch(effSetBlockSize, 0, frames);
            break;
        case C::program:
            dispatch(effSetProgram, 0, 0);
            EXPECT_EQ(dispatch(effGetProgram), 0);
            break;
        case C::resume:
        case C::suspend:
            dispatch(effMainsChanged, 0, call == C::resume ? 1 : 0);
            break;
        case C::edit: {
            const float value = effect->getParameter(effect, probe) < 0.5f ? 0.8f : 0.2f;
            effect->setParameter(effect, probe, value);
            // A parameter its product keeps within its neighbours (the multiband host's
            // splits) may land where it was saved: then the edit goes the other way.
            if (effect->getParameter(effect, probe) == savedValue)
                effect->setParameter(effect, probe, value < 0.5f ? 0.8f : 0.2f);
            hostValue = effect->getParameter(effect, probe);
            EXPECT_NE(hostValue, savedValue);
            break;
        }
        case C::process:
            process();
            break;
        case C::saveBank:
        case C::saveProgram: {
            void* data = nullptr;
            const intptr_t size = dispatch(effGetChunk, call == C::saveProgram ? 1 : 0, 0, &data);
            ASSERT_GT(size, 0);
            ASSERT_NE(data, nullptr);
            saved.assign(static_cast<const char*>(data), static_cast<size_t>(size));
            savedAsProgram = call == C::saveProgram;
            savedValue = effect->getParameter(effect, probe);
            break;
        }
        case C::restoreBank:
        case C::restoreProgram: {
            ASSERT_FALSE(saved.empty()) << "nothing saved before";
            ASSERT_EQ(savedAsProgram, call == C::restoreProgram);
            std::string copy = saved; // hosts hand over their own buffer
            if (call == C::restoreProgram)
                dispatch(effBeginSetProgram);
            EXPECT_EQ(dispatch(effSetChunk, savedAsProgram ? 1 : 0, static_cast<intptr_t>(copy.size()), copy.data()),
                      1);
            if (call == C::restoreProgram)
                dispatch(effEndSetProgram);
            EXPECT_FLOAT_EQ(effect->getParameter(effect, probe), savedValue);
            hostValue = savedValue;
            break;
        }
        case C::close:
            EXPECT_EQ(dispatch(effClose), 1);
            effect = nullptr;
            break;
        }
    }

private:
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    void findProbe()
    {
        probe = 0;
        for (int32_t i = 0; i < effect->numParams; ++i) {
            std::array<char, 64> name{};
            dispatch(effGetParamName, i, 0, name.data());
            if (std::string(name.data()) != "Bypass") {
                probe = i;
                break;
            }
        }
        hostValue = effect->getParameter(effect, probe);
    }

    void process()
    {
        constexpr float unwritten = 1234.5f;
        std::vector<std::vector<float>> in(static_cast<size_t>(effect->numInputs));
        std::vector<std::vector<float>> out(static_cast<size_t>(effect->numOutputs),
                                            std::vector<float>(static_cast<size_t>(frames), unwritten));
        float level = 0.25f;
        for (auto& channel : in) {
            channel.assign(static_cast<size_t>(frames), level);
            level *= -0.5f; // every channel its own signal
        }
        std::vector<float*> inPointers, outPointers;
        for (auto& channel : in)
            inPointers.push_back(channel.data());
        for (auto& channel : out)
            outPointers.push_back(channel.data());
        effect->processReplacing(effect, inPointers.data(), outPointers.data(), frames);
        for (const auto& channel : out)
            for (const float sample : channel) {
                ASSERT_TRUE(std::isfinite(sample));
                ASSERT_NE(sample, unwritten) << "an output sample was left unwritten";
            }
        EXPECT_FLOAT_EQ(effect->getParameter(effect, probe), hostValue);
    }

    Entry entry;
    AEffect* effect = nullptr;
    int32_t probe = 0;
    int32_t frames = 1024;
    float hostValue = -1.0f;
    std::string saved;
    bool savedAsProgram = false;
    float savedValue = -1.0f;
};

TEST(Vst2HostOrders, EveryInstalledProductHasItsLoader)
{
    expectEveryInstalledProductOpens(entryOf);
}

class Vst2HostOrder : public ::testing::TestWithParam<ProductAndOrder<Order>>
{
};

TEST_P(Vst2HostOrder, LeavesAWorkingInstance)
{
    const auto& [product, order] = GetParam();
    const Entry entry = entryOf(product);
    ASSERT_NE(entry, nullptr) << product;
    Session session(entry);
    runOrder(session, *order);
}

INSTANTIATE_TEST_SUITE_P(Installed, Vst2HostOrder, ::testing::ValuesIn(everyProductWithEveryOrder(orders())),
                         productAndOrderName<Order>);

} // namespace
} // namespace corvid::test::vst2hostorders
