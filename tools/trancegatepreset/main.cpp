// Writes the trance gate's default preset, at build time:
//   corvid_trancegatepreset <output file>
// A program file: the 60-byte program header, then the preset as the product saves it, with
// pattern 1 playing every other of its 16 steps and everything else at the defaults. With
// the raw defaults every step is off, and a fresh instance would be silent.
#include "engine/control/Controller.h"
#include "engine/platform/Resources.h"
#include "products/trancegate/TranceGateModels.h"
#include "products/trancegate/TranceGateProduct.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

void writeBigEndian(std::ostream& out, uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.write(bytes, 4);
}

uint32_t fourCC(const char* s)
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8)
           | uint32_t(uint8_t(s[3]));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvid_trancegatepreset <output file>\n");
        return 2;
    }
    try {
        using namespace corvid;
        // Whatever an earlier build put in the resources must not seed this one.
        initResourceRoot();
        clearResourceCache();
        PluginInstance instance = trancegate::createPluginInstance(HostContext{1, 0, nullptr});
        auto model = std::dynamic_pointer_cast<trancegate::TranceGateEditorModel>(instance.editorModel);
        auto controller = instance.controller;
        if (!model || !controller) {
            std::fprintf(stderr, "corvid_trancegatepreset: no trance gate instance\n");
            return 1;
        }
        trancegate::TranceGatePatternEditorModel& first = model->patterns[0];
        for (int32_t s = 0; s < trancegate::TranceGateConstants::stepCount; ++s) {
            const bool on = s < trancegate::TranceGateConstants::defaultLength && s % 2 == 0;
            first.steps[s].on.setRawValue(on ? 1 : 0, ParameterSource::user);
        }
        std::ostringstream body;
        controller->savePreset(body);
        const std::string preset = body.str();

        // The program header: chunk magic, size of what follows it, program-chunk kind,
        // format version, product id, product version, one program, its name, chunk size.
        std::ostringstream file;
        writeBigEndian(file, fourCC("CcnK"));
        writeBigEndian(file, static_cast<uint32_t>(52 + preset.size()));
        writeBigEndian(file, fourCC("FPCh"));
        writeBigEndian(file, 1);
        writeBigEndian(file, fourCC("wttg"));
        writeBigEndian(file, static_cast<uint32_t>(model->getDescriptor().version));
        writeBigEndian(file, 1);
        char name[28] = "Default";
        file.write(name, sizeof name);
        writeBigEndian(file, static_cast<uint32_t>(preset.size()));
        file << preset;

        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << file.str();
        out.close();
        if (!out) {
            std::fprintf(stderr, "corvid_trancegatepreset: cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvid_trancegatepreset: %s\n", e.what());
        return 1;
    }
    return 0;
}
