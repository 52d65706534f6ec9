// Arbitrary bytes as the user's colour theme file: loading must never throw or crash,
// every palette entry stays opaque, and the default sheet always carries the palette.
#include "engine/platform/Paths.h"
#include "engine/ui/toolkit/ColorTheme.h"
#include "engine/ui/toolkit/Styles.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

struct Scratch {
    Scratch()
        : folder(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("corvid-fuzz-%%%%-%%%%"))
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
