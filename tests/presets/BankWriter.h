#pragma once

// Writers of the preset formats for tests and fuzz seeds: ".bank" archives and preset files
// as the controller writes them. No test framework here, so fuzz targets can use them.

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvid::test {

// Builds ".bank" archives: signature, table, names, then the entries' bytes.
class BankWriter
{
public:
    BankWriter& folder(const std::string& name) { return add(name, std::nullopt); }
    BankWriter& file(const std::string& name, const std::string& bytes) { return add(name, bytes); }

    std::string bytes() const
    {
        std::string names;
        std::vector<uint64_t> nameOffsets;
        for (const auto& e : entries) {
            nameOffsets.push_back(names.size());
            names += e.name;
            names.push_back('\0');
        }
        const uint64_t dataStart = 32 + 24 * entries.size() + names.size();
        std::string out = header();
        put64(out, entries.size());
        uint64_t at = dataStart;
        for (size_t i = 0; i < entries.size(); ++i) {
            put64(out, nameOffsets[i]);
            put64(out, entries[i].data ? at : 0);
            put64(out, entries[i].data ? entries[i].data->size() : 0);
            if (entries[i].data)
                at += entries[i].data->size();
        }
        put64(out, names.size());
        out += names;
        for (const auto& e : entries)
            if (e.data)
                out += *e.data;
        return out;
    }

    void write(const std::string& path) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes(); }

    static std::string header() { return std::string("\x89wUj\r\n\x1a\nBank0001", 16); }
    static void put64(std::string& out, uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }

private:
    struct Entry
    {
        std::string name;
        std::optional<std::string> data;
    };
    BankWriter& add(std::string name, std::optional<std::string> data)
    {
        entries.push_back({std::move(name), std::move(data)});
        return *this;
    }
    std::vector<Entry> entries;
};

// A preset blob as the controller writes it: format 6, state version, mode 2, then the
// metadata text (U+0000 and JSON, or a plain description) and a body.
inline std::string presetBytes(const std::string& metadataUtf8, int32_t format = 6)
{
    std::string out;
    auto put32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((uint32_t(v) >> (8 * i)) & 0xFF));
    };
    put32(format);
    put32(1039);
    if (format >= 2 && format <= 999)
        put32(2);
    put32(static_cast<int32_t>(metadataUtf8.size()));
    out += metadataUtf8;
    out += "body";
    return out;
}

inline std::string jsonMetadata(const std::string& description, const std::string& author)
{
    return std::string(1, '\0') + "{\"description\":\"" + description + "\",\"author\":\"" + author + "\"}";
}

} // namespace corvid::test
