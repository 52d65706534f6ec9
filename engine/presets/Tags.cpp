/*
 * Classifies and lower-cases characters through ICU, reads the tag vocabulary, suggests tags from
 * it and finds hashtags in free text. The vocabulary becomes a list of entries in text order, each
 * stamped with the number of the section it stands in, and completion depends on that order.
 * Hashtag extraction cuts its strings from the ranges that a single scan over the text finds.
 */
#include "engine/presets/Tags.h"

#include "engine/platform/Resources.h"
#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwchar>

namespace corvid {

namespace {

bool isCodePoint(wchar_t ch)
{
    // wchar_t may be signed or hold values beyond Unicode; those are turned away before they reach
    // ICU.
    return ch >= 0 && ch <= 0x10FFFF;
}

// The section number at the start of a line, as a decimal with an optional sign.
bool parseSection(const std::wstring& line, int& number)
{
    const wchar_t* begin = line.c_str();
    wchar_t* end = nullptr;
    // wcstol reports overflow through errno but does not reset it, so an old ERANGE would reject a
    // good number.
    errno = 0;
    const long value = std::wcstol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    number = static_cast<int>(value);
    return true;
}

} // namespace

bool isLetter(wchar_t ch)
{
    return isCodePoint(ch) && u_isalpha(static_cast<UChar32>(ch));
}

bool isLetterOrDigit(wchar_t ch)
{
    return isCodePoint(ch) && (u_isalpha(static_cast<UChar32>(ch)) || u_isdigit(static_cast<UChar32>(ch)));
}

std::wstring lowerCase(const std::wstring& text)
{
    std::wstring result(text);
    // One character maps to one, so the length and the positions in the text stay the same.
    for (wchar_t& ch : result)
        if (isCodePoint(ch))
            ch = static_cast<wchar_t>(u_tolower(static_cast<UChar32>(ch)));
    return result;
}

std::vector<TagEntry> parseTagList(const std::wstring& text)
{
    std::vector<TagEntry> tags;
    // Entries before the first numbered section get 0. After a line "3:", the line "bass/sub/low"
    // becomes the name bass with synonyms sub and low and minLength 3.
    int section = 0;
    for (const std::wstring& raw : splitAt(text, L'\n', false, false)) {
        const std::wstring line = trim(raw);
        if (line.empty())
            continue;
        if (endsWith(line, L":")) {
            int number = 0;
            if (parseSection(line, number))
                section = number;
            continue;
        }
        const std::vector<std::wstring> pieces = splitAt(line, L'/', true, true);
        if (pieces.empty())
            continue;
        TagEntry entry;
        entry.name = pieces.front();
        entry.synonyms.assign(pieces.begin() + 1, pieces.end());
        entry.minLength = section;
        tags.push_back(std::move(entry));
    }
    return tags;
}

std::vector<TagEntry> loadTagList()
{
    return parseTagList(fromUtf8(Resource::get(L"tags.txt")->bytes));
}

std::vector<std::wstring> completeTag(const std::vector<TagEntry>& tags, const std::wstring& typed)
{
    const std::wstring t = lowerCase(typed);
    const auto length = static_cast<int64_t>(t.size());
    std::vector<std::wstring> result;
    for (const TagEntry& entry : tags) {
        // Stopping here relies on sections in ascending order; an entry with a small number after
        // a larger one would be missed.
        if (entry.minLength > length)
            break;
        if (startsWith(entry.name, t))
            result.push_back(entry.name);
    }
    for (const TagEntry& entry : tags) {
        // Synonyms come in one character later than names: with minLength 2, two typed characters
        // reach the name and three the synonyms.
        if (entry.minLength >= length)
            break;
        for (const std::wstring& synonym : entry.synonyms) {
            if (startsWith(synonym, t) && std::find(result.begin(), result.end(), entry.name) == result.end()) {
                result.push_back(entry.name);
                break;
            }
        }
    }
    return result;
}

std::vector<std::wstring> findTagsInText(const std::vector<TagEntry>& tags, const std::wstring& text)
{
    const std::wstring t = lowerCase(text);
    std::vector<std::wstring> result;
    for (const TagEntry& entry : tags) {
        // A plain substring test: bass counts as mentioned in bassline, and #bassline counts as
        // already tagged with it.
        bool mentioned = contains(t, entry.name);
        for (size_t i = 0; !mentioned && i < entry.synonyms.size(); ++i)
            mentioned = contains(t, entry.synonyms[i]);
        if (mentioned && !contains(t, L"#" + entry.name))
            result.push_back(entry.name);
    }
    return result;
}

bool isTagCharacter(wchar_t ch)
{
    return isLetterOrDigit(ch) || ch == L'-' || ch == L'_';
}

std::vector<std::pair<int32_t, int32_t>> findHashTagRanges(const std::wstring& text)
{
    std::vector<std::pair<int32_t, int32_t>> ranges;
    // The cap lets i reach length and step past it without overflowing int32_t.
    const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX - 1));
    int32_t start = -1;
    bool boundary = true;
    bool hasLetter = false;
    for (int32_t i = 0; i <= length; ++i) {
        // The extra round past the end sees a NUL, which closes a tag that runs to the end of the
        // text.
        const wchar_t ch = i < length ? text[static_cast<size_t>(i)] : L'\0';
        if (start < 0) {
            if (ch == L'#') {
                if (boundary) {
                    start = i;
                    hasLetter = false;
                }
                boundary = false;
            } else {
                boundary = !isTagCharacter(ch);
            }
            continue;
        }
        if (isTagCharacter(ch)) {
            // the tag goes on
        } else if (ch == L'#') {
            // A second # voids the tag. boundary is still false, so no tag starts until a non-tag
            // character has passed: #one#two gives none.
            start = -1;
        } else {
            // A tag needs two characters after the # and at least one letter. At the start of a
            // text #80s gives (0, 4), while #a and #12 are dropped.
            if (i - start > 2 && hasLetter)
                ranges.emplace_back(start, i);
            start = -1;
            boundary = true;
        }
        if (isLetter(ch))
            hasLetter = true;
    }
    return ranges;
}

std::vector<std::wstring> extractHashTags(const std::wstring& text)
{
    std::vector<std::wstring> tags;
    for (const auto& [start, end] : findHashTagRanges(text))
        tags.push_back(text.substr(static_cast<size_t>(start) + 1, static_cast<size_t>(end - start - 1)));
    return tags;
}

} // namespace corvid
