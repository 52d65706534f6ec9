#pragma once

// Scratch preset folders for the browser's benchmarks: presets with the metadata the
// listing reads, spread over folders of a user root, and the operations over them.
#include "engine/presets/PresetBrowserOperations.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace bench {

namespace fs = boost::filesystem;

inline std::string presetFile(const std::string& description, const std::string& author)
{
    const std::string text = std::string(1, '\0') + "{\"description\":\"" + description + "\",\"author\":\"" + author + "\"}";
    std::string out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put32(6);
    put32(1039);
    put32(2);
    put32(static_cast<uint32_t>(text.size()));
    out += text;
    out += std::string(200, 'p');
    return out;
}

// A scratch user folder with `count` presets spread over folders of `perFolder`.
struct PresetTree
{
    PresetTree(int count, int perFolder)
        : root(fs::temp_directory_path() / fs::unique_path("corvid-bench-presets-%%%%-%%%%"))
    {
        const char* words[] = {"Warm", "Bright", "Deep", "Wide", "Punchy", "Soft", "Crisp", "Dark"};
        for (int i = 0; i < count; ++i) {
            const fs::path folder = root / "user" / ("Folder " + std::to_string(i / perFolder));
            fs::create_directories(folder);
            const std::string name = std::string(words[i % 8]) + " Pad " + std::to_string(i) + ".wtgn";
            std::ofstream(folder / name, std::ios::binary)
                << presetFile(std::string(words[(i + 3) % 8]) + " layered texture #pad #" + words[i % 8], "Ann Example");
        }
        fs::create_directories(root / "banks");
        ops = std::make_shared<corvid::PresetBrowserOperations>(1, L"wtgn", (root / "banks").string());
        ops->addFileType(corvid::FileType(L"Gain Preset", {L"wtgn"}));
        ops->setUserFolder((root / "user").string());
    }
    ~PresetTree()
    {
        boost::system::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::shared_ptr<corvid::PresetBrowserOperations> ops;
};

} // namespace bench
