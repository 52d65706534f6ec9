#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace corvid {

// An immutable text that copies share. Assigning a new text gives this holder a copy of
// its own and leaves every other holder's text as it was, so the names and help texts that
// every instance of a product has alike can be one process-wide copy (`intern`), while a
// parameter the user renames gets its own. Reads as a const std::wstring&.
class SharedText
{
public:
    SharedText() noexcept = default;
    SharedText(const wchar_t* text) { assign(text ? std::wstring_view(text) : std::wstring_view()); }
    SharedText(const std::wstring& text) { assign(text); }
    SharedText(std::wstring&& text) { assign(std::move(text)); }
    explicit SharedText(std::wstring_view text) { assign(text); }

    // The process-wide copy of `text`, made on first use (any thread). Texts beyond the
    // table's bound get a copy of their own, so odd callers cannot grow it without end.
    static SharedText intern(std::wstring_view text);

    SharedText& operator=(const wchar_t* text)
    {
        assign(text ? std::wstring_view(text) : std::wstring_view());
        return *this;
    }
    SharedText& operator=(const std::wstring& text)
    {
        assign(text);
        return *this;
    }
    SharedText& operator=(std::wstring&& text)
    {
        assign(std::move(text));
        return *this;
    }
    SharedText& operator+=(std::wstring_view more) { return *this = str() + std::wstring(more); }
    SharedText& operator+=(const SharedText& more) { return *this += std::wstring_view(more.str()); }

    const std::wstring& str() const noexcept { return text ? *text : noText(); }
    operator const std::wstring&() const noexcept { return str(); }

    const wchar_t* c_str() const noexcept { return str().c_str(); }
    const wchar_t* data() const noexcept { return str().data(); }
    std::size_t size() const noexcept { return str().size(); }
    std::size_t length() const noexcept { return str().size(); }
    bool empty() const noexcept { return !text || text->empty(); }
    std::wstring::const_iterator begin() const noexcept { return str().begin(); }
    std::wstring::const_iterator end() const noexcept { return str().end(); }
    const wchar_t& operator[](std::size_t i) const noexcept { return str()[i]; }
    const wchar_t& front() const noexcept { return str().front(); }
    const wchar_t& back() const noexcept { return str().back(); }
    std::wstring substr(std::size_t pos = 0, std::size_t n = std::wstring::npos) const { return str().substr(pos, n); }
    std::size_t find(std::wstring_view s, std::size_t pos = 0) const noexcept { return str().find(s, pos); }
    std::size_t find(wchar_t c, std::size_t pos = 0) const noexcept { return str().find(c, pos); }
    int compare(std::wstring_view s) const noexcept { return str().compare(s); }

    // True when both hold the very same copy (shared, not just equal).
    bool sharesWith(const SharedText& other) const noexcept { return text == other.text; }

    friend bool operator==(const SharedText& a, const SharedText& b) noexcept
    {
        return a.text == b.text || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, const std::wstring& b) noexcept { return a.str() == b; }
    friend bool operator==(const SharedText& a, const wchar_t* b) noexcept
    {
        return b ? a.str() == b : a.empty();
    }
    friend auto operator<=>(const SharedText& a, const SharedText& b) noexcept { return a.str() <=> b.str(); }

    friend std::wstring operator+(const SharedText& a, const SharedText& b) { return a.str() + b.str(); }
    friend std::wstring operator+(const std::wstring& a, const SharedText& b) { return a + b.str(); }
    friend std::wstring operator+(std::wstring&& a, const SharedText& b) { return std::move(a) + b.str(); }
    friend std::wstring operator+(const SharedText& a, const std::wstring& b) { return a.str() + b; }
    friend std::wstring operator+(const wchar_t* a, const SharedText& b) { return a + b.str(); }
    friend std::wstring operator+(const SharedText& a, const wchar_t* b) { return a.str() + b; }
    friend std::wstring operator+(wchar_t a, const SharedText& b) { return a + b.str(); }
    friend std::wstring operator+(const SharedText& a, wchar_t b) { return a.str() + b; }

    friend std::wostream& operator<<(std::wostream& out, const SharedText& t);
    // Test output (UTF-8).
    friend void PrintTo(const SharedText& t, std::ostream* out);

private:
    static const std::wstring& noText() noexcept;
    void assign(std::wstring_view t);
    void assign(std::wstring&& t);

    std::shared_ptr<const std::wstring> text; // null: empty
};

} // namespace corvid
