// Every installed product's fresh state given to every installed product through each format's
// adapter, in-process, as a host restoring a session hands it over: another product's state is
// refused with the target's saved state and undo history as they were, except where the
// format cannot tell the two products apart (ForeignStates.h); a product's own state is
// taken and saves as the same bytes.

#include "formats/ForeignStates.h"
#include "formats/FormatSessions.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

std::vector<ForeignStateCase> everyCase()
{
    return everyCaseOf({std::begin(everyFormat), std::end(everyFormat)}, installedProducts());
}

class ForeignStateTable : public ::testing::TestWithParam<ForeignStateCase>
{
protected:
    static void SetUpTestSuite() { vst2Host = std::make_unique<TestHost>(); }
    static void TearDownTestSuite()
    {
        currentHost = vst2Host.get();
        source.reset();
        currentHost = nullptr;
        vst2Host.reset();
    }
    void SetUp() override { currentHost = vst2Host.get(); }
    void TearDown() override { currentHost = nullptr; }

    // A fresh session of the source product. The cases come source by source, and a source is
    // only ever read, so one session serves every target of its run.
    static FormatSession* sourceSession(StateFormat format, const std::string& product)
    {
        if (!source || sourceFormat != format || sourceProduct != product) {
            source.reset();
            source = openSession(format, productIdOf(product));
            sourceFormat = format;
            sourceProduct = product;
        }
        return source.get();
    }

    // Outlives the cases: the source session's instance keeps calling back into it.
    static inline std::unique_ptr<TestHost> vst2Host;
    static inline std::unique_ptr<FormatSession> source;
    static inline StateFormat sourceFormat{};
    static inline std::string sourceProduct;
};

TEST_P(ForeignStateTable, AnotherProductsIsRefusedWithTheStateAndHistoryAsTheyWere)
{
    const ForeignStateCase& c = GetParam();
    const int32_t sourceId = productIdOf(c.state.source);
    const int32_t targetId = productIdOf(c.state.target);
    ASSERT_NE(sourceId, 0) << c.state.source;
    ASSERT_NE(targetId, 0) << c.state.target;
    FormatSession* const source = sourceSession(c.format, c.state.source);
    const std::unique_ptr<FormatSession> target = openSession(c.format, targetId);
    ASSERT_TRUE(source->instance() && target->instance());
    ASSERT_TRUE(undoOf(*target->instance()));

    editWithHistory(*target->instance());
    const UndoHandler& undo = *undoOf(*target->instance());
    const HistoryView history = historyOf(undo);
    ASSERT_TRUE(history.canUndo && history.canRedo);
    const std::string before = target->saved();
    const std::string fresh = source->saved();

    const int answer = target->restore(*source);
    const bool preset = c.format == StateFormat::vst2Program;
    if (c.state.own()) {
        EXPECT_NE(answer, target->refusal());
        if (!preset)
            EXPECT_EQ(target->saved(), fresh);
        return;
    }
    const bool named = c.format == StateFormat::audioUnit;
    if (!named
        && !refusedWithoutIdentity(c.state, c.format, source->instance()->editorModel->getVersion(),
                                   target->instance()->editorModel->getVersion(), preset)) {
        EXPECT_NE(answer, target->refusal()) << "the format cannot tell these products apart";
        return;
    }
    EXPECT_EQ(answer, target->refusal());
    EXPECT_EQ(target->saved(), before);
    EXPECT_EQ(historyOf(undo), history);
}

INSTANTIATE_TEST_SUITE_P(Installed, ForeignStateTable, ::testing::ValuesIn(everyCase()),
                         [](const ::testing::TestParamInfo<ForeignStateCase>& info) {
                             return std::string(formatName(info.param.format)) + "_" + pairName(info.param.state);
                         });

} // namespace
} // namespace corvid::test
