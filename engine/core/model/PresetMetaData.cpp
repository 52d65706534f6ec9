/*
 * Holds a preset's descriptive texts in a property tree and converts between that tree and a
 * single wide string. Text crosses between wide strings and the tree's UTF-8 through wideFrom and
 * utf8From. Changes made through assign, fromString and setText end in onChanged with the mask -1,
 * which has every bit set.
 */
#include "engine/core/model/PresetMetaData.h"

#include "engine/core/model/StateStream.h"
#include "engine/platform/BinaryStrings.h"
#include "engine/platform/SettingsFile.h"

#include <boost/locale/encoding_utf.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <sstream>

namespace corvid {

namespace {

constexpr const char* descriptionKey = "description";
constexpr const char* authorKey = "author";

// Stored documents are not trusted to be valid UTF-8 (nor typed texts valid code points):
// ill-formed sequences are dropped instead of losing the whole text.
std::wstring wideFrom(const std::string& utf8)
{
    return boost::locale::conv::utf_to_utf<wchar_t>(utf8, boost::locale::conv::skip);
}

std::string utf8From(const std::wstring& text)
{
    return boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::skip);
}

} // namespace

PresetMetaData::PresetMetaData(const Document& initial) : document(initial)
{
    onChanged.emit(*this, -1);
}

PresetMetaData::PresetMetaData(const PresetMetaData& other) : document(other.document)
{
}

PresetMetaData& PresetMetaData::operator=(const PresetMetaData& other)
{
    // Assigning an object to itself fires no event; assigning an equal document from another
    // object does.
    if (this != &other)
        assign(other.document);
    return *this;
}

void PresetMetaData::assign(const Document& newDocument)
{
    document = newDocument;
    onChanged.emit(*this, -1);
}

std::wstring PresetMetaData::toString() const
{
    std::ostringstream json;
    boost::property_tree::write_json(json, document, true);
    // The count constructor is needed for the marker: a string built from the literal L"\0" would
    // be empty.
    return std::wstring(1, L'\0') + wideFrom(json.str());
}

void PresetMetaData::fromString(const std::wstring& text)
{
    document.clear();
    // The empty test must come first, since front() needs at least one character. Plain text ends
    // at its first U+0000: "Warm", U+0000, "x" gives the description "Warm". Without one, find
    // returns npos and substr takes everything. Empty text gives an empty description.
    if (text.empty() || text.front() != L'\0') {
        const std::wstring description = text.substr(0, text.find(L'\0'));
        document.put(descriptionKey, utf8From(description));
    } else {
        const std::string bytes = utf8From(text.substr(1));
        // The JSON reader recurses per level: a hostile file must not exhaust the stack.
        if (!jsonNestingWithinLimit(bytes))
            throw boost::property_tree::json_parser_error("nested too deeply", "", 0);
        std::istringstream json(bytes);
        boost::property_tree::read_json(json, document);
    }
    onChanged.emit(*this, -1);
}

std::wstring PresetMetaData::getText(const char* key) const
{
    // A missing key and an empty text both come back as an empty string. The tree reads a dot in a
    // key as a path separator, so keys must not contain one.
    const auto found = document.get_child_optional(key);
    return found ? wideFrom(found->data()) : std::wstring();
}

void PresetMetaData::setText(const char* key, const std::wstring& text)
{
    // put replaces the value of an existing key or creates it, and leaves the document's other
    // keys alone.
    document.put(key, utf8From(text));
    onChanged.emit(*this, -1);
}

std::wstring PresetMetaData::getDescription() const
{
    return getText(descriptionKey);
}

void PresetMetaData::setDescription(const std::wstring& text)
{
    setText(descriptionKey, text);
}

std::wstring PresetMetaData::getAuthor() const
{
    return getText(authorKey);
}

void PresetMetaData::setAuthor(const std::wstring& text)
{
    setText(authorKey, text);
}

PresetMetaData PresetMetaData::readFromStream(StateStream& s)
{
    // Without an input stream the empty text takes the plain branch of fromString, so no JSON
    // error can arise.
    const std::wstring text = s.in ? readWideString(*s.in) : std::wstring();
    PresetMetaData result;
    result.fromString(text);
    return result;
}

} // namespace corvid
