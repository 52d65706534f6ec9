#pragma once

#include "engine/presets/BrowserCache.h"
#include "engine/presets/BrowserTypes.h"
#include "engine/presets/Future.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvid {

namespace SearchField {
inline constexpr int32_t Name = 1;
inline constexpr int32_t Description = 2;
inline constexpr int32_t Author = 4;
inline constexpr int32_t Tags = 8;
inline constexpr int32_t All = -1;
} // namespace SearchField

// One term of a parsed query.
struct SearchTerm
{
    std::wstring text;               // folded
    int32_t fields = SearchField::All;
    bool exact = false;              // from a quoted phrase
    bool operator==(const SearchTerm&) const = default;
};

inline constexpr uint32_t searchNoMatch = 0xFFFFFFFFu;

// The search field's text as terms: blanks separate words, quotes make phrases,
// "by:"/"author:", "name:", "desc:"/"description:", "tag:"/"tags:" and a leading "#"
// restrict the next term to a field.
std::vector<SearchTerm> parseSearchQuery(const std::wstring& text);
// Compatibility form, Latin-1 accents and ligatures stripped, lower case.
std::wstring foldSearchText(const std::wstring& text);
std::vector<std::wstring> splitSearchWords(const std::wstring& folded);
uint32_t editDistance(const std::wstring& a, const std::wstring& b);
// 0 (the same) to 256 (no likeness); a word matches a term at 255 or less.
uint32_t scoreSearchWord(const std::wstring& term, const std::wstring& word);

// A preset record folded once for matching.
struct FoldedPreset
{
    std::wstring name;
    std::wstring description;
    std::wstring author;
    std::vector<std::wstring> nameWords;
    std::vector<std::wstring> descriptionWords;
    std::vector<std::wstring> authorWords;
    std::vector<std::wstring> tags;
};
FoldedPreset foldPreset(const PresetInfo& info);

// searchNoMatch, or (worst term's score << 16) | the field that gave it.
uint32_t matchSearchTerms(const std::vector<SearchTerm>& terms, const PresetInfo& info);
uint32_t matchSearchTerms(const std::vector<SearchTerm>& terms, const FoldedPreset& preset);

// Every preset reachable from the top level that matches every term, best first.
class SearchTask : public FutureTask<std::vector<WujFileNode>>
{
public:
    // Deeper folders are not searched (links can make a tree endless).
    static constexpr size_t maxDepth = 64;

    SearchTask(std::shared_ptr<BrowserCache> cache, std::vector<SearchTerm> terms);

protected:
    void compute() override;
    std::vector<WujFileNode> takeResult() override;

private:
    void searchFolder(Location& location);

    std::shared_ptr<BrowserCache> cache;
    std::vector<SearchTerm> terms;
    std::vector<WujFileNode> result;
    std::set<std::pair<uint64_t, uint64_t>> visited;
    std::vector<std::pair<const PresetInfo*, const FoldedPreset*>> records;
};

} // namespace corvid
