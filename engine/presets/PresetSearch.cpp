/*
 * Parses a query into terms, scores them against folded preset texts, and walks the folder tree to
 * collect the presets that match. Query and preset text go through the same folding, so case and
 * Latin-1 accents do not matter when they are compared. Scores are costs: 0 is a perfect hit and
 * anything above 255 is no match. SearchTask visits folders depth first, takes search records from
 * the cache in slices, and puts each match's cost in front of its sort key before the final sort.
 */
#include "engine/presets/PresetSearch.h"

#include "engine/platform/TextConversions.h"
#include "engine/platform/TextUtils.h"
#include "engine/presets/BrowserTasks.h"
#include "engine/presets/Tags.h"

#include <algorithm>

namespace corvid {

namespace {

constexpr uint32_t noScore = 0xFFFFFFFFu;

bool isQuote(wchar_t ch)
{
    return ch == L'\'' || ch == L'"';
}

struct Prefix
{
    const wchar_t* text;
    int32_t fields;
};

constexpr Prefix prefixes[] = {
    {L"by:", SearchField::Author},        {L"author:", SearchField::Author},
    {L"name:", SearchField::Name},        {L"desc:", SearchField::Description},
    {L"description:", SearchField::Description}, {L"tag:", SearchField::Tags},
    {L"tags:", SearchField::Tags},
};

uint32_t bestWordScore(const std::wstring& term, const std::vector<std::wstring>& words)
{
    // A field without words keeps noScore, which ends up as no match. Nothing beats 0, so the loop
    // stops there.
    uint32_t best = noScore;
    for (const auto& word : words) {
        best = std::min(best, scoreSearchWord(term, word));
        if (best == 0)
            break;
    }
    return best;
}

} // namespace

// Works in two passes: the first cuts the text into tokens, the second turns prefixes into field
// limits for the term that follows. For by:"John Smith" pad the tokens are by:, "John Smith with
// its leading mark, and pad. The result is john smith as an exact author term, then pad over all
// fields.
std::vector<SearchTerm> parseSearchQuery(const std::wstring& text)
{
    std::vector<std::wstring> tokens;
    std::wstring token;
    bool inQuotes = false;
    wchar_t openQuote = 0;
    auto emit = [&] {
        if (!token.empty()) {
            tokens.push_back(std::move(token));
            token.clear();
        }
    };
    for (wchar_t ch : text) {
        const bool alnum = isLetterOrDigit(ch);
        if (inQuotes && ch == openQuote) {
            inQuotes = false;
        } else if (isQuote(ch)) {
            if (!inQuotes)
                openQuote = ch;
            inQuotes = true;
        }
        // A # starts a new token even in the middle of a word, so warm#pad gives warm and #pad.
        if (ch == L'#')
            emit();
        const bool take = alnum || (inQuotes && !isQuote(ch)) || (!inQuotes && (ch == L':' || ch == L'#'));
        if (take) {
            token.push_back(ch);
            if (ch == L':')
                emit();
        } else {
            emit();
        }
        // Either kind of quote leaves the same leading mark, which tells the second pass that the
        // token is a phrase. It goes in after emit, which would otherwise send it off alone.
        if (inQuotes && isQuote(ch))
            token.push_back(L'"');
    }
    emit();

    std::vector<SearchTerm> terms;
    int32_t fields = SearchField::All;
    bool exact = false;
    for (std::wstring& raw : tokens) {
        if (!raw.empty() && raw.front() == L'"') {
            raw.erase(0, 1);
            exact = true;
        }
        const std::wstring lower = lowerCase(raw);
        if (!raw.empty() && raw.front() == L'#') {
            raw.erase(0, 1);
            fields = SearchField::Tags;
        } else {
            const auto prefix = std::find_if(std::begin(prefixes), std::end(prefixes),
                                             [&](const Prefix& p) { return lower == p.text; });
            if (prefix != std::end(prefixes)) {
                fields = prefix->fields;
                // No term is made and fields stays set, so the limit reaches the next token; it
                // returns to All once that term is stored.
                continue;
            }
            // An unknown prefix such as foo: is dropped and lifts a limit set before it.
            if (!raw.empty() && raw.back() == L':') {
                fields = SearchField::All;
                continue;
            }
        }
        terms.push_back({foldSearchText(raw), fields, exact});
        fields = SearchField::All;
        exact = false;
    }
    return terms;
}

std::wstring foldSearchText(const std::wstring& text)
{
    // One entry for each code from 0xC0 to 0xFF. A blank marks a character without a single plain
    // letter, which a case below handles or which is kept. Code 0xE9 has index 41, which holds e.
    static const wchar_t latin1[] = L"AAAAAA CEEEEIIIIDNOOOOO OUUUUY  aaaaaa ceeeeiiiidnooooo ouuuuy y";
    const std::wstring normal = normalizeCompatibility(text);
    std::wstring out;
    out.reserve(normal.size());
    for (wchar_t ch : normal) {
        switch (ch) {
        case 0x00DE: case 0x00FE:
            out += L"th";
            break;
        case 0x00C6: case 0x00E6:
            out += L"ae";
            break;
        case 0x00DF:
            out += L"ss";
            break;
        case 0x0130: case 0x0131:
            out += L'i';
            break;
        default:
            if (ch >= 0xC0 && ch <= 0xFF && latin1[ch - 0xC0] != L' ')
                out += latin1[ch - 0xC0];
            else
                out += ch;
        }
    }
    // Lower-casing comes last because the table yields capitals for capital letters.
    return lowerCase(out);
}

std::vector<std::wstring> splitSearchWords(const std::wstring& folded)
{
    // The text "lo-fi pad" gives lo, fi and pad; runs of separators make no empty words.
    std::vector<std::wstring> words;
    std::wstring word;
    for (wchar_t ch : folded) {
        if (isLetterOrDigit(ch)) {
            word.push_back(ch);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

uint32_t editDistance(const std::wstring& a, const std::wstring& b)
{
    // Rows reused between calls: a search scores hundreds of thousands of word pairs.
    thread_local std::vector<uint32_t> previous;
    thread_local std::vector<uint32_t> current;
    previous.assign(b.size() + 1, 0);
    current.assign(b.size() + 1, 0);
    // Row 0: building the first j characters of b from nothing takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j)
        previous[j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<uint32_t>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const uint32_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0u : 1u);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // After the swap, previous holds the finished row. The result is read there, also when a
        // is empty and no further row was computed.
        std::swap(previous, current);
    }
    return previous[b.size()];
}

uint32_t scoreSearchWord(const std::wstring& term, const std::wstring& word)
{
    if (term.empty())
        return 256;
    // 256 stands for no likeness. A term that starts or ends the word lowers it to 128, as bass
    // does in bassline.
    uint32_t base = 256;
    // The first and last characters settle most pairs without a full comparison.
    if (term.size() <= word.size()) {
        if (term.size() == word.size() && term.front() == word.front() && term == word)
            return 0;
        if ((term.front() == word.front() && startsWith(word, term))
            || (term.back() == word.back() && endsWith(word, term)))
            base = 128;
    }
    // One unit for every four letters begun, so longer terms forgive more. With 1 to 4 letters k
    // is 1 and a single edit costs 256, which is no match; with 5 to 8 letters k is 2 and it costs
    // 128.
    const auto k = static_cast<uint64_t>((term.size() + 3) / 4);
    // The distance is at least the length difference: skip the table when that alone loses.
    const uint64_t lengthGap = term.size() > word.size() ? term.size() - word.size() : word.size() - term.size();
    if (lengthGap * 256 / k >= base)
        return base;
    const uint64_t f = uint64_t(editDistance(term, word)) * 256 / k;
    return static_cast<uint32_t>(std::min<uint64_t>(base, f));
}

FoldedPreset foldPreset(const PresetInfo& info)
{
    FoldedPreset folded;
    folded.name = foldSearchText(info.name);
    folded.description = foldSearchText(info.description);
    folded.author = foldSearchText(info.author);
    folded.nameWords = splitSearchWords(folded.name);
    folded.descriptionWords = splitSearchWords(folded.description);
    folded.authorWords = splitSearchWords(folded.author);
    // Tags stay whole, so lo-fi is one entry here and not two words.
    for (const auto& tag : info.tags)
        folded.tags.push_back(foldSearchText(tag));
    return folded;
}

uint32_t matchSearchTerms(const std::vector<SearchTerm>& terms, const PresetInfo& info)
{
    // Checked before folding, so an empty query costs no text work.
    if (terms.empty())
        return searchNoMatch;
    return matchSearchTerms(terms, foldPreset(info));
}

uint32_t matchSearchTerms(const std::vector<SearchTerm>& terms, const FoldedPreset& preset)
{
    if (terms.empty())
        return searchNoMatch;
    // Every term has to match, and the one that fits worst decides the preset's score.
    uint32_t worst = 0;
    uint32_t worstField = 0;
    for (const SearchTerm& term : terms) {
        uint32_t best = noScore;
        uint32_t field = 0;
        auto offer = [&](uint32_t score, uint32_t which) {
            // Strictly less, so on equal scores the field tried first keeps the match: name,
            // description, author, then tags.
            if (score < best) {
                best = score;
                field = which;
            }
        };
        if (term.fields & SearchField::Name) {
            if (term.exact)
                offer(contains(preset.name, term.text) ? 0 : noScore, SearchField::Name);
            else
                offer(bestWordScore(term.text, preset.nameWords), SearchField::Name);
        }
        if (best != 0 && (term.fields & SearchField::Description)) {
            if (term.exact)
                offer(contains(preset.description, term.text) ? 0 : noScore, SearchField::Description);
            else
                offer(bestWordScore(term.text, preset.descriptionWords), SearchField::Description);
        }
        if (best != 0 && (term.fields & SearchField::Author)) {
            // A phrase has to equal the whole author, whereas in the name or description it may be
            // a part of the text.
            if (term.exact)
                offer(preset.author == term.text ? 0 : noScore, SearchField::Author);
            else
                offer(bestWordScore(term.text, preset.authorWords), SearchField::Author);
        }
        if (best != 0 && (term.fields & SearchField::Tags)) {
            if (term.exact)
                offer(std::find(preset.tags.begin(), preset.tags.end(), term.text) != preset.tags.end() ? 0 : noScore,
                      SearchField::Tags);
            else
                offer(bestWordScore(term.text, preset.tags), SearchField::Tags);
        }
        // One term above 255 rejects the preset without looking at later terms. It also keeps the
        // score within 8 bits for the packing below.
        if (std::max(worst, best) > 255)
            return searchNoMatch;
        // On a tie the later term names the field.
        if (best >= worst)
            worstField = field;
        worst = std::max(worst, best);
    }
    // A worst score of 128 found in the tags gives (128 << 16) | 8, or 0x800008.
    return (worst << 16) | worstField;
}

SearchTask::SearchTask(std::shared_ptr<BrowserCache> c, std::vector<SearchTerm> t)
    : cache(std::move(c)), terms(std::move(t))
{
}

void SearchTask::compute()
{
    result.clear();
    // Folders remembered from an earlier run would be skipped in this one.
    visited.clear();
    Location location;
    searchFolder(location);
    sortFileNodes(result);
}

void SearchTask::searchFolder(Location& location)
{
    if (location.size() > maxDepth)
        return;
    // A folder reached again through a link is searched once.
    if (const auto identity = cache->getFolderIdentity(location))
        if (!visited.insert({identity->device, identity->inode}).second)
            return;
    // The listing is read again after the recursive calls below, so the pointer has to stay valid
    // through them.
    const FolderListing* listing = cache->getListing(location);
    if (isCancelled() || !listing)
        return;
    const std::span<const std::wstring> files(listing->files);
    for (size_t start = 0; start < files.size(); start += browserTaskSlice) {
        if (isCancelled())
            return;
        const auto slice = files.subspan(start, std::min(browserTaskSlice, files.size() - start));
        // One records buffer serves all levels of the recursion. That works because each slice is
        // used up before a subfolder is entered.
        cache->getSearchRecords(location, slice, records);
        for (size_t i = 0; i < slice.size(); ++i) {
            const auto [info, folded] = records[i];
            const uint32_t m = info ? matchSearchTerms(terms, *folded) : searchNoMatch;
            if (m == searchNoMatch)
                continue;
            WujFileNode& node = result.emplace_back();
            node.location.reserve(location.size() + 1);
            node.location = location;
            node.location.push_back(slice[i]);
            node.info = *info;
            // The match's score and field lead the key, so the best come first.
            node.info.sortKey.reserve(info->sortKey.size() + 2);
            // The list form of assign keeps a score of 0 as a real character. A score of 128 in
            // the name field puts characters 128 and 1 in front, and the preset's own key follows
            // to order equal matches.
            node.info.sortKey.assign({static_cast<wchar_t>(m >> 16), static_cast<wchar_t>(m & 0xFFFF)});
            node.info.sortKey += info->sortKey;
        }
    }
    for (const auto& folder : listing->folders) {
        if (isCancelled())
            return;
        // One path object serves the whole walk. Each push is undone after the call, so sibling
        // folders start from the same parent path.
        location.push_back(folder);
        searchFolder(location);
        location.pop_back();
    }
}

std::vector<WujFileNode> SearchTask::takeResult()
{
    // The matches are moved out, not copied; compute clears the vector before filling it again.
    return std::move(result);
}

} // namespace corvid
