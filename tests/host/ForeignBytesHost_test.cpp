// Bytes that are no state of the product, handed to every installed product through its built
// VST3 and VST2 loaders as a host restoring a damaged or mixed-up session hands them over:
// random bytes, 100 MiB of them, another product's state, and a newer version of the
// product's own state. Only the last is held (saved back as it came); the others are refused
// with the saved state and the sound as they were, against a twin instance that was given
// nothing.

#include "formats/ForeignStates.h"
#include "host/LoadedEffects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvid::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

enum class Format
{
    vst3,
    vst2,
};

enum class Bytes
{
    random4k,
    random100M,
    anotherProduct,
    newerOwn, // the one that is held
};

const char* formatName(Format format) { return format == Format::vst3 ? "Vst3" : "Vst2"; }

const char* bytesName(Bytes bytes)
{
    switch (bytes) {
    case Bytes::random4k: return "Random4KiB";
    case Bytes::random100M: return "Random100MiB";
    case Bytes::anotherProduct: return "AnotherProductsState";
    case Bytes::newerOwn: return "NewerVersionOfItsOwn";
    }
    return "";
}

// 100 MiB of noise, made once; the 4 KiB case takes its start.
std::string_view noise(size_t size)
{
    static const std::string bytes = [] {
        std::string made(size_t{100} << 20, '\0');
        uint64_t state = 0x5EED;
        for (size_t i = 0; i + 8 <= made.size(); i += 8) {
            uint64_t z = (state += 0x9E3779B97F4A7C15u);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
            z ^= z >> 31;
            std::memcpy(made.data() + i, &z, 8);
        }
        return made;
    }();
    return std::string_view(bytes).substr(0, size);
}

// The VST3 envelope (marker, length) in front of bytes that stay where they are.
class EnvelopeStream : public StackObject<IBStream>
{
public:
    explicit EnvelopeStream(std::string_view blob) : blob(blob)
    {
        const uint32_t words[2] = {1, static_cast<uint32_t>(blob.size())};
        std::memcpy(head, words, sizeof head);
    }
    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        size_t done = 0;
        auto* out = static_cast<char*>(buffer);
        const size_t wanted = numBytes > 0 ? static_cast<size_t>(numBytes) : 0;
        for (const std::string_view part : {std::string_view(head, sizeof head), blob}) {
            const size_t partStart = part.data() == head ? 0 : sizeof head;
            if (done == wanted || position >= partStart + part.size())
                continue;
            const size_t n = std::min(wanted - done, partStart + part.size() - position);
            std::memcpy(out + done, part.data() + (position - partStart), n);
            done += n;
            position += n;
        }
        if (numBytesRead)
            *numBytesRead = static_cast<int32>(done);
        return kResultOk;
    }
    tresult PLUGIN_API write(void*, int32, int32*) override { return kResultFalse; }
    tresult PLUGIN_API seek(int64, int32, int64*) override { return kResultFalse; }
    tresult PLUGIN_API tell(int64* pos) override
    {
        if (pos)
            *pos = static_cast<int64>(position);
        return kResultOk;
    }

private:
    char head[8] = {};
    std::string_view blob;
    size_t position = 0;
};

constexpr int kFrames = 256;

// One instance of a product as a host holds it, with a tone on every input.
class Session
{
public:
    virtual ~Session() = default;
    virtual bool ready() const = 0;
    // The state blob the instance saves (the VST3 envelope's content).
    virtual std::string saved() = 0;
    // Hands the instance a state blob; answers as the format does.
    virtual int restore(std::string_view blob) = 0;
    virtual int refusal() const = 0;
    // Every host parameter but the bypass at `value`, as the host sets it.
    virtual void setAll(float value) = 0;
    // One block of the tone from sample `at` on; the left output.
    virtual std::vector<float> render(int64_t at) = 0;
};

float toneAt(int64_t i) { return 0.4f * std::sin(0.0713f * static_cast<float>(i)); }

class Vst3Session final : public Session
{
public:
    explicit Vst3Session(const std::string& product) : effect(product)
    {
        if (effect.ready())
            effect.start(48000.0, kFrames);
    }
    bool ready() const override { return effect.ready(); }
    std::string saved() override
    {
        const std::string state = effect.state();
        return state.size() >= 8 ? state.substr(8) : "";
    }
    int restore(std::string_view blob) override
    {
        EnvelopeStream in(blob);
        return effect.component->setState(&in);
    }
    int refusal() const override { return kResultFalse; }
    void setAll(float value) override
    {
        ParamChanges changes;
        for (int32 i = 0; i < effect.controller->getParameterCount(); ++i) {
            ParameterInfo info;
            effect.controller->getParameterInfo(i, info);
            if (info.id == effect.bypass || asciiText(info.title) == "MIDI")
                continue;
            effect.controller->setParamNormalized(info.id, value);
            changes.add(info.id, 0, value);
        }
        effect.process(0, &changes);
    }
    std::vector<float> render(int64_t at) override
    {
        for (int c = 0; c < 2 * effect.inputs; ++c)
            for (int i = 0; i < kFrames; ++i)
                effect.channel(c)[i] = toneAt(at + i);
        effect.process(kFrames);
        return std::vector<float>(effect.outLeft(), effect.outLeft() + kFrames);
    }

private:
    LoadedVst3Effect effect;
};

class Vst2Session final : public Session
{
public:
    explicit Vst2Session(const std::string& product) : effect(product, kFrames) {}
    bool ready() const override { return effect.effect != nullptr; }
    std::string saved() override { return effect.chunk(); }
    int restore(std::string_view blob) override
    {
        return static_cast<int>(effect.dispatch(vst2::effSetChunk, 0, static_cast<intptr_t>(blob.size()),
                                                const_cast<char*>(blob.data())));
    }
    int refusal() const override { return 0; }
    void setAll(float value) override
    {
        for (int32_t i = 0; i < effect.effect->numParams; ++i)
            if (effect.name(i) != "Bypass")
                effect.effect->setParameter(effect.effect, i, value);
    }
    std::vector<float> render(int64_t at) override
    {
        for (int32_t c = 0; c < effect.effect->numInputs; ++c)
            for (int i = 0; i < kFrames; ++i)
                effect.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] = toneAt(at + i);
        effect.process(kFrames);
        const std::vector<float>& left = effect.channels[effect.channels.size() - 2];
        return std::vector<float>(left.begin(), left.begin() + kFrames);
    }

private:
    LoadedVst2Effect effect;
};

std::unique_ptr<Session> load(Format format, const std::string& product)
{
    if (format == Format::vst3)
        return std::make_unique<Vst3Session>(product);
    return std::make_unique<Vst2Session>(product);
}

// Every installed product's fresh state in a format, saved once.
const std::string& freshState(Format format, const std::string& product)
{
    static std::map<std::pair<Format, std::string>, std::string> states;
    const auto key = std::make_pair(format, product);
    if (const auto found = states.find(key); found != states.end())
        return found->second;
    return states[key] = load(format, product)->saved();
}

// Another product's state the target must refuse: one past the versions the target can reach
// where there is one, else the latest one whose body the target can tell from its own.
std::string anotherProductsState(Format format, const std::string& target)
{
    const int32_t targetVersion = blobStateVersion(freshState(format, target));
    std::string chosen;
    int32_t chosenVersion = -1;
    for (const std::string& product : installedProducts()) {
        const ForeignState pair{product, target};
        const int32_t version = blobStateVersion(freshState(format, product));
        if (pair.own() || !refusedWithoutIdentity(pair, format == Format::vst3 ? StateFormat::vst3 : StateFormat::vst2, version,
                                                   targetVersion, false))
            continue;
        if (version > chosenVersion) {
            chosen = freshState(format, product);
            chosenVersion = version;
        }
    }
    return chosen;
}

// The product's own fresh state, written by the next state version.
std::string newerOwnState(Format format, const std::string& product)
{
    std::string state = freshState(format, product);
    const int32_t next = blobStateVersion(state) + 1;
    std::memcpy(state.data() + 4, &next, sizeof next);
    return state;
}

struct Case
{
    Format format;
    std::string product;
    Bytes bytes;

    friend void PrintTo(const Case& c, std::ostream* out)
    {
        *out << formatName(c.format) << ", " << c.product << ", " << bytesName(c.bytes);
    }
};

std::vector<Case> everyCase()
{
    std::vector<Case> cases;
    for (const Format format : {Format::vst3, Format::vst2})
        for (const std::string& product : installedProducts())
            for (const Bytes bytes : {Bytes::random4k, Bytes::random100M, Bytes::anotherProduct, Bytes::newerOwn})
                cases.push_back({format, product, bytes});
    return cases;
}

class ForeignBytesHost : public ::testing::TestWithParam<Case>
{
};

TEST_P(ForeignBytesHost, OnlyANewerVersionOfItsOwnStateIsHeldTheRestChangesNothing)
{
    const Case& c = GetParam();
    std::string owned;
    std::string_view blob;
    switch (c.bytes) {
    case Bytes::random4k: blob = noise(4096); break;
    case Bytes::random100M: blob = noise(size_t{100} << 20); break;
    case Bytes::anotherProduct: blob = owned = anotherProductsState(c.format, c.product); break;
    case Bytes::newerOwn: blob = owned = newerOwnState(c.format, c.product); break;
    }
    ASSERT_FALSE(blob.empty());

    // Two instances alike in values and in what they played; one is given the bytes.
    const std::unique_ptr<Session> given = load(c.format, c.product);
    const std::unique_ptr<Session> twin = load(c.format, c.product);
    ASSERT_TRUE(given->ready() && twin->ready());
    int64_t at = 0;
    for (Session* s : {given.get(), twin.get()})
        s->setAll(0.35f);
    for (int b = 0; b < 4; ++b, at += kFrames)
        ASSERT_EQ(given->render(at), twin->render(at));
    const std::string before = given->saved();

    const int answer = given->restore(blob);
    if (c.bytes == Bytes::newerOwn) {
        EXPECT_NE(answer, given->refusal());
        EXPECT_EQ(given->saved(), blob);
        return;
    }
    EXPECT_EQ(answer, given->refusal());
    EXPECT_EQ(given->saved(), before);
    EXPECT_EQ(given->render(at), twin->render(at));
}

INSTANTIATE_TEST_SUITE_P(Installed, ForeignBytesHost, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(formatName(info.param.format)) + "_" + testName(info.param.product)
                                    + "_" + bytesName(info.param.bytes);
                         });

} // namespace
} // namespace corvid::test
