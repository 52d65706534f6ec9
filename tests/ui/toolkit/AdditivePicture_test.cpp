// Kept additive pictures laid over together: whether they share a size and place (summed where
// they inked) or not (added through a layer), the pixels are those of adding the paintings into
// a transparent layer and laying it over.
#include "ToolkitTestSupport.h"

#include "engine/gfx/Canvas.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Path.h"
#include "engine/gfx/Surface.h"
#include "engine/gfx/ThinStrokes.h"
#include "engine/ui/toolkit/AdditivePicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace corvid {
namespace {

struct Shape
{
    Rect rect; // local units, on whole pixels at the picture's place
    uint32_t argb;
    bool wave = false; // a thin curve across the rectangle instead of the rectangle
};

struct Placed
{
    float width, height; // local units
    float left, top;     // where the picture's origin lies, local units of the canvas
    std::vector<Shape> shapes;
};

InkedArea paintShapes(Canvas& canvas, const Placed& p)
{
    InkedArea area;
    for (const Shape& s : p.shapes) {
        Paint add(s.argb);
        add.setBlendMode(BlendMode::Plus);
        if (s.wave) {
            Path path;
            for (int i = 0; i <= 40; ++i) {
                const float x = s.rect.left + s.rect.width() * float(i) / 40;
                const float y = s.rect.top + s.rect.height() * (0.5f + 0.4f * std::sin(0.5f * float(i)));
                i == 0 ? path.moveTo(x, y) : path.lineTo(x, y);
            }
            add.setAntiAlias(true);
            add.setStyle(Paint::Style::Stroke);
            add.setStrokeWidth(1.5f);
            const ThinStrokes outlined;
            canvas.drawPath(path, add);
        } else
            canvas.drawRect(s.rect, add);
        area.add(s.rect.inset(-3, -3)); // the pen reaches past the curve's points
    }
    return area;
}

// A backdrop of an opaque and a translucent half, with the clip (if any) applied.
std::shared_ptr<Surface> backdrop(float scale, const Rect* clip)
{
    auto s = Surface::make(int32_t(120 * scale), int32_t(80 * scale));
    Canvas& c = s->canvas();
    c.scale(scale, scale);
    c.drawRect({0, 0, 60, 80}, Paint(0xFF404850));
    c.drawRect({60, 0, 120, 80}, Paint(0x80203040));
    if (clip)
        c.clipRect(*clip, false);
    return s;
}

TEST(AdditivePicture, PicturesLaidOverTogetherGiveTheLayersPixels)
{
    const Shape red{{2, 2, 30, 20}, 0xC0FF2010};
    const Shape green{{10, 8, 40, 30}, 0xA010F040};
    const Shape white{{0, 0, 12, 12}, 0xFFFFFFFF};
    const Shape blue{{5, 15, 35, 25}, 0x602040FF};
    const Shape curve{{4, 4, 46, 36}, 0xE0F0C020, true};
    const Shape curve2{{0, 10, 50, 30}, 0xC030A0F0, true};
    const Rect clip{20, 10, 90, 50};
    struct Case
    {
        const char* name;
        std::vector<Placed> pictures;
        float scale;
        const Rect* clip;
    };
    const std::vector<Case> cases = {
        {"one", {{50, 40, 10, 5, {red}}}, 1, nullptr},
        {"alike, overlapping", {{50, 40, 10, 5, {red}}, {50, 40, 10, 5, {green}}}, 1, nullptr},
        {"alike, saturating", {{50, 40, 40, 20, {white, red}}, {50, 40, 40, 20, {white, green}}}, 1, nullptr},
        {"alike, clipped", {{50, 40, 30, 20, {red}}, {50, 40, 30, 20, {green, blue}}}, 1, &clip},
        {"another size", {{50, 40, 10, 5, {red}}, {45, 40, 10, 5, {green}}}, 1, nullptr},
        {"another place", {{50, 40, 10, 5, {red}}, {50, 40, 20, 10, {green}}}, 1, nullptr},
        {"curves alike", {{50, 40, 10, 5, {curve}}, {50, 40, 10, 5, {curve2, red}}}, 1, nullptr},
        {"curves elsewhere, clipped", {{50, 40, 10, 5, {curve}}, {50, 40, 25, 15, {curve2}}}, 1, &clip},
        {"curves alike at 2, clipped", {{50, 40, 20, 12, {curve, blue}}, {50, 40, 20, 12, {curve2}}}, 2, &clip},
        {"third elsewhere", {{50, 40, 40, 20, {red}}, {50, 40, 40, 20, {green}}, {50, 40, 55, 30, {white}}}, 1, nullptr},
        {"another place, clipped", {{50, 40, 10, 5, {red, white}}, {50, 40, 40, 25, {green}}}, 1, &clip},
        {"another size at 2", {{50, 40, 10, 5, {red}}, {48, 38, 10, 5, {green, blue}}}, 2, nullptr},
        {"another place at 2, clipped", {{50, 40, 10, 5, {blue}}, {50, 40, 36, 22, {white, red}}}, 2, &clip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Through the pictures.
        const auto through = backdrop(c.scale, c.clip);
        std::vector<std::unique_ptr<AdditivePicture>> kept;
        std::vector<AdditivePicture*> pictures;
        for (const Placed& p : c.pictures) {
            Canvas& canvas = through->canvas();
            const int saved = canvas.save();
            canvas.translate(p.left, p.top);
            kept.push_back(std::make_unique<AdditivePicture>());
            ASSERT_TRUE(kept.back()->prepare(canvas, c.scale, p.width, p.height, 1, false,
                                             [&](Canvas& into) { return paintShapes(into, p); }));
            canvas.restoreToCount(saved);
            pictures.push_back(kept.back().get());
        }
        std::shared_ptr<Surface> sum;
        AdditivePicture::addOver(through->canvas(), pictures.data(), pictures.size(), sum);

        // Painted into a layer, each picture clipped to its own rectangle as a render clips it.
        const auto layered = backdrop(c.scale, c.clip);
        Canvas& canvas = layered->canvas();
        canvas.saveLayer(nullptr, nullptr);
        for (const Placed& p : c.pictures) {
            const int saved = canvas.save();
            canvas.translate(p.left, p.top);
            canvas.clipRect(Rect::makeWH(p.width, p.height), false);
            (void)paintShapes(canvas, p);
            canvas.restoreToCount(saved);
        }
        canvas.restore();

        int differing = 0, changed = 0;
        const auto plain = backdrop(c.scale, nullptr);
        for (int32_t y = 0; y < through->height(); ++y) {
            const uint32_t *a = test::pixelRow(*through, y), *b = test::pixelRow(*layered, y),
                           *before = test::pixelRow(*plain, y);
            for (int32_t x = 0; x < through->width(); ++x) {
                differing += a[x] != b[x] ? 1 : 0;
                changed += a[x] != before[x] ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(changed, 100); // the pictures were laid over at all
    }
}

} // namespace
} // namespace corvid
