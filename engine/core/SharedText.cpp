/*
 * Makes the strings that SharedText holders share and keeps a process-wide table of interned ones.
 * The table stores shared pointers but is searched by characters, so equal texts from different
 * callers end at one copy. Assigning swaps only the holder's own pointer, never the string behind
 * it. Empty text is held as a null pointer and never enters the table.
 */
#include "engine/core/SharedText.h"

#include "engine/platform/TextConversions.h"

#include <mutex>
#include <ostream>
#include <unordered_set>

namespace corvid {

namespace {

// The process-wide texts. Owned by a function-local static, so that unloading the engine
// frees them; holders keep their own share, so a text outlives the table if need be.
struct InternedTexts
{
    // Hashes the characters and not the pointer, so a view finds the stored text equal to it
    // without a temporary string. Hash and Equal must go on treating both key forms alike.
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::wstring_view t) const noexcept { return std::hash<std::wstring_view>()(t); }
        std::size_t operator()(const std::shared_ptr<const std::wstring>& t) const noexcept
        {
            return (*this)(std::wstring_view(*t));
        }
    };
    struct Equal
    {
        using is_transparent = void;
        static std::wstring_view view(std::wstring_view t) noexcept { return t; }
        static std::wstring_view view(const std::shared_ptr<const std::wstring>& t) noexcept { return *t; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const noexcept
        {
            return view(a) == view(b);
        }
    };

    // Names and help texts come from the code: a few thousand at most.
    static constexpr std::size_t limit = 16384;

    std::mutex mutex;
    std::unordered_set<std::shared_ptr<const std::wstring>, Hash, Equal> texts;
};

InternedTexts& internedTexts()
{
    static InternedTexts table;
    return table;
}

} // namespace

SharedText SharedText::intern(std::wstring_view t)
{
    SharedText result;
    if (t.empty())
        return result;
    InternedTexts& table = internedTexts();
    // Held from lookup to insertion, so two threads bringing the same new text cannot each make a
    // copy.
    std::lock_guard<std::mutex> lock(table.mutex);
    if (const auto it = table.texts.find(t); it != table.texts.end()) {
        result.text = *it;
        return result;
    }
    result.assign(t);
    // Once 16384 texts are stored, a new one is still returned but not kept, so interning it again
    // makes another copy.
    if (table.texts.size() < InternedTexts::limit)
        table.texts.insert(result.text);
    return result;
}

const std::wstring& SharedText::noText() noexcept
{
    static const std::wstring none;
    return none;
}

void SharedText::assign(std::wstring_view t)
{
    if (t.empty())
        text.reset();
    else
        text = std::make_shared<const std::wstring>(t);
}

void SharedText::assign(std::wstring&& t)
{
    if (t.empty())
        text.reset();
    else
        text = std::make_shared<const std::wstring>(std::move(t));
}

std::wostream& operator<<(std::wostream& out, const SharedText& t)
{
    return out << t.str();
}

void PrintTo(const SharedText& t, std::ostream* out)
{
    *out << '"' << toUtf8(t.str()) << '"';
}

} // namespace corvid
