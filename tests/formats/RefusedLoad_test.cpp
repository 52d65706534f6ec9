// Loads that every installed product refuses, through each format's adapter in-process: its
// own state cut short, random bytes, another product's state, its own state claiming a
// version no later one of it can have. A refused load leaves the instance exactly as it was:
// its saved state, its undo history and what it plays next, against a twin that was given
// nothing. Its own state, taken back, plays as before too.

#include "formats/ForeignStates.h"
#include "formats/FormatSessions.h"

#include "engine/control/StateBlob.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/EditorModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace corvid::test {
namespace {

enum class Bytes
{
    cutInsideTheValues,
    lessItsLastByte,
    random,
    anotherProducts,
    versionPastTheReach,
};

const char* bytesName(Bytes bytes)
{
    switch (bytes) {
    case Bytes::cutInsideTheValues: return "CutInsideTheValues";
    case Bytes::lessItsLastByte: return "LessItsLastByte";
    case Bytes::random: return "Random";
    case Bytes::anotherProducts: return "AnotherProducts";
    case Bytes::versionPastTheReach: return "VersionPastTheReach";
    }
    return "";
}

struct Case
{
    StateFormat format;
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
    for (const StateFormat format : everyFormat)
        for (const std::string& product : installedProducts())
            for (const Bytes bytes : {Bytes::cutInsideTheValues, Bytes::lessItsLastByte, Bytes::random,
                                      Bytes::anotherProducts, Bytes::versionPastTheReach})
                cases.push_back({format, product, bytes});
    return cases;
}

int32_t versionOf(const std::string& blob)
{
    int32_t version = 0;
    if (blob.size() >= 8)
        std::memcpy(&version, blob.data() + 4, sizeof version);
    return version;
}

// A product's fresh blob in a format: the same for every case, so made once.
const std::string& freshBlobOf(StateFormat format, const std::string& product)
{
    static std::map<std::pair<StateFormat, std::string>, std::string> blobs;
    const auto [at, added] = blobs.try_emplace({format, product});
    if (added)
        at->second = openSession(format, productIdOf(product))->blob();
    return at->second;
}

// Another product's blob the target refuses (whatever the format's envelope says, the blob is
// handed over as the target's): the latest such one.
std::string anotherProductsBlob(StateFormat format, const std::string& target, const std::string& targetBlob)
{
    std::string chosen;
    int32_t chosenVersion = -1;
    for (const std::string& product : installedProducts()) {
        const ForeignState pair{product, target};
        if (pair.own())
            continue;
        const std::string& blob = freshBlobOf(format, product);
        const int32_t version = versionOf(blob);
        if (refusedWithoutIdentity(pair, format, version, versionOf(targetBlob), format == StateFormat::vst2Program)
            && version > chosenVersion) {
            chosen = blob;
            chosenVersion = version;
        }
    }
    return chosen;
}

std::string bytesFor(const Case& c, const std::string& own)
{
    switch (c.bytes) {
    case Bytes::cutInsideTheValues: return own.substr(0, own.size() / 2);
    case Bytes::lessItsLastByte: return own.substr(0, own.size() - 1);
    case Bytes::random: {
        std::mt19937 random(4096);
        std::string noise(4096, '\0');
        for (char& b : noise)
            b = static_cast<char>(random());
        return noise;
    }
    case Bytes::anotherProducts: return anotherProductsBlob(c.format, c.product, own);
    case Bytes::versionPastTheReach: {
        std::string claimed = own;
        const int32_t version = versionOf(own) + static_cast<int32_t>(StateBlob::newerVersionReach) + 1;
        std::memcpy(claimed.data() + 4, &version, sizeof version);
        return claimed;
    }
    }
    return {};
}

// Every host parameter but the switch away from its default, as a session leaves them, and
// an edit with history.
void setUpAsUsed(const PluginInstance& instance)
{
    EditorModel& model = *instance.editorModel;
    const ParameterBase* enabled = model.getDefaults() ? &model.getDefaults()->enabled : nullptr;
    for (int i = 0; i < model.getHostParameterCount(); ++i)
        if (const auto p = model.getHostParameter(i); p && p->hasMapper() && p.get() != enabled)
            p->setNormalised(0.35f, ParameterSource::user);
    editWithHistory(instance);
}

// Two instances alike in values, history and what they played; `given` will be given a load.
struct Twins
{
    void open(StateFormat format, const std::string& product)
    {
        const int32_t id = productIdOf(product);
        ASSERT_NE(id, 0) << product;
        this->format = format;
        this->product = product;
        given = openSession(format, id);
        twin = openSession(format, id);
        ASSERT_TRUE(given->instance() && twin->instance());
        for (FormatSession* s : {given.get(), twin.get()}) {
            s->prepare();
            setUpAsUsed(*s->instance());
        }
        for (int b = 0; b < 4; ++b, at += kSessionFrames)
            ASSERT_EQ(given->render(at), twin->render(at));
    }

    // The next block of both; the largest difference between them.
    float nextBlockDifference()
    {
        const std::vector<float> a = given->render(at);
        const std::vector<float> b = twin->render(at);
        at += kSessionFrames;
        float largest = 0.0f;
        for (size_t i = 0; i < a.size(); ++i)
            largest = std::max(largest, std::fabs(a[i] - b[i]));
        return largest;
    }

    StateFormat format{};
    std::string product;
    std::unique_ptr<FormatSession> given;
    std::unique_ptr<FormatSession> twin;
    int64_t at = 0;
};

// Cases of one product and format in a row share their twins: a refused load leaves them as
// they were, which each case checks, so the next one starts where a fresh pair would. A case
// that fails leaves them to be made anew.
class RefusedLoadTable : public ::testing::TestWithParam<Case>
{
protected:
    static void SetUpTestSuite() { vst2Host = std::make_unique<TestHost>(); }
    static void TearDownTestSuite()
    {
        currentHost = vst2Host.get();
        twins.reset();
        currentHost = nullptr;
        vst2Host.reset();
    }
    void SetUp() override { currentHost = vst2Host.get(); }
    void TearDown() override
    {
        if (HasFailure())
            twins.reset();
        currentHost = nullptr;
    }

    static Twins& twinsFor(StateFormat format, const std::string& product)
    {
        if (!twins || twins->format != format || twins->product != product) {
            twins.reset();
            twins = std::make_unique<Twins>();
            twins->open(format, product);
        }
        return *twins;
    }

    // Outlive the cases: the sessions' instances keep calling back into the host.
    static inline std::unique_ptr<TestHost> vst2Host;
    static inline std::unique_ptr<Twins> twins;
};

TEST_P(RefusedLoadTable, ChangesNeitherTheStateNorTheHistoryNorWhatPlays)
{
    const Case& c = GetParam();
    Twins& t = twinsFor(c.format, c.product);
    if (HasFatalFailure())
        return;
    FormatSession& given = *t.given;
    const std::string bytes = bytesFor(c, given.blob());
    ASSERT_FALSE(bytes.empty());
    const UndoHandler& undo = *undoOf(*given.instance());
    const HistoryView history = historyOf(undo);
    ASSERT_TRUE(history.canUndo && history.canRedo);
    const std::string before = given.saved();

    EXPECT_EQ(given.restoreBlob(bytes), given.refusal());
    EXPECT_EQ(given.saved(), before);
    EXPECT_EQ(historyOf(undo), history);
    EXPECT_EQ(t.nextBlockDifference(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Installed, RefusedLoadTable, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(formatName(info.param.format)) + "_"
                                    + nameForTest(info.param.product) + "_" + bytesName(info.param.bytes);
                         });

struct OwnCase
{
    StateFormat format;
    std::string product;

    friend void PrintTo(const OwnCase& c, std::ostream* out) { *out << formatName(c.format) << ", " << c.product; }
};

std::vector<OwnCase> everyOwnCase()
{
    std::vector<OwnCase> cases;
    for (const StateFormat format : everyFormat)
        for (const std::string& product : installedProducts())
            cases.push_back({format, product});
    return cases;
}

class OwnStateTable : public ::testing::TestWithParam<OwnCase>
{
protected:
    void SetUp() override { currentHost = &vst2Host; }
    void TearDown() override { currentHost = nullptr; }

    TestHost vst2Host;
    Twins twins;
};

// The values the instance holds come back as they are: the processor hears nothing of them.
TEST_P(OwnStateTable, TakenBackPlaysAsBefore)
{
    const OwnCase& c = GetParam();
    twins.open(c.format, c.product);
    if (HasFatalFailure())
        return;
    FormatSession& given = *twins.given;
    const std::string before = given.blob();
    EXPECT_NE(given.restoreBlob(before), given.refusal());
    EXPECT_EQ(given.blob(), before);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(twins.nextBlockDifference(), 0.0f) << "block " << b;
}

INSTANTIATE_TEST_SUITE_P(Installed, OwnStateTable, ::testing::ValuesIn(everyOwnCase()),
                         [](const ::testing::TestParamInfo<OwnCase>& info) {
                             return std::string(formatName(info.param.format)) + "_" + nameForTest(info.param.product);
                         });

} // namespace
} // namespace corvid::test
