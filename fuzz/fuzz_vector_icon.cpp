// Arbitrary bytes as a ".vec" drawing: the reader must never read past the end, keep
// only paths it can draw, and the drawing must paint without crashing.
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "fuzz/FuzzSeeds.h"
#include "VecWriter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so that a read beyond the input is caught.
    const std::vector<char> bytes(data, data + size);
    const std::string_view input(bytes.data(), bytes.size());

    const corvid::VectorImage image = corvid::VectorDrawing::parse(input);
    for (const corvid::VectorPath& p : image.paths)
        if (p.path.countPoints() == 0 || !(p.fill || p.stroke))
            __builtin_trap();
    if (size < 17 && (!image.paths.empty() || image.width != 0 || image.height != 0))
        __builtin_trap();

    // Drawing every path of a large input would only measure the back end's speed.
    if (size <= 4096) {
        static const std::shared_ptr<corvid::Surface> surface = corvid::Surface::make(32, 32);
        corvid::VectorDrawing drawing(input);
        drawing.setOverrideStrokeWidth(size % 2 == 1);
        corvid::Canvas& canvas = surface->canvas();
        const int saved = canvas.save();
        canvas.clear(0);
        drawing.paint(canvas);
        canvas.restoreToCount(saved);
    }
    return 0;
}

// The toolkit's icon set as the writer compiles it into the bundle, and one drawing that
// uses every command the writer can produce.
std::vector<corvid::fuzz::Seed> corvid::fuzz::seeds()
{
    namespace fs = std::filesystem;
    std::vector<Seed> out;
    for (const auto& entry : fs::directory_iterator(CORVID_ICON_SOURCES)) {
        if (entry.path().extension() != ".icon")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string source(std::istreambuf_iterator<char>(in), {});
        out.push_back({entry.path().stem().string() + ".vec", corvid::vec::compileIcon(source)});
    }
    corvid::vec::VecWriter every(20, 10);
    every.moveTo(1, 1);
    every.lineTo(5, 1);
    every.cubicTo(6, 2, 7, 3, 8, 4);
    every.cubicFromCurrent(9, 6, 10, 8);
    every.cubicToEnd(12, 9, 14, 9);
    every.evenOdd(true);
    every.fill(0x336699);
    every.stroke(0xCC8844, 1.5f);
    every.endPath();
    out.push_back({"every-command.vec", every.bytes()});
    return out;
}
