// Writes the flagship's shipped content, at build time:
//   corvid_vandrelcontent <resources folder>
// <resources>/VnDl/dump (the inner small modular host) and the factory presets under
// <resources>/VnDl/FACTORY Presets/<category>/<name>.epf.
#include "engine/platform/Resources.h"
#include "products/vandrel/VandrelContent.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out)
            return false;
    }
    std::filesystem::rename(temporary, path);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvid_vandrelcontent <resources folder>\n");
        return 2;
    }
    try {
        using namespace corvid;
        // Whatever an earlier build put in the resources must not seed this one.
        initResourceRoot();
        clearResourceCache();
        const std::filesystem::path root = std::filesystem::path(argv[1]) / "VnDl";
        if (!writeFile(root / "dump", vandrel::makeInnerHostDump())) {
            std::fprintf(stderr, "corvid_vandrelcontent: cannot write the configuration\n");
            return 1;
        }
        for (const vandrel::FactoryPreset& p : vandrel::factoryPresets())
            if (!writeFile(root / "FACTORY Presets" / p.folder / (std::string(p.name) + ".epf"),
                           vandrel::makeFactoryPreset(p))) {
                std::fprintf(stderr, "corvid_vandrelcontent: cannot write %s\n", p.name);
                return 1;
            }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvid_vandrelcontent: %s\n", e.what());
        return 1;
    }
    return 0;
}
