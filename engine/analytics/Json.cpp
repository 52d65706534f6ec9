/*
 * Builds a tree of JSON values and prints it as text. Each value is a variant whose index is its
 * kind; the setters, member access and append go through SetType first, so the std::get that
 * follows finds the right alternative. Moving hands over the whole subtree. Printing walks the
 * tree recursively into one growing string, and string values pass through appendEscaped.
 */
#include "engine/analytics/Json.h"

#include <charconv>
#include <utility>

namespace corvid::json {

// A plain variant move would leave the source with its old kind and an empty pointer, which dumpTo
// would then dereference.
JSON::JSON(JSON&& other) noexcept : storage(std::exchange(other.storage, Storage{}))
{
}

JSON& JSON::operator=(JSON&& other) noexcept
{
    if (this != &other) {
        // Taken out first: the source may live inside the value being replaced.
        Storage taken = std::exchange(other.storage, Storage{});
        storage = std::move(taken);
    }
    return *this;
}

void JSON::SetType(Class kind)
{
    // Returning early is what lets repeated operator[] and append calls add to the same container.
    if (kind == type())
        return;
    switch (kind) {
    case Class::Null: storage.emplace<std::monostate>(); break;
    // The new container is allocated before emplace drops the old value, so a failed allocation
    // leaves the old value in place.
    case Class::Object: storage.emplace<std::unique_ptr<Object>>(std::make_unique<Object>()); break;
    case Class::Array: storage.emplace<std::unique_ptr<Array>>(std::make_unique<Array>()); break;
    case Class::String: storage.emplace<std::string>(); break;
    case Class::Real: storage.emplace<double>(0.0); break;
    case Class::Integer: storage.emplace<int64_t>(0); break;
    case Class::Bool: storage.emplace<bool>(false); break;
    }
}

JSON& JSON::operator[](const std::string& key)
{
    SetType(Class::Object);
    // Map nodes stay put on later insertions, so the returned reference holds until this value is
    // replaced or changes kind.
    return (*std::get<std::unique_ptr<Object>>(storage))[key];
}

void JSON::append(JSON element)
{
    // The element arrived by value, so it survives even when it was moved out of the contents
    // discarded here.
    SetType(Class::Array);
    std::get<std::unique_ptr<Array>>(storage)->push_back(std::move(element));
}

JSON& JSON::operator=(const std::string& text)
{
    // Copied first: the text may belong to this very value.
    std::string copy = text;
    SetType(Class::String);
    std::get<std::string>(storage) = std::move(copy);
    return *this;
}

JSON& JSON::operator=(const char* text)
{
    // A null pointer becomes an empty String, not Null.
    return *this = std::string(text != nullptr ? text : "");
}

JSON& JSON::operator=(bool value)
{
    SetType(Class::Bool);
    std::get<bool>(storage) = value;
    return *this;
}

void JSON::setInteger(int64_t number)
{
    SetType(Class::Integer);
    std::get<int64_t>(storage) = number;
}

void JSON::setReal(double number)
{
    SetType(Class::Real);
    std::get<double>(storage) = number;
}

std::string JSON::dump(int depth, const std::string& tab) const
{
    std::string out;
    dumpTo(out, depth, tab);
    return out;
}

void JSON::dumpTo(std::string& out, int depth, const std::string& tab) const
{
    switch (type()) {
    case Class::Null: out += "null"; break;
    case Class::Object: {
        std::string pad;
        for (int i = 0; i < depth; ++i)
            pad += tab;
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : *std::get<std::unique_ptr<Object>>(storage)) {
            if (!first)
                out += ",\n";
            first = false;
            out += pad;
            out += '"';
            out += key;
            out += "\" : ";
            member.dumpTo(out, depth + 1, tab);
        }
        // With a two-space tab at depth 2, members sit at four spaces and the closing brace at
        // two. An empty object prints one blank line between its braces.
        out += '\n';
        // Always two characters fewer, whatever the tab: the agent's layout.
        out.append(pad, pad.size() < 2 ? pad.size() : 2);
        out += '}';
        break;
    }
    case Class::Array: {
        out += '[';
        bool first = true;
        for (const JSON& element : *std::get<std::unique_ptr<Array>>(storage)) {
            if (!first)
                out += ", ";
            first = false;
            element.dumpTo(out, depth + 1, tab);
        }
        out += ']';
        break;
    }
    case Class::String:
        out += '"';
        appendEscaped(out, std::get<std::string>(storage));
        out += '"';
        break;
    case Class::Real: {
        // Six decimals like "%f", but never the C locale's decimal comma.
        char buffer[400];
        // The largest double has 309 digits before the point; with sign, point and six decimals
        // that is 317 characters, so the buffer suffices.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(storage),
                                          std::chars_format::fixed, 6);
        out.append(buffer, result.ptr);
        break;
    }
    case Class::Integer: {
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::get<int64_t>(storage));
        out.append(buffer, result.ptr);
        break;
    }
    case Class::Bool: out += std::get<bool>(storage) ? "true" : "false"; break;
    }
}

void appendEscaped(std::string& out, const std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    for (const char c : text) {
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would count as
            // negative and be escaped as control bytes.
            if (static_cast<unsigned char>(c) < 0x20) {
                // A raw control byte is not valid JSON.
                out += "\\u00";
                out += hex[(c >> 4) & 0x0F];
                out += hex[c & 0x0F];
            } else {
                out += c;
            }
        }
    }
}

} // namespace corvid::json
