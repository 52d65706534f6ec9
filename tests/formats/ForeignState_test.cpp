// Every installed product's fresh state given to every installed product through each format's
// adapter, in-process, as a host restoring a session hands it over: another product's state is
// refused with the target's saved state and undo history as they were, except where the
// format cannot tell the two products apart (ForeignStates.h); a product's own state is
// taken and saves as the same bytes.

#include "formats/ForeignStates.h"
#include "formats/FormatSessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace corvid::test {
namespace {

// Target by target, so that one target session, edited once, hears every other product's
// state in turn: each refusal must leave it exactly as the first one found it. Its own state
// comes last: taking it spends the target, and a target made again costs more than the case.
std::vector<ForeignStateCase> everyCase()
{
    std::vector<ForeignStateCase> cases =
        everyCaseOf({std::begin(everyFormat), std::end(everyFormat)}, installedProducts());
    std::stable_sort(cases.begin(), cases.end(), [](const ForeignStateCase& a, const ForeignStateCase& b) {
        return std::make_tuple(a.format, a.state.target, a.state.own())
               < std::make_tuple(b.format, b.state.target, b.state.own());
    });
    return cases;
}

class ForeignStateTable : public ::testing::TestWithParam<ForeignStateCase>
{
protected:
    static void SetUpTestSuite() { vst2Host = std::make_unique<TestHost>(); }
    static void TearDownTestSuite()
    {
        currentHost = vst2Host.get();
        target.reset();
        sources.clear();
        currentHost = nullptr;
        vst2Host.reset();
    }
    void SetUp() override { currentHost = vst2Host.get(); }
    void TearDown() override { currentHost = nullptr; }

    // A fresh session of the source product; a source is only ever read, so one serves every
    // target of its format.
    static FormatSession* sourceSession(StateFormat format, const std::string& product)
    {
        if (sourcesFormat != format) {
            sources.clear();
            sourcesFormat = format;
        }
        std::unique_ptr<FormatSession>& session = sources[product];
        if (!session)
            session = openSession(format, productIdOf(product));
        return session.get();
    }

    // The target, edited with an undo history, as long as it refuses what it is given.
    struct Target
    {
        StateFormat format{};
        std::string product;
        std::unique_ptr<FormatSession> session;
        std::string before;
        HistoryView history;
    };
    static Target* targetSession(StateFormat format, const std::string& product)
    {
        if (!target || target->format != format || target->product != product) {
            target.reset();
            auto fresh = std::make_unique<Target>();
            fresh->format = format;
            fresh->product = product;
            fresh->session = openSession(format, productIdOf(product));
            if (!fresh->session->instance() || !undoOf(*fresh->session->instance()))
                return nullptr;
            editWithHistory(*fresh->session->instance());
            fresh->history = historyOf(*undoOf(*fresh->session->instance()));
            fresh->before = fresh->session->saved();
            target = std::move(fresh);
        }
        return target.get();
    }

    // Outlive the cases: the sessions' instances keep calling back into the host.
    static inline std::unique_ptr<TestHost> vst2Host;
    static inline std::map<std::string, std::unique_ptr<FormatSession>> sources;
    static inline StateFormat sourcesFormat{};
    static inline std::unique_ptr<Target> target;
};

TEST_P(ForeignStateTable, AnotherProductsIsRefusedWithTheStateAndHistoryAsTheyWere)
{
    const ForeignStateCase& c = GetParam();
    ASSERT_NE(productIdOf(c.state.source), 0) << c.state.source;
    ASSERT_NE(productIdOf(c.state.target), 0) << c.state.target;
    FormatSession* const source = sourceSession(c.format, c.state.source);
    ASSERT_TRUE(source->instance());
    Target* const t = targetSession(c.format, c.state.target);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->history.canUndo && t->history.canRedo);
    FormatSession& session = *t->session;
    const std::string fresh = c.state.own() ? source->saved() : std::string();

    const int answer = session.restore(*source);
    std::unique_ptr<Target> spent; // it took the state: the next case needs a fresh target
    if (answer != session.refusal())
        spent = std::move(target);
    const bool preset = c.format == StateFormat::vst2Program;
    if (c.state.own()) {
        EXPECT_NE(answer, session.refusal());
        if (!preset)
            EXPECT_EQ(session.saved(), fresh);
        return;
    }
    const bool named = c.format == StateFormat::audioUnit;
    const int32_t sourceVersion = source->instance()->editorModel->getVersion();
    const int32_t targetVersion = session.instance()->editorModel->getVersion();
    if (!named && !refusedWithoutIdentity(c.state, c.format, sourceVersion, targetVersion, preset)) {
        if (!mayBeRefusedWithoutIdentity(c.state, sourceVersion, targetVersion, preset)
            || answer != session.refusal()) {
            EXPECT_NE(answer, session.refusal()) << "the format cannot tell these products apart";
            return;
        }
    }
    EXPECT_EQ(answer, session.refusal());
    EXPECT_EQ(session.saved(), t->before);
    EXPECT_EQ(historyOf(*undoOf(*session.instance())), t->history);
}

INSTANTIATE_TEST_SUITE_P(Installed, ForeignStateTable, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<ForeignStateCase>& info) {
                             return std::string(formatName(info.param.format)) + "_" + pairName(info.param.state);
                         });

} // namespace
} // namespace corvid::test
