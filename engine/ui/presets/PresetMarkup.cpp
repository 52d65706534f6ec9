/*
 * Turns preset texts into label mark-up by escaping the plain parts and wrapping hashtags and the
 * author in links.
 */
#include "engine/ui/presets/PresetMarkup.h"

#include "engine/presets/Tags.h"
#include "engine/ui/widgets/Label.h"

#include <algorithm>

namespace corvid {

std::wstring presetDescriptionMarkup(const PresetInfo& info)
{
    // The square brackets are mark-up characters, so this fixed text needs escaping as well.
    if (info.unreadable)
        return Label::escapeMarkup(L"[File missing]");
    std::wstring text = info.description;
    for (wchar_t removed : {L'\r', L'\t', L'\n'})
        text.erase(std::remove(text.begin(), text.end(), removed), text.end());
    std::wstring markup;
    markup.reserve(text.size() + 16);
    size_t copied = 0;
    // Copies the text before each tag and then the tag as a link: "Soft #pad" becomes "Soft
    // [c=#pad|#pad]". The ranges refer to the cleaned text, so the characters must be removed
    // first.
    for (const auto& [start, end] : findHashTagRanges(text)) {
        markup += Label::escapeMarkup(text.substr(copied, size_t(start) - copied));
        const std::wstring tag = Label::escapeMarkup(text.substr(size_t(start), size_t(end - start)));
        markup += L"[c=" + tag + L"|" + tag + L"]";
        copied = size_t(end);
    }
    markup += Label::escapeMarkup(text.substr(copied));
    return markup;
}

std::wstring presetAuthorMarkup(const std::wstring& author)
{
    return L"[c=auth|" + Label::escapeMarkup(author) + L"]";
}

} // namespace corvid
