#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

namespace corvid::json {

// The small value tree the usage events are built from. It only builds and prints:
// its printed layout is the agent's wire format, so it is not a general-purpose
// pretty-printer and has no parser.
class JSON
{
public:
    enum class Class : int32_t { Null = 0, Object = 1, Array = 2, String = 3, Real = 4, Integer = 5, Bool = 6 };

    JSON() = default;
    // The source is left Null.
    JSON(JSON&& other) noexcept;
    JSON& operator=(JSON&& other) noexcept;
    JSON(const JSON&) = delete;
    JSON& operator=(const JSON&) = delete;
    ~JSON() = default;

    Class type() const { return static_cast<Class>(storage.index()); }

    // Keeps the contents when the kind is already `kind`; otherwise starts an empty value
    // of that kind (false for Bool, zero for numbers).
    void SetType(Class kind);

    // Makes the value an Object (another kind is discarded) and returns the member under
    // `key`, inserted as Null when missing.
    JSON& operator[](const std::string& key);

    // Makes the value an Array (another kind is discarded) and appends the element.
    void append(JSON element);

    JSON& operator=(const std::string& text);
    JSON& operator=(const char* text);
    template <typename T>
        requires(std::convertible_to<T, std::string> && !std::is_array_v<T> && !std::is_pointer_v<T>
                 && !std::same_as<T, std::string>)
    JSON& operator=(const T& text)
    {
        return *this = static_cast<std::string>(text);
    }
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JSON& operator=(T number)
    {
        setInteger(static_cast<int64_t>(number));
        return *this;
    }
    template <std::floating_point T>
    JSON& operator=(T number)
    {
        setReal(static_cast<double>(number));
        return *this;
    }
    JSON& operator=(bool value);

    // The value's text: objects one member a line, indented by `tab` repeated `depth`
    // times, members in ascending key order; arrays on one line; keys printed as stored.
    // Never ends with a line break.
    std::string dump(int depth = 1, const std::string& tab = "  ") const;

private:
    using Object = std::map<std::string, JSON>;
    using Array = std::deque<JSON>;
    // The alternatives follow Class, so the index is the kind.
    using Storage = std::variant<std::monostate, std::unique_ptr<Object>, std::unique_ptr<Array>, std::string, double,
                                 int64_t, bool>;

    void setInteger(int64_t number);
    void setReal(double number);
    void dumpTo(std::string& out, int depth, const std::string& tab) const;

    Storage storage;
};

// The string escaping of dump(): the usual two-byte escapes for \b \t \n \f \r " and \,
// "\u00XX" for the other control bytes, every other byte as it is (UTF-8 included).
void appendEscaped(std::string& out, const std::string& text);

} // namespace corvid::json
