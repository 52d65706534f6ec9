// Writes the small modular host's example racks, at build time:
//   corvid_quentapresets <output folder>
// One "<name>.varnick" file per example, as the product saves a preset.
#include "engine/platform/Resources.h"
#include "products/quenta/QuentaFactoryPresets.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <exception>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvid_quentapresets <output folder>\n");
        return 2;
    }
    try {
        using namespace corvid;
        // Whatever an earlier build put in the resources must not seed this one.
        initResourceRoot();
        clearResourceCache();
        const boost::filesystem::path folder(argv[1]);
        boost::filesystem::create_directories(folder);
        for (const quenta::FactoryPreset& preset : quenta::makeFactoryPresets()) {
            const boost::filesystem::path path = folder / (preset.name + ".varnick");
            const boost::filesystem::path temporary = path.string() + ".tmp";
            {
                std::ofstream out(temporary.string(), std::ios::binary | std::ios::trunc);
                out << preset.bytes;
                if (!out.good()) {
                    std::fprintf(stderr, "corvid_quentapresets: cannot write %s\n", temporary.string().c_str());
                    return 1;
                }
            }
            boost::filesystem::rename(temporary, path);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvid_quentapresets: %s\n", e.what());
        return 1;
    }
}
