// Arbitrary module paths, categories and value trees (strings of any bytes, nesting) as
// usage events: the printed event must be one JSON document without the agent's record
// delimiter, and parsing it and printing it again must give the same text.
#include "engine/analytics/EventBuilder.h"
#include "engine/analytics/Json.h"

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzSeeds.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using corvid::json::JSON;

// Keys are the program's own names and are printed as stored, so they never hold a
// quote, a reverse solidus or a control byte.
std::string makeKey(corvid::fuzz::FuzzInput& input)
{
    // Two different raw texts can end up as the same key: `a"` and `a\` both become `a_`. Bytes
    // from 0x80 up are kept, because the cast compares them as 128 and above.
    std::string key = input.text(16);
    for (char& c : key) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    }
    return key;
}

// Draws one value and, for containers, their children by recursion. Past depth 6 the range shrinks
// to 0..3, which leaves out both container cases. Containers therefore occur at depths 0 to 6 and
// depth 7 holds only plain values, well inside the reader's own limit of 64.
JSON makeValue(corvid::fuzz::FuzzInput& input, int depth)
{
    JSON value;
    switch (input.inRange(0, depth > 6 ? 3 : 5)) {
    case 0: break;
    case 1: value = input.text(64); break;
    case 2: value = input.integer(); break;
    case 3: value = input.flag(); break;
    case 4: {
        // The type is set before the loop because with zero members nothing else would turn the
        // default value into an object. The array case does the same.
        value.SetType(JSON::Class::Object);
        const int members = input.inRange(0, 4);
        // The right side of an assignment is evaluated first, so each member takes its value from
        // the input before its key. Swapping the two would change what existing inputs mean.
        for (int i = 0; i < members; ++i)
            value[makeKey(input)] = makeValue(input, depth + 1);
        break;
    }
    default: {
        value.SetType(JSON::Class::Array);
        const int elements = input.inRange(0, 4);
        for (int i = 0; i < elements; ++i)
            value.append(makeValue(input, depth + 1));
        break;
    }
    }
    return value;
}

// A strict reader of JSON texts (RFC 8259 grammar; bytes from 0x80 up pass through
// strings as they are), building the value back.
class Reader
{
public:
    // Keeps a reference, not a copy, so the text must outlive the reader.
    explicit Reader(const std::string& text) : text(text) {}

    // Accepts exactly one value with nothing but white space after it. For `1 2` the value is
    // read, but `at` stops at the 2 and the text is refused.
    std::optional<JSON> document()
    {
        std::optional<JSON> value = readValue(0);
        skipSpace();
        if (!value || at != text.size())
            return std::nullopt;
        return value;
    }

private:
    // Only these four bytes count as white space; a form feed between tokens is left in place and
    // makes the parse fail.
    void skipSpace()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t' || text[at] == '\r'))
            ++at;
    }

    // The white space stays consumed even when the character doesn't match. Callers can therefore
    // try one character after another, as in a comma and then a closing bracket.
    bool take(char c)
    {
        skipSpace();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // Needs `at` to be no greater than the text's size, since compare throws beyond it; readValue
    // checks that first. What follows the word isn't looked at: in `truex` the x is left over and
    // fails the caller's next check.
    bool takeWord(const char* word)
    {
        const std::string w(word);
        if (text.compare(at, w.size(), w) != 0)
            return false;
        at += w.size();
        return true;
    }

    // Returns the unescaped bytes. Text that runs out before the closing quote gives no value.
    std::optional<std::string> readString()
    {
        if (!take('"'))
            return std::nullopt;
        std::string out;
        while (at < text.size()) {
            const char c = text[at++];
            if (c == '"')
                return out;
            // Without the cast, a signed char would make bytes from 0x80 up negative and they
            // would be refused as control bytes.
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt; // raw control bytes are not allowed
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size())
                return std::nullopt;
            switch (text[at++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = 0;
                // The length is tested first so that from_chars never reads past the text. The end
                // pointer must show that all four digits were used: `001f` gives 31, while `00g1`
                // stops after two and is refused.
                const char* digits = text.data() + at;
                if (text.size() - at < 4 || std::from_chars(digits, digits + 4, code, 16).ptr != digits + 4)
                    return std::nullopt;
                at += 4;
                if (code >= 0x80)
                    return std::nullopt; // the printer only escapes control bytes this way
                out += static_cast<char>(code);
                break;
            }
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Reads integers only. For `1.5` it returns 1 and leaves `.5`, which the caller then refuses.
    // It is also the last resort for any character that starts no other value, and fails there for
    // lack of digits.
    std::optional<JSON> readNumber()
    {
        const size_t start = at;
        if (at < text.size() && text[at] == '-')
            ++at;
        const size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        // `digits` lies after the sign, so `-` alone is refused, and so is `-07`, with two digits
        // of which the first is 0. A single `0` passes.
        if (at == digits || (text[digits] == '0' && at - digits > 1))
            return std::nullopt;
        JSON value;
        // strtoll clamps a number beyond 64 bits to the nearest limit and reports no failure here,
        // so 9223372036854775808 would become 9223372036854775807.
        value = static_cast<int64_t>(std::strtoll(text.substr(start, at - start).c_str(), nullptr, 10));
        return value;
    }

    std::optional<JSON> readValue(int depth)
    {
        // Bounds the recursion, so deeply nested text gives a refusal instead of exhausting the
        // stack.
        if (depth > 64)
            return std::nullopt;
        skipSpace();
        if (at >= text.size())
            return std::nullopt;
        // A default value stands for null, which is why the branch for that word assigns nothing.
        JSON value;
        const char c = text[at];
        if (c == '{') {
            ++at;
            value.SetType(JSON::Class::Object);
            if (take('}'))
                return value;
            // After a comma the loop demands another member, so `{"a":1,}` fails in readString.
            // The array loop refuses `[1,]` likewise, because `]` ends up in readNumber.
            do {
                std::optional<std::string> key = readString();
                if (!key || !take(':'))
                    return std::nullopt;
                std::optional<JSON> member = readValue(depth + 1);
                if (!member)
                    return std::nullopt;
                value[*key] = std::move(*member);
            } while (take(','));
            if (!take('}'))
                return std::nullopt;
        } else if (c == '[') {
            ++at;
            value.SetType(JSON::Class::Array);
            if (take(']'))
                return value;
            do {
                std::optional<JSON> element = readValue(depth + 1);
                if (!element)
                    return std::nullopt;
                value.append(std::move(*element));
            } while (take(','));
            if (!take(']'))
                return std::nullopt;
        } else if (c == '"') {
            std::optional<std::string> s = readString();
            if (!s)
                return std::nullopt;
            value = *s;
        } else if (takeWord("true")) {
            value = true;
        } else if (takeWord("false")) {
            value = false;
        } else if (takeWord("null")) {
        } else {
            return readNumber();
        }
        return value;
    }

    const std::string& text;
    // Index of the next unread byte; it never passes the text's size.
    size_t at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The order of these draws is the input's layout: module path, category, then the value tree.
    // The seeds follow the same order.
    corvid::fuzz::FuzzInput input(data, size);
    const corvid::qavi::PluginModuleContext context(input.text(128));
    const std::string category = input.text(16);
    const std::string event =
        corvid::qavi::EventBuilder::MakeEventJson(context, category, makeValue(input, 0));

    // Searches the whole event, strings included, so a form feed from the input may appear only in
    // escaped form.
    if (event.find('\x0C') != std::string::npos)
        std::abort();
    std::optional<JSON> parsed = Reader(event).document();
    // The dump arguments have to match the layout MakeEventJson prints, or even a correct event
    // would differ. Comparing text also covers escapes and the order of members.
    if (!parsed || parsed->dump(1, "  ") != event)
        std::abort();
    return 0;
}

// Module paths as hosts load the loaders, categories and a few values of each kind. The
// numbers at the end pick the value tree's shape.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes; a plain literal converted to a string would end at the
    // first one.
    return {
        {"vst3-info", "/home/ann/.vst3/wUj Gain.vst3\\ninfo\\n"s + "\x00\x00\x00\x00"s},
        {"vst2-object", "/home/ann/.vst/wUj Gain.so\\nlifetime\\nuptime\\n"s + "\x01\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x04\x00\x00\x00"s},
        {"texts-array", "/opt/plug-ins/Caf\xc3\xa9.vst3\\nparameter\\nquote \" tab \t\\nline\x01\\n"s + "\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x05\x00\x00\x00"s},
    };
}
