/*
 * Answers which ranges of saved versions apply to a parameter position of a product. The schemes
 * are kept as compact text that constexpr parsers read twice: at compile time a static_assert
 * checks the text against its stated counts, and while the engine loads buildTables expands it
 * into vectors with the same parsers. A lookup then goes from product id to table, from position
 * to list number and from list number to ranges. The tables are built once and only read
 * afterwards, so references and pointers into them stay valid until static objects are destroyed.
 */
#include "engine/core/model/VersionTables.h"

#include "engine/registry/ProductTable.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvid {

namespace {

// One product's scheme as written: the list set ("[from-to, scope]" or "none", separated
// by ';', numbered from 0), the list number per position ("a" one position, "axn" n
// positions, "(...)xn" the bracketed group n times) and the optional trailing entries
// ("position [from-to]" separated by ';', in position order): entries that bodies of those
// versions were written both with and without, as the releases and the tables disagree on
// the version that added them.
struct TableSource
{
    // Four characters and the terminating zero; buildTables turns them into the integer id that
    // lookups compare.
    char id[5];
    // The count the expanded `indexes` must reach exactly. For "wtcp" the runs give 7 + 1 + 1 + 3
    // + 300 + 103 + 1 + 1 + 2 + 1 = 420.
    int32_t positions;
    std::string_view lists;
    // The number before 'x' is a list and the one after it a repeat count: "0x300" means list 0
    // for 300 positions, not a hexadecimal value.
    std::string_view indexes;
    std::string_view optional;
};

// clang-format off
constexpr TableSource kSources[] = {
    {"wtcp", 420, // compressor
     "[0-1039, 2]; [0-1003, 2]; none; [1012-1039, 1]; [1030-1039, 1]; [1030-1039, 2]",
     "0x7, 1, 0, 2x3, 0x300, 2x103, 3, 4, 2x2, 5",
     "419 [1030-1038]"},
    {"wgnd", 544, // gondra
     "[0-1044, 2]; [0-1001, 2]; none; [1001-1002, 2]; [1003-1044, 2]; [1009-1044, 1]; [1009-1044, 2]; "
     "[1013-1044, 1]; [1033-1044, 1]; [1042-1044, 2]",
     "0x4, 1, 0, (0x7, 1)x7, 0x8, (0x9, 1)x4, 0x12, 2x3, 0x300, 3, 2, 4, 5, 2x100, 6x5, 2, 7, 8, 2x2, 9, 2x4",
     ""},
    {"wqnt", 517, // quenta
     "none; [0-1038, 2]; [1003-1038, 2]; [1007-1038, 1]; [1027-1038, 1]; [1036-1038, 2]",
     "0, 1x3, 0, 1, 0x3, 1x300, 1, 0, (1x7, 0)x4, 1x8, (1x9, 0)x4, 1x11, 0x100, 2x5, 0, 3, 4, 0x2, 5, 0x4",
     ""},
    {"wtps", 417, // pitchshift
     "[0-1039, 2]; none; [1006-1039, 2]; [1012-1039, 1]; [1030-1039, 1]; [1038-1039, 2]; [1038-1039, 2]",
     "0x6, 1x3, 0x300, 1, 2, 1x100, 3, 4, 1x2, 5, 6",
     "415 [1038-1038]; 416 [1038-1038]"},
    {"wtqe", 416, // quickeq
     "[0-1015, 2]; none; [0-1015, 1]; [1011-1015, 1]; [1011-1015, 2]",
     "0x5, 1, 0, 1x3, (0x3, 1)x100, 0, 2, 3, 1x2, 4",
     "415 [1011-1014]"},
    {"wtvx", 424, // torvax
     "[0-1040, 2]; none; [0-1004, 2]; [1011-1040, 1]; [1032-1040, 1]; [1032-1040, 2]",
     "0x6, 1x2, 0, 1x3, 0x301, 1, 2x2, 1, 2x2, 1x100, 3, 4, 1x2, 5",
     "423 [1032-1040]"},
    {"wtch", 417, // chorus
     "[0-1037, 2]; none; [1011-1037, 1]; [1029-1037, 1]; [1029-1037, 2]",
     "0x8, 1x3, 0x300, 1x101, 2, 3, 1x2, 4",
     "416 [1029-1036]"},
    {"wtst", 416, // stereo
     "[0-1038, 2]; [0-1003, 2]; none; [1007-1038, 2]; [1012-1038, 1]; [1030-1038, 1]; [1030-1038, 2]",
     "0x3, 1x2, 0, 2x3, 0x300, 2, 3, 2x100, 4, 5, 2x2, 6",
     "415 [1030-1037]"},
    {"wtfi", 416, // filter
     "[0-1040, 2]; none; [1013-1040, 1]; [1031-1040, 1]; [1039-1040, 2]; [1039-1040, 2]",
     "0x6, 1x3, 0x300, 1x101, 2, 3, 1x2, 4, 5",
     "414 [1039-1039]; 415 [1039-1039]"},
    {"wtpd", 417, // phasedistortion
     "[0-1023, 2]; none; [0-1023, 1]; [1015-1023, 1]; [0-0, 2]",
     "0x6, 1, 0, 1x3, (0x3, 1)x100, 0, 2, 3, 1x2, 4",
     ""},
    {"wtlt", 418, // limiter
     "[0-1038, 2]; [0-1003, 2]; none; [1012-1038, 1]; [1030-1038, 1]; [1030-1038, 2]",
     "0x5, 1, 0, 2x3, 0x300, 2x103, 3, 4, 2x2, 5",
     "417 [1030-1037]"},
    {"wrvl", 415, // ravelon
     "[0-1039, 2]; none; [1010-1039, 1]; [1031-1039, 1]; [1031-1039, 2]",
     "0x4, 1, 0, 1x3, 0x301, 1x100, 2, 3, 1x2, 4",
     "414 [1031-1038]"},
    {"wtbc", 418, // bitcrush
     "[0-1038, 2]; none; [1009-1038, 2]; [1012-1038, 1]; [1030-1038, 1]; [1030-1038, 2]",
     "0x8, 1x3, 0x300, 1, 2, 1x100, 3, 4, 1x2, 5",
     "417 [1030-1038]"},
    {"VnDl", 419, // vandrel
     "[0-1004, 2]; none; [0-1004, 1]; [1001-1004, 1]; [1001-1004, 2]; [1002-1004, 2]",
     "0x2, 1x2, 0, 1x4, (0x3, 1)x100, 0, 2x2, 1, 0, 3, 4, 5, 1x2",
     ""},
    {"wtgt", 422, // gate
     "[0-1029, 2]; none; [1003-1029, 1]; [1021-1029, 1]; [1021-1029, 2]",
     "0x8, 1x4, 0, 1x3, (0x3, 1)x100, 0, 2, 3, 1x2, 4",
     "421 [1021-1028]"},
    {"wtfl", 422, // flanger
     "[0-1002, 2]; none; [0-1002, 1]; [1001-1002, 1]; [1001-1002, 2]",
     "0x9, 1x3, 0, 1x3, (0x3, 1)x100, 0, 2, 1, 3, 1, 4",
     "421 [1001-1001]"},
    {"wttg", 1451, // trancegate
     "[0-1038, 2]; [0-1003, 2]; none; [1012-1038, 1]; [1030-1038, 1]; [1030-1038, 2]",
     "0x8, 1, 0x1033, 2x3, 0x300, 2x101, 3, 4, 2x2, 5",
     "1450 [1030-1037]"},
    {"wtvf", 418, // vocalfilter
     "[0-1037, 2]; none; [1011-1037, 1]; [1029-1037, 1]; [1029-1037, 2]",
     "0x7, 1x3, 0x300, 1x103, 2, 3, 1x2, 4",
     "417 [1029-1036]"},
    {"wtun", 416, // unison
     "[0-1003, 2]; none; [0-1003, 1]; [1001-1003, 2]; [1001-1003, 2]",
     "0x4, 1, 0, 1x3, (0x3, 1)x100, 0, 2x2, 3, 1x2, 4",
     "415 [1001-1002]"},
    {"wttr", 419, // transientshaper
     "[0-1027, 2]; none; [1001-1027, 1]; [1019-1027, 1]; [1019-1027, 2]",
     "0x5, 1x4, 0, 1x3, (0x3, 1)x100, 0, 2, 3, 1x2, 4",
     "418 [1019-1026]"},
    {"wtla", 417, // ladder
     "[0-1029, 2]; none; [1003-1029, 1]; [1021-1029, 1]; [1021-1029, 2]",
     "0x6, 1, 0, 1x3, (0x3, 1)x100, 0, 2, 3, 1x2, 4",
     "416 [1021-1028]"},
    {"wtot", 423, // dynamics
     "[0-1003, 2]; none; [0-1003, 1]; [1001-1003, 2]; [1001-1003, 2]",
     "0x8, 1x3, 0, 1x4, (0x3, 1)x100, 0, 2x2, 1, 0, 3, 4",
     "422 [1001-1002]"},
    {"wtcf", 415, // combfilter
     "[0-1038, 2]; none; [1012-1038, 1]; [1030-1038, 1]; [1030-1038, 2]",
     "0x6, 1x3, 0x300, 1x101, 2, 3, 1x2, 4",
     "414 [1030-1037]"},
    {"wtgn", 415, // gain
     "[0-1039, 2]; [0-1003, 2]; none; [1012-1039, 1]; [1030-1039, 1]; [1038-1039, 2]",
     "0x2, 1x2, 0, 2x3, 0x300, 2x101, 3, 4, 2x2, 5x2",
     "413 [1038-1038]"},
    {"wtha", 413, // haas
     "[0-1037, 2]; none; [1011-1037, 1]; [1029-1037, 1]; [1029-1037, 2]",
     "0x4, 1x3, 0x300, 1x101, 2, 3, 1x2, 4",
     "412 [1029-1036]"},
    {"wtre", 416, // resonator
     "[0-1038, 2]; none; [1012-1038, 1]; [1030-1038, 1]; [1030-1038, 2]",
     "0x7, 1x3, 0x300, 1x101, 2, 3, 1x2, 4",
     "415 [1030-1037]"},
    {"wtdd", 418, // dualdelay
     "[0-1000, 2]; none; [0-1000, 1]",
     "0x7, 1, 0, 1x4, (0x3, 1)x100, 0, 2x2, 1, 0",
     ""},
    {"wtdl", 421, // delay
     "[0-1037, 2]; none; [1009-1037, 2]; [1011-1037, 1]; [1029-1037, 1]; [1029-1037, 2]",
     "0x11, 1x3, 0x300, 1x101, 2, 3, 4, 1x2, 5",
     "420 [1029-1036]"},
    {"wtrm", 417, // ringmod
     "[0-1032, 2]; none; [1004-1032, 2]; [1006-1032, 1]; [1024-1032, 1]; [1024-1032, 2]",
     "0x6, 1, 0, 1x3, 0x300, 1x100, 2, 3, 4, 1x2, 5",
     "416 [1024-1031]"},
    {"wtrr", 418, // reverser
     "[0-1033, 2]; none; [1004-1033, 2]; [1006-1033, 1]; [1025-1033, 1]; [1025-1033, 2]",
     "0x6, 1, 0, 1x3, 0x301, 1x100, 2, 3, 4, 1x2, 5",
     "417 [1025-1032]"},
    {"wtts", 419, // tapestop
     "[0-1034, 2]; none; [1001-1034, 2]; [1008-1034, 1]; [1026-1034, 1]; [1026-1034, 2]",
     "0x3, 1x2, 0, 1x3, 0x301, 2, 1x103, 3, 4, 1x2, 5",
     "418 [1026-1033]"},
    {"wtfs", 412, // frequencyshifter
     "[0-1037, 2]; none; [1011-1037, 1]; [1029-1037, 1]; [1029-1037, 2]",
     "0x3, 1x3, 0x300, 1x101, 2, 3, 1x2, 4",
     "411 [1029-1036]"},
    {"wtph", 417, // phaser
     "[0-1037, 2]; none; [1011-1037, 1]; [1029-1037, 1]; [1029-1037, 2]",
     "0x8, 1x3, 0x300, 1x101, 2, 3, 1x2, 4",
     "416 [1029-1036]"},
    {"wtge", 490, // graphiceq
     "[0-1023, 2]; none; [0-1023, 1]; [1002-1023, 2]; [1002-1023, 1]; [1003-1023, 1]; [1004-1023, 1]; [1014-1023, 1]; [1022-1023, 2]; [1023-1023, 1]",
     "0, 1, 0, 1x3, (0x3, 1)x100, 0, 1, 2, 0x31, 1x4, 3, 4x3, 3x32, 5x2, 1, 6, 7, 1x2, 8, 9x2",
     ""},
    {"wpeq", 718, // equalizer
     "[0-1021, 2]; none; [0-1021, 1]; [1001-1021, 2]; [1001-1021, 1]; [1002-1021, 1]; [1003-1021, 1]; "
     "[1011-1021, 1]; [1019-1021, 2]; [1020-1021, 2]; [1021-1021, 1]",
     "0, 1, 0, 1x3, (0x3, 1)x100, 0, 1, 2, 0x64, 3, 1x4, 3, 4x3, 3x225, 5, 6, 7, 1x2, 8, 9, 10x4",
     ""},
    {"wtdt", 417, // distortion
     "[0-1038, 2]; none; [1011-1038, 1]; [1029-1038, 1]; [1037-1038, 2]",
     "0x8, 1x3, 0x300, 1x101, 2, 3, 1x2, 4",
     "416 [1037-1038]"},
    {"wtrv", 417, // reverb
     "[0-1032, 2]; none; [1006-1032, 1]; [1024-1032, 1]; [1024-1032, 2]",
     "0x6, 1, 0, 1x3, 0x301, 1x100, 2, 3, 1x2, 4",
     "416 [1024-1031]"},
};
// clang-format on

class Reader
{
public:
    // Keeps a view of the text, not a copy, so the text must outlive the reader.
    constexpr explicit Reader(std::string_view text) : text(text) {}

    constexpr bool atEnd()
    {
        skipSpaces();
        return pos >= text.size();
    }

    // On a mismatch only spaces are consumed, so the caller can go on to try another form at the
    // same place.
    constexpr bool eat(char c)
    {
        skipSpaces();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }

    constexpr bool eatWord(std::string_view word)
    {
        skipSpaces();
        // `pos` never passes the end, so substr cannot throw here; close to the end it gives a
        // shorter piece, which simply does not match.
        if (text.substr(pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }

    // A non-negative decimal below ten million; false when there is none.
    constexpr bool readInt(int32_t& value)
    {
        skipSpaces();
        const std::size_t start = pos;
        int32_t v = 0;
        // Stopping after seven digits keeps `v` far below the int32 limit. An eighth digit stays
        // unread and fails the caller's next check, so a longer number is rejected, not cut down.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 7)
            v = v * 10 + (text[pos++] - '0');
        if (pos == start)
            return false;
        value = v;
        return true;
    }

    // Public so that readRuns can go back to the start of a group and read it again.
    std::size_t pos = 0;

private:
    constexpr void skipSpaces()
    {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
    }

    std::string_view text;
};

// Calls sink(optional range) for each list in order.
template <typename Sink>
constexpr bool readLists(std::string_view text, Sink&& sink)
{
    // "[0-1039, 2]; none" calls the sink with {0, 1039, 2} and then with an empty optional. The
    // sink may already have run for earlier lists when a later one makes this return false.
    Reader r(text);
    do {
        if (r.eatWord("none")) {
            sink(std::optional<ParameterVersionRange>());
            // In a do-while, `continue` goes to the condition, so the ';' after "none" is still
            // consumed.
            continue;
        }
        ParameterVersionRange range;
        if (!r.eat('[') || !r.readInt(range.fromVersion) || !r.eat('-') || !r.readInt(range.toVersion)
            || !r.eat(',') || !r.readInt(range.saveScope) || !r.eat(']'))
            return false;
        // Equal bounds pass, as in "[1023-1023, 1]"; reversed bounds, or a scope other than 1 or
        // 2, fail the whole text.
        if (range.fromVersion > range.toVersion || range.saveScope < 1 || range.saveScope > 2)
            return false;
        sink(std::optional<ParameterVersionRange>(range));
    } while (r.eat(';'));
    // Text left over after the last list is an error. A closing ';' fails earlier, because another
    // list must follow it.
    return r.atEnd();
}

// Calls sink(optional entry) for each optional entry in order; an empty text has none.
template <typename Sink>
constexpr bool readOptional(std::string_view text, Sink&& sink)
{
    Reader r(text);
    // Tested before the loop, whose body demands an entry. readLists has no such test, so an empty
    // list set is refused there.
    if (r.atEnd())
        return true;
    do {
        OptionalTrailingEntry entry;
        // "414 [1039-1039]; 415 [1039-1039]" gives two entries, {414, 1039, 1039} and {415, 1039,
        // 1039}. Position order is not checked here but in isConsistent.
        if (!r.readInt(entry.position) || !r.eat('[') || !r.readInt(entry.fromVersion) || !r.eat('-')
            || !r.readInt(entry.toVersion) || !r.eat(']') || entry.fromVersion > entry.toVersion)
            return false;
        sink(entry);
    } while (r.eat(';'));
    return r.atEnd();
}

// A sink that does nothing, for the pass in which readRuns only checks a group and finds its end.
struct SkipRuns
{
    constexpr void operator()(int32_t, int32_t) const {}
};

// Calls sink(list, count) for each run, groups expanded. One level of brackets is all
// the tables use.
template <typename Sink>
constexpr bool readRuns(Reader& r, Sink& sink, bool inGroup)
{
    do {
        if (r.eat('(')) {
            // Refusing a bracket inside a group also limits the recursion to one level.
            if (inGroup)
                return false;
            const std::size_t start = r.pos;
            SkipRuns skip;
            // The repeat count stands behind the group, so a first pass must get past the group
            // before the number of repeats is known.
            if (!readRuns(r, skip, true))
                return false;
            int32_t repeat = 0;
            if (!r.eat(')') || !r.eat('x') || !r.readInt(repeat) || repeat < 1)
                return false;
            const std::size_t end = r.pos;
            // Each round rereads the group from its first run: "(0x3, 1)x100" reports list 0 three
            // times and list 1 once, a hundred times over, which makes 400 positions.
            for (int32_t k = 0; k < repeat; ++k) {
                r.pos = start;
                // The result can be ignored, as the first pass has already accepted the same text.
                readRuns(r, sink, true);
            }
            // A replay stops in front of ')', so the reader is moved behind the repeat count again
            // before it looks for the next ','.
            r.pos = end;
        } else {
            int32_t list = 0;
            int32_t count = 1;
            if (!r.readInt(list))
                return false;
            // Without an 'x' the count stays 1; an 'x' must be followed by a count of at least 1.
            if (r.eat('x') && (!r.readInt(count) || count < 1))
                return false;
            sink(list, count);
        }
    } while (r.eat(','));
    // Stops at the first run with no ',' after it. What may follow is up to the caller: ')' for a
    // group, the end of the text for the outer level.
    return true;
}

// The check for the end catches whatever readRuns left unread, such as a ')' with no opening
// bracket.
template <typename Sink>
constexpr bool readIndexes(std::string_view text, Sink&& sink)
{
    Reader r(text);
    return readRuns(r, sink, false) && r.atEnd();
}

// Well formed, expands to its stated count, and names only lists of its own set.
constexpr bool isConsistent(const TableSource& source)
{
    // Counted first, because the check of the runs below compares list numbers with it.
    int32_t listCount = 0;
    if (!readLists(source.lists, [&](const std::optional<ParameterVersionRange>&) { ++listCount; }))
        return false;
    // Wider than the counts themselves: a mistyped repeat of a long run could pass the int32 limit
    // before the total is compared.
    int64_t total = 0;
    bool listsValid = true;
    if (!readIndexes(source.indexes, [&](int32_t list, int32_t count) {
            total += count;
            // Only the upper bound needs a test, since readInt accepts no sign and a list number
            // is never negative.
            listsValid = listsValid && list < listCount;
        }))
        return false;
    // Starts at -1 so that position 0 would pass; after that each position must be greater than
    // the one before, which rules out duplicates too.
    int32_t lastOptional = -1;
    bool optionalValid = true;
    if (!readOptional(source.optional, [&](const OptionalTrailingEntry& entry) {
            optionalValid = optionalValid && entry.position > lastOptional && entry.position < source.positions;
            lastOptional = entry.position;
        }))
        return false;
    return listsValid && optionalValid && total == source.positions;
}

constexpr bool allConsistent()
{
    for (const TableSource& source : kSources) {
        if (!isConsistent(source))
            return false;
    }
    return true;
}

// A table that fails here stops the build, which is why buildTables can ignore the results of the
// same parsers.
static_assert(allConsistent(), "a parameter version table does not match its stated positions or lists");

std::vector<ParameterVersionTable> buildTables()
{
    std::vector<ParameterVersionTable> tables;
    tables.reserve(std::size(kSources));
    for (const TableSource& source : kSources) {
        std::vector<std::vector<ParameterVersionRange>> lists;
        readLists(source.lists, [&](const std::optional<ParameterVersionRange>& range) {
            // "none" also adds a list, an empty one. Skipping it would shift the numbers of the
            // lists behind it and point `indexes` at the wrong ranges.
            lists.emplace_back();
            if (range)
                lists.back().push_back(*range);
        });
        std::vector<int32_t> indexes;
        indexes.reserve(static_cast<std::size_t>(source.positions));
        // The sink receives list then count, while insert takes the count first and then the value
        // to repeat.
        readIndexes(source.indexes, [&](int32_t list, int32_t count) { indexes.insert(indexes.end(), count, list); });
        std::vector<OptionalTrailingEntry> optional;
        readOptional(source.optional, [&](const OptionalTrailingEntry& entry) { optional.push_back(entry); });
        tables.emplace_back(productId(source.id), source.positions, std::move(lists), std::move(indexes),
                            std::move(optional));
    }
    return tables;
}

// The shared answer for "no ranges", returned by reference. Callers cannot tell a "none" list from
// a position outside the table or an unknown product.
const std::vector<ParameterVersionRange> kNoRanges;

// Built while the engine loads, before any instance exists.
[[maybe_unused]] const bool kTablesBuilt = !getParameterVersionTables().empty();

} // namespace

// Stores what it is given without checks; getRanges tests both the position and the list number on
// each call.
ParameterVersionTable::ParameterVersionTable(int32_t productId, int32_t positionCount,
                                             std::vector<std::vector<ParameterVersionRange>> lists,
                                             std::vector<int32_t> indexes,
                                             std::vector<OptionalTrailingEntry> optionalTrailing)
    : productId(productId), positionCount(positionCount), lists(std::move(lists)), indexes(std::move(indexes)),
      optionalTrailing(std::move(optionalTrailing))
{
}

const std::vector<ParameterVersionRange>& ParameterVersionTable::getRanges(int32_t position) const noexcept
{
    // Negative positions are tested before the cast, which would turn them into huge unsigned
    // values.
    if (position < 0 || static_cast<std::size_t>(position) >= indexes.size())
        return kNoRanges;
    // For "wtcp", position 10 falls in the run "2x3" and gets list 2, which is empty; position 415
    // gets list 3, the single range {1012, 1039, 1}.
    const int32_t list = indexes[static_cast<std::size_t>(position)];
    if (list < 0 || static_cast<std::size_t>(list) >= lists.size())
        return kNoRanges;
    return lists[static_cast<std::size_t>(list)];
}

const std::vector<ParameterVersionTable>& getParameterVersionTables()
{
    // Built by the first call, whichever caller that is, so initialisers of static objects
    // elsewhere can use the tables as well.
    static const std::vector<ParameterVersionTable> tables = buildTables();
    return tables;
}

const ParameterVersionTable* findParameterVersionTable(int32_t productId)
{
    // A linear walk in the order of the source table. The pointer refers into the static vector,
    // so the caller must not delete it.
    for (const ParameterVersionTable& table : getParameterVersionTables()) {
        if (table.getProductId() == productId)
            return &table;
    }
    return nullptr;
}

const std::vector<ParameterVersionRange>& getParameterVersionRanges(int32_t productId, int32_t position)
{
    // Searches the tables again on each call; a caller with many positions of one product can find
    // the table once and use getRanges.
    const ParameterVersionTable* table = findParameterVersionTable(productId);
    return table ? table->getRanges(position) : kNoRanges;
}

} // namespace corvid
