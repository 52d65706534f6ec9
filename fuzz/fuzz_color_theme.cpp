// Arbitrary bytes as the user's colour theme file: loading must never throw or crash,
// every palette entry stays opaque, and the default sheet always carries the palette.
#include "engine/platform/Paths.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/Styles.h"
#include "fuzz/FuzzScratch.h"
#include "fuzz/FuzzSeeds.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Scratch {
    Scratch()
        : folder(corvid::fuzz::scratchParent() / boost::filesystem::unique_path("corvid-fuzz-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(folder);
        // Before anything asks for the paths, which are read once per process.
        ::setenv("CORVID_SUPPORT_DIR", folder.string().c_str(), 1);
    }
    ~Scratch()
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(folder, ec);
    }
    boost::filesystem::path folder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    const std::string path = corvid::getPaths().supportFolder + "/colors.conf";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    corvid::loadColorTheme();
    for (const corvid::ThemeColorKey& key : corvid::themeColorKeys())
        if ((corvid::themePalette().*key.entry >> 24) != 0xFF)
            __builtin_trap();
    const auto* text = corvid::defaultStyleSheet().find<corvid::styles::TextColor>();
    if (!text || text->value() != corvid::themePalette().text)
        __builtin_trap();

    // The same bytes as the text of one member, straight into the value reader.
    boost::property_tree::ptree document;
    document.put_value("");
    document.push_back({"active", boost::property_tree::ptree(std::string(reinterpret_cast<const char*>(data), size))});
    uint32_t entry = 0x12345678;
    const auto read = corvid::readThemeColor(document, "active", entry);
    if (read == corvid::ThemeColorRead::Stored ? (entry >> 24) != 0xFF : entry != 0x12345678)
        __builtin_trap();
    return 0;
}

// Theme documents written from the palette itself: the whole compiled-in theme, a partial
// one, and the value forms the reader accepts or refuses.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    using boost::property_tree::ptree;
    auto hex = [](uint32_t argb, const char* format) {
        char text[16];
        std::snprintf(text, sizeof text, format, unsigned(argb & 0xFFFFFFu));
        return std::string(text);
    };
    auto json = [](const ptree& document) {
        std::ostringstream out;
        boost::property_tree::write_json(out, document, true);
        return out.str();
    };
    const corvid::ThemePalette builtIn;
    std::vector<Seed> out;
    ptree whole;
    for (const corvid::ThemeColorKey& key : corvid::themeColorKeys())
        whole.put(key.name, hex(builtIn.*key.entry, "%06X"));
    out.push_back({"built-in", json(whole)});

    ptree partial;
    partial.put("active", hex(0xE0A030, "%06X"));
    partial.put("text", hex(0xFFFFFF, "%06x"));
    partial.put("unknown_entry", hex(0x123456, "%06X"));
    out.push_back({"partial", json(partial)});

    ptree forms;
    forms.put("main_background", hex(builtIn.main_background, "0x%06X"));
    forms.put("grid_major", hex(builtIn.grid_major, " %06x"));
    forms.put("grid_minor", hex(builtIn.grid_minor, "%06XZZ"));
    forms.put("alert", hex(builtIn.alert, "#%06X"));
    forms.put("handle", "");
    forms.put("mute", "FFFFFFFF");
    out.push_back({"value-forms", json(forms)});
    out.push_back({"empty", json(ptree())});
    return out;
}
