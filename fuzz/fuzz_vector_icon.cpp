// Arbitrary bytes as a ".vec" drawing: the reader must never read past the end, keep
// only paths it can draw, and the drawing must paint without crashing.
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/toolkit/VectorDrawing.h"

#include <cstddef>
#include <cstdint>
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
