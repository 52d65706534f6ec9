// The AAX state chunk as a host saves, restores and compares it.

#include "formats/AaxTestProduct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace corvid::test {
namespace {

using namespace aax;
using namespace aaxhost;

// The test spells the identifier out itself instead of taking the product's constant, so a changed
// identifier shows up here as refused calls.
constexpr AAX_CTypeID kStateChunk = fourCharCode("wujd");
constexpr AAX_CTypeID kForeignChunk = fourCharCode("elsE");

// Each test gets a freshly opened session. The checks set two routes against each other: the chunk
// calls a host makes through effect(), and the controller's own save from savedState().
class AaxChunk : public ::testing::Test
{
protected:
    // A failed assertion here skips the test body but still runs TearDown. The bodies rely on
    // this, because model() and effect() dereference pointers without checking them.
    void SetUp() override
    {
        ASSERT_EQ(session.registration, AAX_SUCCESS);
        ASSERT_EQ(session.open(), AAX_SUCCESS);
    }
    void TearDown() override { session.close(); }

    AaxTestModel& model() { return *lastAaxInstance.model; }
    AAX_IACFEffectParameters& effect() { return *session.parameters; }
    // Goes straight to the controller and past the chunk calls, which makes it the reference for
    // the bytes a chunk should hold.
    std::string savedState()
    {
        std::ostringstream out;
        lastAaxInstance.controller->saveState(out);
        return out.str();
    }
    // Builds a record the way a host would hand one in. fSize counts the data alone, without the
    // header, so a three-byte string gives fSize 3; an empty string gives a record with size 0 and
    // no data copied.
    std::vector<unsigned char> recordOf(const std::string& data, AAX_CTypeID id = kStateChunk)
    {
        std::vector<unsigned char> record = chunkRecord(static_cast<uint32_t>(data.size()));
        AAX_SPlugInChunk* chunk = asChunk(record);
        chunk->fSize = static_cast<int32_t>(data.size());
        chunk->fChunkID = id;
        std::memcpy(chunk->fData, data.data(), data.size());
        return record;
    }
    // The answer starts at 7, which is neither boolean value, so only a written 1 counts as equal.
    // The call itself has to succeed whether or not the chunks match.
    bool equal(std::vector<unsigned char>& record)
    {
        AAX_CBoolean same = 7;
        EXPECT_EQ(effect().CompareActiveChunk(asChunk(record), &same), AAX_SUCCESS);
        return same == 1;
    }

    // Registration runs while the fixture is constructed, before SetUp, which is why SetUp checks
    // its result first.
    EffectSession session{aaxRegistrationOf<kAaxPlainId>()};
};

TEST_F(AaxChunk, OneChunkUnderItsOwnIdentifier)
{
    int32_t count = 0;
    EXPECT_EQ(effect().GetNumberOfChunks(&count), AAX_SUCCESS);
    EXPECT_EQ(count, 1);
    AAX_CTypeID id = 0;
    EXPECT_EQ(effect().GetChunkIDFromIndex(0, &id), AAX_SUCCESS);
    // The literal is "wujd" byte by byte with w on top: 0x77, 0x75, 0x6A, 0x64. It pins the value
    // without going through fourCharCode.
    EXPECT_EQ(id, 0x77756A64u);
    // With one chunk only index 0 is valid, so 1 and -1 are the nearest misses on either side. The
    // preset 5 shows that a refused call leaves the output alone.
    for (const int32_t index : {1, -1}) {
        id = 5;
        EXPECT_EQ(effect().GetChunkIDFromIndex(index, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
        EXPECT_EQ(id, 5u);
    }
}

TEST_F(AaxChunk, SavedChunkCarriesTheStateBlobWithItsVersionAndName)
{
    model().gain.setNormalised(0.3f, ParameterSource::user);
    std::vector<unsigned char> record = session.saveChunk();
    ASSERT_FALSE(record.empty());
    const AAX_SPlugInChunk& chunk = *asChunk(record);
    EXPECT_EQ(EffectSession::chunkData(record), savedState());
    EXPECT_EQ(chunk.fVersion, 1); // the test product's state version
    // The initialiser fills the rest of the array with zeros, so the comparison covers the 14
    // characters and the 18 zero bytes after them.
    const unsigned char name[32] = "wUj Data Chunk";
    EXPECT_EQ(std::memcmp(chunk.fName, name, sizeof name), 0);
    EXPECT_EQ(chunk.fChunkID, 0u); // the host's to fill
}

TEST_F(AaxChunk, RestoringTheSavedChunkRoundTripsToIdenticalBytes)
{
    model().gain.setNormalised(0.3f, ParameterSource::user);
    std::vector<unsigned char> saved = session.saveChunk();
    // saveChunk leaves the identifier at 0. CompareActiveChunk has no identifier argument and can
    // only go by this field, and a foreign identifier compares equal whatever the data, so equal()
    // means something only once it is set.
    asChunk(saved)->fChunkID = kStateChunk;
    const std::string bytes = EffectSession::chunkData(saved);

    model().gain.setNormalised(0.8f, ParameterSource::user);
    EXPECT_FALSE(equal(saved));
    // The preset name is part of the state as well, so the restore below has to bring back both
    // the gain and the name to reach identical bytes.
    lastAaxInstance.controller->setCurrentPresetFile({{L"User"}, L"Edited"});
    ASSERT_TRUE(model().ownedUndo->canUndo());

    asChunk(saved)->fVersion = 999; // the blob carries its own version
    EXPECT_EQ(effect().SetChunk(kStateChunk, asChunk(saved)), AAX_SUCCESS);
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.3f);
    // A successful load empties the undo history; the assertion before the load makes sure there
    // was something to empty.
    EXPECT_FALSE(model().ownedUndo->canUndo());
    // fVersion is still 999 here, so the comparison does not take the header's version into
    // account either.
    EXPECT_TRUE(equal(saved));
    std::vector<unsigned char> again = session.saveChunk();
    EXPECT_EQ(EffectSession::chunkData(again), bytes);
}

// Every save is written into the room the save before it left. Whatever came before, a longer
// or a shorter state, the size a host is told, the chunk it fetches and the chunk it compares
// are the controller's own save of that moment.
TEST_F(AaxChunk, ChunksOfDifferentSizesInTurnKeepTheirOwnBytes)
{
    const std::wstring longName = L"A preset of a much longer name";
    const std::wstring shortName = L"B";
    // The rows cover growth, shrinkage and an unchanged size between consecutive saves. The names
    // are held by pointer, so both strings must outlive the table.
    const struct
    {
        const char* name;
        std::vector<const std::wstring*> names;
    } rows[] = {
        {"long, short", {&longName, &shortName}},
        {"short, long", {&shortName, &longName}},
        {"long, short, short, long", {&longName, &shortName, &shortName, &longName}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::wstring* name : row.names) {
            lastAaxInstance.controller->setCurrentPresetFile({{L"User"}, *name});
            // Nothing changes the state between this save and the end of the round, so the
            // reported size, the fetched data and the comparison are all measured against the same
            // bytes.
            const std::string own = savedState();
            uint32_t size = 0;
            EXPECT_EQ(effect().GetChunkSize(kStateChunk, &size), AAX_SUCCESS);
            EXPECT_EQ(size, own.size());
            std::vector<unsigned char> saved = session.saveChunk();
            EXPECT_EQ(EffectSession::chunkData(saved), own);
            std::vector<unsigned char> record = recordOf(own);
            EXPECT_TRUE(equal(record));
        }
    }
}

TEST_F(AaxChunk, ForeignIdentifiersAreRefusedAndAlwaysCompareEqual)
{
    uint32_t size = 123;
    EXPECT_EQ(effect().GetChunkSize(kForeignChunk, &size), AAX_ERROR_INVALID_CHUNK_ID);
    EXPECT_EQ(size, 123u);
    // The data is no valid state, yet the comparison below still succeeds and answers equal: the
    // identifier is judged before the contents.
    std::vector<unsigned char> record = recordOf("nothing", kForeignChunk);
    EXPECT_EQ(effect().GetChunk(kForeignChunk, asChunk(record)), AAX_ERROR_INVALID_CHUNK_ID);
    EXPECT_EQ(effect().SetChunk(kForeignChunk, asChunk(record)), AAX_ERROR_INVALID_CHUNK_ID);
    EXPECT_TRUE(equal(record));
}

// GetChunk is not told how much room the record has. It goes by the size last reported through
// GetChunkSize, and refuses when there is none or when the state has since changed length.
TEST_F(AaxChunk, AChunkFetchedWithoutOrAfterAChangedSizeIsRefused)
{
    std::vector<unsigned char> record = chunkRecord(4096);
    // Filling the whole record, header included, with a pattern makes a single stray write visible
    // in the comparisons below.
    std::memset(record.data(), 0x5A, record.size());
    const std::vector<unsigned char> untouched = record;
    // A state blob is never empty, and no size was asked for yet.
    EXPECT_EQ(effect().GetChunk(kStateChunk, asChunk(record)), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    EXPECT_EQ(record, untouched);

    uint32_t size = 0;
    ASSERT_EQ(effect().GetChunkSize(kStateChunk, &size), AAX_SUCCESS);
    EXPECT_EQ(size, savedState().size());
    // The longer name makes the state outgrow the size just reported. Writing it anyway could run
    // past the room a host set aside for that size.
    lastAaxInstance.controller->setCurrentPresetFile({{L"User"}, L"A much longer preset name than before"});
    EXPECT_EQ(effect().GetChunk(kStateChunk, asChunk(record)), AAX_ERROR_INCORRECT_CHUNK_SIZE);
    EXPECT_EQ(record, untouched);
}

TEST_F(AaxChunk, ImpossibleSizesAreRefusedBeforeAnythingIsRead)
{
    model().gain.setNormalised(0.4f, ParameterSource::user);
    const std::string before = savedState();
    // Only the header exists: nothing past it may be touched.
    std::vector<unsigned char> header(kChunkHeaderSize, 0);
    // The first two sizes are negative. The third, 2147483647, passes a check of the sign and so
    // needs an upper limit of its own.
    for (const int32_t size : {-1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        asChunk(header)->fSize = size;
        EXPECT_EQ(effect().SetChunk(kStateChunk, asChunk(header)), AAX_ERROR_INCORRECT_CHUNK_SIZE) << size;
    }
    EXPECT_EQ(effect().SetChunk(kStateChunk, nullptr), AAX_ERROR_NULL_OBJECT);
    EXPECT_EQ(savedState(), before);
}

TEST_F(AaxChunk, AChunkTheControllerRefusesChangesNothing)
{
    // Taken before the edits below, so the cut-off copy holds other values than the live state and
    // a partly applied load would show.
    const std::string valid = savedState();
    std::ostringstream presetOut;
    lastAaxInstance.controller->savePreset(presetOut);
    model().gain.setNormalised(0.6f, ParameterSource::user);
    lastAaxInstance.controller->setCurrentPresetFile({{L"User"}, L"Kept"});
    const std::string before = savedState();
    ASSERT_TRUE(model().ownedUndo->canUndo());

    // In turn: a state missing its last three bytes, a preset stream in place of a state, no data,
    // and three bytes that are no state. The last needs its explicit length, since the literal
    // would otherwise end at its first zero byte.
    const std::string refused[] = {valid.substr(0, valid.size() - 3), presetOut.str(), "", std::string("\x06\0\0", 3)};
    for (const std::string& bytes : refused) {
        std::vector<unsigned char> record = recordOf(bytes);
        EXPECT_EQ(effect().SetChunk(kStateChunk, asChunk(record)), AAX_ERROR_MALFORMED_CHUNK);
        EXPECT_EQ(savedState(), before);
        EXPECT_TRUE(model().ownedUndo->canUndo());
    }
}

TEST_F(AaxChunk, AChunkRefusedPartWayLeavesTheHistoryAsItWas)
{
    model().gain.setNormalised(0.3f, ParameterSource::state);
    const std::string valid = savedState();
    // The gain goes from 0.3 to 0.6 to 0.7 and back to 0.6, leaving one step to undo and one to
    // redo. The saved state still holds 0.3, so a load that got as far as the gain would be
    // noticed.
    editTwiceUndoOnce(model(), 0.6f, 0.7f);
    // With the edited mark set and cleared: a load's resets set a cleared mark.
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "edited mark set" : "edited mark cleared");
        // The marked round has to come first, because the loop can clear the mark but has no step
        // that sets it again.
        if (!marked)
            clearEditedMark(*lastAaxInstance.controller);
        const HistoryView history = historyOf(*model().ownedUndo);
        ASSERT_TRUE(history.canUndo && history.canRedo);
        const std::string before = savedState();

        for (const auto& [what, bytes] : cutShort(valid)) {
            std::vector<unsigned char> record = recordOf(bytes);
            EXPECT_EQ(effect().SetChunk(kStateChunk, asChunk(record)), AAX_ERROR_MALFORMED_CHUNK) << what;
            EXPECT_EQ(savedState(), before) << what;
            EXPECT_EQ(historyOf(*model().ownedUndo), history) << what;
        }
    }
    // Redoing after all the refused loads shows that the step still carries its value, 0.7, and
    // not merely that the history looks the same.
    model().ownedUndo->redo();
    EXPECT_FLOAT_EQ(model().gain.getNormalised(), 0.7f);
}

TEST_F(AaxChunk, AnyChangeAfterSavingMakesTheChunkDiffer)
{
    std::vector<unsigned char> saved = session.saveChunk();
    asChunk(saved)->fChunkID = kStateChunk;
    EXPECT_TRUE(equal(saved));
    asChunk(saved)->fSize -= 1; // a shorter record is not the same chunk
    EXPECT_FALSE(equal(saved));
    // Puts the true size back, so the difference found at the end comes from the changed
    // parameters and not from the header.
    asChunk(saved)->fSize += 1;
    effect().UpdateParameterNormalizedValue("3", 0.0, AAX_eUpdateSource_Unspecified);
    model().gain.setNormalised(0.5f, ParameterSource::user);
    EXPECT_FALSE(equal(saved));
}

} // namespace
} // namespace corvid::test
