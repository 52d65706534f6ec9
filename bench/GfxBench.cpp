// Full repaint of a typical 800x600 editor panel: background, rounded control
// frames, dashed outlines, a gradient, labels and a few images, at pixel
// scale 1 and 2.
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Surface.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace corvid;

// Lays the frames out top to bottom in a 48 by 1536 surface, so frame f fills rows 48f to 48f +
// 47. paintPanel cuts its source rectangles by the same arithmetic, so frame size and count must
// change in both places.
std::shared_ptr<const Image> knobStrip()
{
    // 32 frames of 48x48 in one column, each a shaded disc.
    const int size = 48, frames = 32;
    auto surface = Surface::make(size, size * frames);
    Paint p(0xFF707070);
    p.setAntiAlias(true);
    for (int f = 0; f < frames; ++f)
    {
        surface->canvas().drawCircle(24, 24 + f * size, 20, p);
        Paint mark(0xFFFFFFFF);
        mark.setAntiAlias(true);
        mark.setStyle(Paint::Style::Stroke);
        mark.setStrokeWidth(2);
        // The 36-unit box sits 6 units in, which centres the arc on the disc. The sweep grows from
        // 0 degrees in frame 0 to the full 270 in frame 31; multiplying as float keeps the
        // fractions, about 130.6 degrees at frame 15.
        surface->canvas().drawArc(Rect::makeXYWH(6, 6 + float(f * size), 36, 36), 135, float(f) * 270 / 31, false,
                                  mark);
    }
    return surface->makeImageSnapshot();
}

std::shared_ptr<const Image> panelImage()
{
    auto surface = Surface::make(24, 24);
    Paint p(0xFF303030);
    p.setAntiAlias(true);
    surface->canvas().drawRoundRect(Rect{0, 0, 24, 24}, 6, 6, p);
    return surface->makeImageSnapshot();
}

// Without the Roboto file the labels use the default typeface, so text timings compare only
// between machines that resolve to the same font.
std::shared_ptr<const Typeface> uiTypeface()
{
    const char* path = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";
    if (std::filesystem::exists(path))
        return Typeface::makeFromFile(path);
    return Typeface::makeDefault();
}

// The outer save and restore must stay paired: each iteration reuses one canvas, and a scale left
// behind would compound, 2 becoming 4 on the second paint.
void paintPanel(Canvas& canvas, float scale, const Image& knobs, const Image& frame, const Font& font)
{
    canvas.save();
    canvas.clear(0);
    canvas.scale(scale, scale);
    canvas.drawRect({0, 0, 800, 600}, Paint(0xFF454341));

    Paint header;
    header.setGradient(Gradient::makeLinear({0, 0}, {0, 40}, {0xFF5A5856, 0xFF3C3A38}));
    canvas.drawRect({0, 0, 800, 40}, header);

    Paint text(0xFFE0E0E0);
    text.setAntiAlias(true);
    canvas.drawText(U"Corvid Gain \u2014 Preset: Init", 12, 26, font, text);

    Paint controlBg(0xFF2E2D2C);
    controlBg.setAntiAlias(true);
    Paint border(0xFF807E7C);
    border.setAntiAlias(true);
    border.setStyle(Paint::Style::Stroke);
    border.setStrokeWidth(1);
    // Static, so only the first paint builds the dash and later ones just draw with it.
    static const auto dash = DashEffect::make({4, 2}, 4);
    Paint dashed = border;
    dashed.setDash(dash);

    static const std::u32string labels[] = {U"Gain", U"Pan", U"Drive", U"Mix", U"Low", U"Mid", U"High", U"Output"};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 8; ++col)
        {
            // The last cell starts at (692, 400), and its shadow ends at (782, 552), inside the
            // panel and above the strip at 570.
            const float x = 20 + float(col) * 96, y = 60 + float(row) * 170;
            canvas.save();
            canvas.translate(x, y);
            canvas.drawRoundRect(RoundRect::makeRectRadii({2, 2, 90, 152}, {4, 4, 4, 4}), Paint(0x20000000));
            canvas.drawRoundRect(RoundRect::makeRectRadii({0, 0, 88, 150}, {4, 4, 4, 4}), controlBg);
            // The half-unit inset keeps the one-unit stroke within the 88 by 150 body. Cells whose
            // row and column sum to 0 or 5 are dashed, 4 of the 24.
            canvas.drawRoundRect(RoundRect::makeRectRadii({0.5f, 0.5f, 87.5f, 149.5f}, {4, 4, 4, 4}),
                                 (row + col) % 5 == 0 ? dashed : border);
            const int frameIndex = (row * 8 + col) % 32;
            canvas.drawImageRect(knobs, Rect::makeXYWH(0, float(frameIndex * 48), 48, 48), {20, 16, 68, 64},
                                 Sampling::Linear);
            // The 8-unit margins contain the 6-unit corner radius, so stretching leaves the
            // corners undistorted.
            canvas.drawImageNine(frame, {8, 8, 16, 16}, {8, 100, 80, 140}, Sampling::Linear);
            canvas.drawText(labels[col], 14, 84, font, text);
            canvas.drawText(U"-3.5 dB", 18, 126, font, text);
            canvas.restore();
        }

    // A disabled strip drawn through a greying layer.
    ColorMatrix grey{{0.2126f, 0.7152f, 0.0722f, 0, 0.1f, 0.2126f, 0.7152f, 0.0722f, 0, 0.1f, //
                      0.2126f, 0.7152f, 0.0722f, 0, 0.1f, 0, 0, 0, 1, 0}};
    Paint layer;
    layer.setColorFilter(grey);
    layer.setAlpha(144);
    const Rect strip{20, 570, 780, 592};
    // The strip and its text collect in the layer; the next restore applies the grey matrix and
    // the alpha of 144 to them together.
    canvas.saveLayer(&strip, &layer);
    canvas.drawRoundRect(RoundRect::makeRectRadii(strip, {3, 3, 3, 3}), Paint(0xFF3A7BD5));
    canvas.drawText(U"Bypassed", 30, 586, font, text);
    canvas.restore();
    canvas.restore();
}

// Surface, images and font are made before the loop, so only painting is timed. Scale 2 covers
// four times the pixels, and the 48-pixel knob frames are then enlarged to 96.
void BM_PanelPaint(benchmark::State& state)
{
    const float scale = float(state.range(0));
    auto surface = Surface::make(int(800 * scale), int(600 * scale));
    auto knobs = knobStrip();
    auto frame = panelImage();
    Font font(uiTypeface(), 12);
    font.setSubpixel(true);
    for (auto _ : state)
    {
        paintPanel(surface->canvas(), scale, *knobs, *frame, font);
        benchmark::DoNotOptimize(surface->pixels());
    }
    state.SetLabel("800x600 at scale " + std::to_string(int(scale)));
}
BENCHMARK(BM_PanelPaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
