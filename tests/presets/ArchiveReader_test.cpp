/*
 * Builds small archives in memory with BankWriter, damages some of them byte by byte, writes them
 * to a scratch folder and opens them with ArchiveReader. A malformed archive must be refused by
 * the constructor with an exception, while a lookup that finds nothing answers -1 or a null
 * stream. The later tests check that an opened entry behaves like a file of its own, with
 * positions and end counted from the entry rather than the archive.
 */
#include "engine/presets/ArchiveReader.h"

#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <iterator>
#include <stdexcept>
#include <string>

namespace corvid::test {
namespace {

// Reads from the current position, so on a partly read stream it returns only the rest.
std::string readAll(std::istream& in)
{
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces 8 bytes at `at` with a little-endian value.
std::string patch64(std::string bytes, size_t at, uint64_t value)
{
    // The value is encoded as exactly 8 bytes, so the replacement keeps the length and every later
    // field stays at its offset.
    std::string v;
    BankWriter::put64(v, value);
    return bytes.replace(at, 8, v);
}

class ArchiveReaderTest : public ::testing::Test
{
protected:
    // With the default name each call overwrites the same file in this test's folder.
    std::string write(const std::string& bytes, const std::string& name = "a.bank")
    {
        const std::string path = folder / name;
        writeBytes(path, bytes);
        return path;
    }

    ScratchFolder folder;
};

TEST_F(ArchiveReaderTest, RefusesAnythingButAWellFormedArchiveThatFitsItsFile)
{
    // The entry count sits at byte 16 and the three table entries fill bytes 24 to 95, so the
    // names length is at 96. The blob holds each name with its NUL: 11 + 5 + 15 = 31 bytes.
    const std::string good = BankWriter().file("index.json", "{}").folder("wtgn").file("wtgn/Kick.wtgn", "kick").bytes();
    // Table: entry i at 24 + 24 i (name offset, data offset, size); names length after it.
    const size_t namesLengthAt = 24 + 24 * 3;
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Several values are picked to overflow 64-bit arithmetic. 2^61 entries of 24 bytes come to 3
    // * 2^64, which wraps to 0 and would seem to fit a 32-byte file. A names length of 2^64 - 9
    // added to the blob's start at 104 wraps to 95, and a size of 2^64 - 1 turns offset plus size
    // into offset minus 1. Bounds therefore have to be checked without trusting such sums.
    const Case cases[] = {
        {"version tag differs in its last digit", std::string(good).replace(15, 1, "2")},
        {"signature byte differs", std::string(good).replace(0, 1, "\x88")},
        {"shorter than the signature", good.substr(0, 10)},
        {"empty file", ""},
        {"table cut short", good.substr(0, 24 + 24 * 2)},
        {"name blob cut short", good.substr(0, namesLengthAt + 8 + 5)},
        {"count of 2^61 in a 32-byte file", patch64(BankWriter::header() + std::string(16, '\0'), 16, uint64_t(1) << 61)},
        {"count larger than the table", patch64(good, 16, 4)},
        {"count past the entry limit", patch64(good, 16, ArchiveReader::maxEntries + 1)},
        {"name length past the file", patch64(good, namesLengthAt, 1u << 20)},
        {"name length near 2^64", patch64(good, namesLengthAt, ~uint64_t(0) - 8)},
        {"name offset at the blob's end", patch64(good, 24, 31)}, // the blob holds 31 bytes
        {"name offset far past the blob", patch64(good, 24, uint64_t(1) << 40)},
        {"entry data past the end of the file", patch64(good, 24 + 8, 1u << 20)},
        {"entry size past the end of the file", patch64(good, 24 + 16, 1u << 20)},
        {"entry size wrapping around 2^64", patch64(good, 24 + 16, ~uint64_t(0))},
    };
    for (const Case& c : cases) {
        const std::string path = write(c.bytes);
        try {
            ArchiveReader reader(path);
            ADD_FAILURE() << c.what << ": opened";
        } catch (const std::runtime_error& e) {
            // Every kind of damage must give the same message; for the missing file below only the
            // exception type is checked.
            EXPECT_STREQ(e.what(), "Invalid archive format") << c.what;
        }
    }
    EXPECT_THROW(ArchiveReader(folder / "missing.bank"), std::runtime_error);
}

TEST_F(ArchiveReaderTest, NamesWithoutTheirNulInTheBlobAreRefused)
{
    // One entry whose name runs to the end of the blob with no terminator.
    std::string bytes = BankWriter::header();
    // A count of 1, then name offset, data offset and size all 0, then a names length of 4. All of
    // these are in range, so only the missing NUL can be the reason to refuse.
    BankWriter::put64(bytes, 1);
    BankWriter::put64(bytes, 0);
    BankWriter::put64(bytes, 0);
    BankWriter::put64(bytes, 0);
    BankWriter::put64(bytes, 4);
    bytes += "abcd";
    EXPECT_THROW(ArchiveReader(write(bytes)), std::runtime_error);
}

TEST_F(ArchiveReaderTest, EmptyArchiveOpensAndFindsNothing)
{
    const std::string bytes = BankWriter().bytes();
    // 16 header bytes, 8 for the count and 8 for the names length.
    ASSERT_EQ(bytes.size(), 32u);
    ArchiveReader reader(write(bytes));
    EXPECT_EQ(reader.getEntryCount(), 0u);
    EXPECT_EQ(reader.findEntry(""), -1);
    EXPECT_EQ(reader.findEntry("index.json"), -1);
    EXPECT_EQ(reader.openEntry("index.json"), nullptr);
}

TEST_F(ArchiveReaderTest, LooksNamesUpAsExactBytes)
{
    ArchiveReader reader(write(BankWriter().file("index.json", "{}").folder("wtgn").file("wtgn/Ab", "x").bytes()));
    struct Case
    {
        const char* name;
        int64_t index;
    };
    // Indexes follow the order of writing, and folders count as entries. Case matters, and a
    // trailing slash makes a different name.
    const Case cases[] = {{"index.json", 0}, {"Index.json", -1}, {"wtgn", 1}, {"wtgn/", -1},
                          {"WTGN", -1},      {"wtgn/Ab", 2},     {"wtgn/ab", -1}, {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(reader.findEntry(c.name), c.index) << c.name;
    EXPECT_TRUE(reader.isFolder(1));
    EXPECT_EQ(reader.openEntry("wtgn"), nullptr);
    // The cast picks the overload that takes an index; one past the table gives null.
    EXPECT_EQ(reader.openEntry(size_t(99)), nullptr);
}

TEST_F(ArchiveReaderTest, EntryStreamsSeeOnlyTheirOwnBytes)
{
    const std::string big(10000, 'b');
    ArchiveReader reader(write(BankWriter().file("a", "first").file("b", big).file("c", "last").bytes()));

    auto a = reader.openEntry("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(readAll(*a), "first");

    auto b = reader.openEntry("b");
    b->seekg(0, std::ios::end);
    EXPECT_EQ(b->tellg(), std::streampos(10000));
    b->seekg(0, std::ios::beg);
    EXPECT_EQ(b->get(), 'b');
    // Two bytes are left from here, so a read of 8 must stop after them instead of running on into
    // the archive's next bytes.
    b->seekg(9998);
    char tail[8] = {};
    b->read(tail, 8);
    EXPECT_EQ(b->gcount(), 2);
    EXPECT_TRUE(b->eof());

    // Two streams read independently, whatever order their reads come in.
    auto c1 = reader.openEntry("c");
    auto c2 = reader.openEntry("c");
    EXPECT_EQ(c1->get(), 'l');
    EXPECT_EQ(c2->get(), 'l');
    // c1 goes on after its own first letter although c2 has read since, which a shared file
    // position would break.
    EXPECT_EQ(c1->get(), 'a');
    EXPECT_EQ(readAll(*c2), "ast");
    EXPECT_EQ(readAll(*c1), "st");
}

TEST_F(ArchiveReaderTest, SeeksOutsideTheEntryAreRefused)
{
    ArchiveReader reader(write(BankWriter().file("a", "0123456789").file("z", "tail").bytes()));
    auto in = reader.openEntry("a");
    // The entry holds 10 bytes, so 11 is the first position past its end. The state is cleared
    // each time because a stream that has already failed would not seek at all.
    for (std::streamoff target : {std::streamoff(-1), std::streamoff(11), std::streamoff(1) << 40}) {
        in->clear();
        in->seekg(target);
        EXPECT_TRUE(in->fail()) << target;
    }
    in->clear();
    // 10 - 11 gives position -1, before the entry's start.
    in->seekg(-11, std::ios::end);
    EXPECT_TRUE(in->fail());
    in->clear();
    in->seekg(3);
    in->seekg(2, std::ios::cur);
    EXPECT_EQ(in->tellg(), std::streampos(5));
    EXPECT_EQ(readAll(*in), "56789");
}

TEST_F(ArchiveReaderTest, EmptyEntryAtTheEndOfTheFileIsAtItsEndAtOnce)
{
    ArchiveReader reader(write(BankWriter().file("a", "xyz").file("empty", "").bytes()));
    auto in = reader.openEntry("empty");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in->eof());
}

TEST_F(ArchiveReaderTest, AReplacedFileIsNotReadWithTheOldTable)
{
    const std::string path = write(BankWriter().file("a", "old bytes").bytes());
    ArchiveReader reader(path);
    const std::string other = folder / "other.bank";
    writeBytes(other, BankWriter().file("a", "new").bytes());
    // The rename puts another file under the same path while the reader still holds the old table.
    // Reading with that table would apply the size of "old bytes", 9, to an entry of 3 bytes.
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(reader.openEntry("a"), nullptr);
}

TEST_F(ArchiveReaderTest, FifoNamedLikeABankDoesNotBlock)
{
    const std::string path = folder / "pipe.bank";
    // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_THROW(ArchiveReader{path}, std::runtime_error);
    auto stream = openFileStream(path);
    // Here failure shows as a stream in a failed state, not as null.
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->fail());
}

} // namespace
} // namespace corvid::test
