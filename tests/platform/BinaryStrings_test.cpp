/*
 * Checks a length-prefixed string format: a four-byte count, then that many bytes, with wide text
 * stored as UTF-8. The tests write into a string stream and read the same bytes back, or hand the
 * readers bytes built here. A good read leaves the stream good and placed at the next string; a
 * corrupt one gives an empty result and a failed stream.
 */
#include "engine/platform/BinaryStrings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

using namespace corvid;

namespace {

// Copies the count in the machine's own byte order, so on a little-endian machine 3 becomes 03 00
// 00 00.
std::string countBytes(int32_t n)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &n, 4);
    return bytes;
}

} // namespace

TEST(BinaryStrings, WritesCountThenBytes)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", std::string(4, '\0')},
        {"abc", countBytes(3) + "abc"},
        {std::string("\0\xff", 2), countBytes(2) + std::string("\0\xff", 2)},
    };
    for (const auto& [text, expected] : cases) {
        std::ostringstream out;
        writeString(text, out);
        EXPECT_EQ(out.str(), expected);
        std::istringstream in(out.str());
        EXPECT_EQ(readString(in), text);
        // good() is false once eof is set, so the reader must stop exactly after the counted bytes
        // and not probe beyond them.
        EXPECT_TRUE(in.good());
    }
}

TEST(BinaryStrings, WideStringsAreUtf8WithByteCount)
{
    // The count is in bytes, not characters: one for a, three for U+20AC and one for b make 5.
    std::ostringstream out;
    writeWideString(L"a\u20acb", out);
    EXPECT_EQ(out.str(), countBytes(5) + "\x61\xe2\x82\xac\x62");
    std::istringstream in(out.str());
    EXPECT_EQ(readWideString(in), L"a\u20acb");
    EXPECT_TRUE(in.good());
}

TEST(BinaryStrings, ConsecutiveStringsReadBackInOrder)
{
    std::ostringstream out;
    writeString("one", out);
    writeWideString(L"\U0001F600", out);
    writeString("", out);
    std::istringstream in(out.str());
    EXPECT_EQ(readString(in), "one");
    EXPECT_EQ(readWideString(in), L"\U0001F600");
    EXPECT_EQ(readString(in), "");
    EXPECT_TRUE(in.good());
    // Comes after the good() check because peeking at the end sets the eof flag.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

TEST(BinaryStrings, CorruptStreamsFailWithEmptyResult)
{
    const std::vector<std::string> streams = {
        "",                                  // no count at all
        "\x01\x00",                          // truncated count
        countBytes(-1) + "abc",              // negative count
        countBytes(5) + "abc",               // ends inside the bytes
        countBytes(INT32_MAX) + "abc",       // absurd count, must not be allocated
        countBytes(200000) + std::string(70000, 'x'), // ends after the first chunk
    };
    for (const auto& bytes : streams) {
        std::istringstream in(bytes);
        EXPECT_EQ(readString(in), "");
        EXPECT_TRUE(in.fail());
        std::istringstream wide(bytes);
        EXPECT_EQ(readWideString(wide), L"");
        EXPECT_TRUE(wide.fail());
    }
}

TEST(BinaryStrings, InvalidUtf8ReadsAsEmptyWideString)
{
    // 0xC3 starts a two-byte sequence that x cannot complete. Both bytes are still consumed, so
    // the following y is read from its proper place.
    std::istringstream in(countBytes(2) + "\xc3x" + countBytes(1) + "y");
    EXPECT_EQ(readWideString(in), L"");
    EXPECT_EQ(readWideString(in), L"y");
    EXPECT_TRUE(in.good());
}

TEST(BinaryStrings, LongStringSpanningSeveralChunks)
{
    std::string text(200000, 'q');
    text[199999] = 'z';
    std::ostringstream out;
    writeString(text, out);
    std::istringstream in(out.str());
    EXPECT_EQ(readString(in), text);
}
