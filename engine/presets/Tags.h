#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvid {

// Unicode letters, digits and lower-casing, whatever the process locale (a host started
// with LANG=C still sees "é" as a letter).
bool isLetter(wchar_t ch);
bool isLetterOrDigit(wchar_t ch);
std::wstring lowerCase(const std::wstring& text);

// One known tag of the vocabulary in "tags.txt".
struct TagEntry
{
    std::wstring name;
    std::vector<std::wstring> synonyms;
    int minLength = 0; // typed characters from which the tag is offered
};

// Lines "N:" open a section with minimum length N; other lines are "name/synonym/...".
// Section lines that do not start with a number are skipped.
std::vector<TagEntry> parseTagList(const std::wstring& text);
// The bundle resource "tags.txt"; empty when missing.
std::vector<TagEntry> loadTagList();

// Tag names for a partly typed tag (the text after "#").
std::vector<std::wstring> completeTag(const std::vector<TagEntry>& tags, const std::wstring& typed);
// Names of listed tags the text mentions but has not tagged yet.
std::vector<std::wstring> findTagsInText(const std::vector<TagEntry>& tags, const std::wstring& text);
bool isTagCharacter(wchar_t ch);
// (position of "#", one past the tag's end) of every hashtag, in text order.
std::vector<std::pair<int32_t, int32_t>> findHashTagRanges(const std::wstring& text);
// The hashtags without their "#", in text order, duplicates kept.
std::vector<std::wstring> extractHashTags(const std::wstring& text);

} // namespace corvid
