// The flagship's knob: its highlight circle (when, where, in which colour), its drag rules
// (both buttons, right always fine, the value running past the ends), its resets by
// Alt-press and double-click with their one onReset each, no context handling, and the
// Glisk read-outs' number format.
#include "ui/parameters/GestureLog.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/core/Parameter.h"
#include "engine/gfx/Canvas.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Matrix.h"
#include "engine/gfx/Paint.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/ui/parameters/ParameterContextHandler.h"
#include "products/vandrel/ui/CorvidKnob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace corvid::vandrel {
namespace vandrel_knob_test {

constexpr int option = 2;
constexpr uint32_t grey = 0xFF404040u;
constexpr uint32_t white = 0xFFFFFFFFu;

class VandrelKnobTest : public corvid::test::UIFixture<>
{
protected:
    VandrelKnobTest() : corvid::test::UIFixture<>(300, 300)
    {
        KnobSkin skin;
        skin.normalImage = Image::makeFromPixels(100, 100, std::vector<uint32_t>(100 * 100, grey));
        skin.columns = 1;
        skin.rows = 1;
        skin.frameCount = 1;
        knob->setSkin(skin);
        knob->setMarginsLeftTop(50, 50);
        parent->setFixedSize(300, 300);
        parent->addChild(knob);
        parent->mouseEventSlot(MouseEvent::Down, EventPhase::Bubble).connect([this](MouseEvent&) { ++parentPresses; });
        ui->root()->addChild(parent);
        knob->onReset.connect([this](CorvidKnob&) { ++resets; });
        frame();
    }
    void bind(float value)
    {
        parameter->setNormalised(value, ParameterSource::host);
        knob->setParameter(parameter);
        frame();
    }
    void move(float dx, float dy)
    {
        const Point at = ui->mousePosition();
        ui->mouseMove(at.x + dx, at.y + dy, dx, dy);
    }
    // Whether the pixel at (x, y) of the knob (its own units) is the plain strip.
    bool plainAt(float x, float y)
    {
        frame();
        return corvid::test::renderAll(*ui)->pixel(int(50 + x), int(50 + y)) == grey;
    }

    std::shared_ptr<UIComponent> parent = std::make_shared<UIComponent>();
    std::shared_ptr<CorvidKnob> knob = std::make_shared<CorvidKnob>();
    std::shared_ptr<Parameter<float, false>> parameter = corvid::test::makeTestParameter(L"Mid Glisk", 0, 1, 0.5f);
    int resets = 0;
    int parentPresses = 0;
};

TEST_F(VandrelKnobTest, HighlightShowsWhileHoveredOrDraggedInItsOwnColour)
{
    bind(0.5f);
    knob->setHoverHighlightBlendMode(BlendMode::SrcOver);
    knob->setPressedHighlightBlendMode(BlendMode::SrcOver);
    struct Case
    {
        const char* what;
        float radius;
        uint32_t hover, pressed;
        bool litHovered, litDragged;
    };
    const Case cases[] = {
        {"radius 0", 0, white, white, false, false},
        {"both colours", 40, white, white, true, true},
        {"hover colour only", 40, white, 0, true, false},
        {"pressed colour only", 40, 0, white, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        knob->setHighlightRadius(c.radius);
        knob->setHoverHighlightColor(c.hover);
        knob->setPressedHighlightColor(c.pressed);
        ui->mouseMoveTo(250, 250);
        EXPECT_TRUE(plainAt(50, 50)) << "neither hovered nor dragged";
        ui->mouseMoveTo(100, 100);
        EXPECT_EQ(!plainAt(50, 50), c.litHovered) << "hovered";
        ui->mouseDown(0);
        ui->mouseMoveTo(250, 250);
        EXPECT_EQ(!plainAt(50, 50), c.litDragged) << "dragged, the pointer outside";
        ui->mouseUp(0);
        EXPECT_TRUE(plainAt(50, 50));
    }
}

TEST_F(VandrelKnobTest, HighlightCircleSitsAtTheCentrePlusTheOffset)
{
    bind(0.5f);
    knob->setHoverHighlightBlendMode(BlendMode::SrcOver);
    knob->setHoverHighlightColor(white);
    struct Case
    {
        float radius, dx, dy;
    };
    for (const Case& c : {Case{71, 0, 0}, Case{30, 0, 0}, Case{30, 10, -5}}) {
        SCOPED_TRACE(c.radius + c.dx);
        knob->setHighlightRadius(c.radius);
        knob->setHighlightOffset({c.dx, c.dy});
        ui->mouseMoveTo(100, 100);
        const float cx = 50 + c.dx, cy = 50 + c.dy;
        for (float angle = 0; angle < 6.28f; angle += 0.785f) {
            const float ux = std::cos(angle), uy = std::sin(angle);
            const float inX = cx + (c.radius - 2) * ux, inY = cy + (c.radius - 2) * uy;
            const float outX = cx + (c.radius + 2) * ux, outY = cy + (c.radius + 2) * uy;
            if (inX >= 0 && inX < 100 && inY >= 0 && inY < 100)
                EXPECT_FALSE(plainAt(inX, inY)) << angle;
            if (outX >= 0 && outX < 100 && outY >= 0 && outY < 100)
                EXPECT_TRUE(plainAt(outX, outY)) << angle;
        }
    }
}

TEST_F(VandrelKnobTest, DragValueRunsPastTheEndsAndTheRightButtonIsFine)
{
    bind(1.0f);
    ui->mouseMoveTo(100, 100);
    ui->mouseDown(0);
    move(0, -100);
    move(0, 50);
    EXPECT_FLOAT_EQ(parameter->getNormalised(), 1.0f) << "the overshoot is taken back first";
    move(0, 60);
    EXPECT_NEAR(parameter->getNormalised(), 0.975f, 1e-5f);
    ui->mouseUp(0);
    EXPECT_FALSE(ui->isCursorLocked());

    bind(0.5f);
    ui->mouseDown(1);
    EXPECT_TRUE(knob->dragHandler.dragging);
    EXPECT_FALSE(ui->isCursorLocked()) << "the pointer stays visible";
    move(0, -100);
    EXPECT_NEAR(parameter->getNormalised(), 0.55f, 1e-5f) << "0.2 of the normal speed";
    ui->mouseUp(1);
}

TEST_F(VandrelKnobTest, NoContextMenuAndNoAnswerToTheHostsQuery)
{
    bind(0.5f);
    EXPECT_FALSE(knob->contextHandler.component());
    EXPECT_TRUE(queryParametersAt(*ui, 100, 100).empty());
}

TEST_F(VandrelKnobTest, AltPressResetsOnceAndStopsThere)
{
    bind(0.9f);
    corvid::test::GestureLog log;
    log.watch(*parameter);
    ui->mouseMoveTo(100, 100);
    ui->modifierDown(option);
    ui->mouseDown(0);
    ui->mouseUp(0);
    ui->modifierUp(option);
    EXPECT_FLOAT_EQ(parameter->getNormalised(), 0.5f);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(parentPresses, 0);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"begin", "0.500", "end"})) << "inside the drag's gesture";
}

TEST_F(VandrelKnobTest, UnboundAltPressDoesNothing)
{
    ui->mouseMoveTo(100, 100);
    ui->modifierDown(option);
    ui->mouseDown(0);
    ui->mouseUp(0);
    ui->modifierUp(option);
    EXPECT_EQ(resets, 0);
}

TEST_F(VandrelKnobTest, DoubleClickResetsWithOneReset)
{
    bind(0.2f);
    ui->mouseMoveTo(100, 100);
    ui->mouseDown(0);
    ui->mouseUp(0);
    ui->mouseDoubleClick(0);
    ui->mouseUp(0);
    EXPECT_FLOAT_EQ(parameter->getNormalised(), 0.5f);
    EXPECT_EQ(resets, 1);
}

TEST(VandrelKnobFormatter, WholePercentWithoutUnit)
{
    const KnobFormatter f;
    EXPECT_EQ(f.format(0), L"0");
    EXPECT_EQ(f.format(0.25f), L"25");
    EXPECT_EQ(f.format(1), L"100");
    EXPECT_FLOAT_EQ(f.parse(L"75"), 0.75f);
}

// Frames are drawn from copies scaled once to the device pixels: the same picture as the strip
// drawn directly (within one level where the knob's edges fall inside pixels), one copy per
// frame shown, made again when the device scale or the knob's place within a pixel changes.
TEST(VandrelKnobFrames, ScaledCopiesMatchTheStripDrawnDirectly)
{
    // Four 64 px frames of gradients, opaque inside, half transparent in a border.
    constexpr int side = 64;
    std::vector<uint32_t> pixels(size_t(side) * side * 4);
    for (int y = 0; y < side * 4; ++y)
        for (int x = 0; x < side; ++x) {
            const int fy = y % side;
            const bool border = x < 6 || fy < 6 || x >= side - 6 || fy >= side - 6;
            const uint32_t a = border ? 128 : 255;
            const uint32_t r = (uint32_t(x * 4 + y) & 0xFF) * a / 255, g = (uint32_t(y * 3) & 0xFF) * a / 255;
            pixels[size_t(y) * side + size_t(x)] = a << 24 | r << 16 | g << 8 | (a / 2);
        }
    corvid::test::ManualClock clock;
    auto ui = corvid::test::makeUI(clock, 200, 200);
    auto knob = std::make_shared<CorvidKnob>();
    KnobSkin skin;
    skin.normalImage = Image::makeFromPixels(side, side * 4, pixels);
    skin.columns = 1;
    skin.rows = 4;
    skin.columnMajor = true;
    skin.frameCount = 4;
    knob->setSkin(skin);
    knob->setScale(0.78125f); // 50 units, as a Glisk strip's 256 px make 200
    auto parameter = corvid::test::makeTestParameter(L"Mid Glisk", 0, 1, 0.1f);
    knob->setParameter(parameter);
    ui->root()->addChild(knob);

    const struct
    {
        float scale, x, y;
    } cases[] = {{1, 10, 20}, {2, 10, 20}, {1, 10.5f, 20.25f}, {1.5f, 7.3f, 3.6f}, {2, 0.25f, 0.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " at " << c.x << ", " << c.y);
        ui->setBackingScale(c.scale);
        clock.now += 20;
        ui->validate();
        auto paint = [&](bool direct) {
            auto surface = Surface::make(int(110 * c.scale), int(110 * c.scale));
            surface->canvas().clear(0xFF303840u);
            surface->canvas().setMatrix(Matrix{c.scale, 0, c.scale * c.x, 0, c.scale, c.scale * c.y});
            if (direct)
                knob->Knob::paint(surface->canvas());
            else
                knob->paint(surface->canvas());
            return surface;
        };
        const auto direct = paint(true);
        const auto scaled = paint(false);
        EXPECT_EQ(knob->scaledFrameCount(), 1u);
        int worst = 0;
        for (int y = 0; y < direct->height(); ++y)
            for (int x = 0; x < direct->width(); ++x)
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(int((direct->pixel(x, y) >> shift) & 0xFF) -
                                                     int((scaled->pixel(x, y) >> shift) & 0xFF)));
        EXPECT_LE(worst, 1);
        // The same frame again comes from its copy; another frame adds one.
        paint(false);
        EXPECT_EQ(knob->scaledFrameCount(), 1u);
        parameter->setNormalised(0.9f, ParameterSource::host);
        paint(false);
        EXPECT_EQ(knob->scaledFrameCount(), 2u);
        parameter->setNormalised(0.1f, ParameterSource::host);
    }
}

// A strip of `count` frames of `side` pixels: a disc with a smoothed notch at the frame's
// angle over a transparent corner, in the body colour given.
std::shared_ptr<const Image> notchStrip(int side, int count, uint32_t body)
{
    std::vector<uint32_t> pixels;
    for (int i = 0; i < count; ++i) {
        auto surface = Surface::make(side, side);
        Canvas& canvas = surface->canvas();
        const float c = float(side) / 2;
        Paint disc(body);
        disc.setAntiAlias(true);
        canvas.drawCircle(c, c, c * 0.8f, disc);
        Paint notch(white);
        notch.setAntiAlias(true);
        notch.setStyle(Paint::Style::Stroke);
        notch.setStrokeWidth(float(side) * 0.05f);
        const float a = (135 + 270 * float(i) / float(count - 1)) * 3.14159265f / 180;
        canvas.drawLine(c + std::cos(a) * c * 0.3f, c + std::sin(a) * c * 0.3f, c + std::cos(a) * c * 0.75f,
                        c + std::sin(a) * c * 0.75f, notch);
        auto frame = surface->makeImageSnapshot();
        pixels.insert(pixels.end(), frame->pixels(), frame->pixels() + size_t(side) * size_t(side));
    }
    return Image::makeFromPixels(side, side * count, std::move(pixels));
}

// A knob on 32 notched 64-pixel frames, one column of them, plain and hovered.
std::shared_ptr<CorvidKnob> notchKnob()
{
    auto knob = std::make_shared<CorvidKnob>();
    KnobSkin skin;
    skin.normalImage = notchStrip(64, 32, 0xFF30343Cu);
    skin.hoverImage = notchStrip(64, 32, 0xFF50545Cu);
    skin.columns = 1;
    skin.rows = 32;
    skin.columnMajor = true;
    skin.frameCount = 32;
    knob->setSkin(skin);
    return knob;
}

// A new value repaints only the pixels in which its frame differs from the one painted: the
// repainted region laid on the window as it was gives a full render's pixels, plain, hovered
// (another strip) and dragged, with the highlight blended over the frame, for steps within a
// frame, of one frame and across the travel, two values between renders, at whole and
// fractional scales and places; and a step of one frame repaints under half of the knob.
TEST(VandrelKnobFrames, ANewValueRepaintsOnlyWhatItsFrameChanges)
{
    corvid::test::ManualClock clock;
    auto ui = corvid::test::makeUI(clock, 120, 120);
    // A backdrop of changing colours for the blend modes to work on.
    auto backdrop = std::make_shared<UIComponent>();
    backdrop->setMargins(0);
    backdrop->onPaint().connect([](UIComponent&, Canvas& canvas) {
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                canvas.drawRect(Rect::makeXYWH(float(x) * 10, float(y) * 10, 10, 10),
                                Paint(0xFF000000u | uint32_t(x * 20) << 16 | uint32_t(y * 20) << 8 | 0x60u));
    });
    ui->root()->addChild(backdrop);
    auto knob = notchKnob();
    knob->setScale(0.78125f);
    knob->setHighlightRadius(22);
    knob->setHoverHighlightColor(0x60FFFFFFu);
    knob->setPressedHighlightColor(0x90E29ABAu);
    auto parameter = corvid::test::makeTestParameter(L"Mid Glisk", 0, 1, 0.5f);
    knob->setParameter(parameter);
    ui->root()->addChild(knob);
    Region dirty;
    auto token = std::make_shared<int>(0);
    ui->onDirtyRegion.connect(token, [&](const Region& r) { dirty.op(r, Region::Op::Union); });

    enum Look { plain, hovered, dragged };
    struct Move
    {
        std::vector<float> values;
        Look look;
    };
    const Move moves[] = {{{0.51f}, plain},         {{0.5f + 1.0f / 32}, plain}, {{0.0f}, plain},
                          {{1.0f}, plain},          {{0.3f, 0.7f}, plain},       {{0.7f + 1.0f / 32}, hovered},
                          {{0.2f}, hovered},        {{0.2f, 0.25f}, dragged},    {{0.25f + 1.0f / 32}, dragged},
                          {{0.9f}, dragged},        {{0.9f}, plain},             {{0.1f, 0.9f + 1.0f / 32}, plain}};
    const struct
    {
        float scale, x, y;
    } cases[] = {{1, 30, 40}, {2, 30, 40}, {1, 30.5f, 40.25f}, {1.5f, 27.3f, 33.6f}, {2, 30.25f, 40.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " at " << c.x << ", " << c.y);
        ui->setBackingScale(c.scale);
        knob->setMarginsLeftTop(c.x, c.y);
        parameter->setNormalised(0.5f, ParameterSource::host);
        clock.now += 20;
        ui->validate();
        auto screen = corvid::test::renderAll(*ui);
        const Rect units = knob->boundsInWindow();
        const IRect knobPixels = Rect{units.left * c.scale, units.top * c.scale, units.right * c.scale,
                                      units.bottom * c.scale}.roundOut();
        for (size_t i = 0; i < std::size(moves); ++i) {
            SCOPED_TRACE(i);
            const bool hover = moves[i].look != plain, drag = moves[i].look == dragged;
            if (knob->hoverHandler.hovered != hover || knob->dragHandler.hovered != hover ||
                knob->dragHandler.dragging != drag) {
                knob->hoverHandler.hovered = knob->dragHandler.hovered = hover;
                knob->dragHandler.dragging = drag;
                knob->redraw();
                knob->highlightLayer()->redraw();
            }
            ui->validate();
            ui->render(screen->canvas(), dirty);
            dirty.setEmpty();
            for (const float value : moves[i].values)
                parameter->setNormalised(value, ParameterSource::host);
            ui->validate();
            ui->render(screen->canvas(), dirty);
            EXPECT_EQ(corvid::test::differingPixels(*screen, *corvid::test::renderAll(*ui)), 0);
            // Repainting the whole knob would pass the check above.
            if (i == 1) {
                const int32_t repainted = corvid::test::pixelsCovered(dirty, knobPixels);
                EXPECT_GT(repainted, 0);
                EXPECT_LT(repainted, knobPixels.width() * knobPixels.height() / 2);
            }
        }
        knob->hoverHandler.hovered = knob->dragHandler.hovered = knob->dragHandler.dragging = false;
        knob->redraw();
    }
}

// The pixels a knob reports as covered by its next paint are those through which nothing below
// shows: rendered over two backdrops they are the same, and they hold the body's middle;
// plain and hovered strips, whole and fractional scales and places. It reports none before its
// first paint, after a move not yet painted, and under a layer that fades it.
TEST(VandrelKnobFrames, OpaquePixelsShowNothingOfWhatLiesBelow)
{
    corvid::test::ManualClock clock;
    auto ui = corvid::test::makeUI(clock, 120, 120);
    uint32_t backdropColour = 0xFF000000u;
    auto backdrop = std::make_shared<UIComponent>();
    backdrop->setMargins(0);
    backdrop->onPaint().connect([&backdropColour](UIComponent& c, Canvas& canvas) {
        canvas.drawRect(Rect::makeWH(c.size().width, c.size().height), Paint(backdropColour));
    });
    ui->root()->addChild(backdrop);
    auto holder = std::make_shared<UIComponent>();
    holder->setMargins(0);
    ui->root()->addChild(holder);
    auto knob = notchKnob();
    knob->setScale(0.78125f);
    auto parameter = corvid::test::makeTestParameter(L"Mid Glisk", 0, 1, 0.5f);
    knob->setParameter(parameter);
    holder->addChild(knob);
    const auto render = [&](uint32_t colour) {
        backdropColour = colour;
        backdrop->redraw();
        clock.now += 20;
        ui->validate();
        return corvid::test::renderAll(*ui);
    };
    EXPECT_TRUE(knob->opaquePixels().isEmpty()) << "before its first paint";

    const struct
    {
        float scale, x, y;
        bool hovered;
    } cases[] = {{1, 30, 40, false}, {2, 30, 40, false}, {1, 30.5f, 40.25f, true}, {1.5f, 27.3f, 33.6f, false},
                 {2, 30.25f, 40.75f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " at " << c.x << ", " << c.y);
        ui->setBackingScale(c.scale);
        knob->setMarginsLeftTop(c.x, c.y);
        knob->hoverHandler.hovered = c.hovered;
        knob->redraw();
        render(0xFF808080u);
        // The value for the next paint: its frame's pixels count, not the painted one's.
        parameter->setNormalised(0.8f, ParameterSource::host);
        const Region covered = knob->opaquePixels();
        ASSERT_FALSE(covered.isEmpty());
        const Rect units = knob->boundsInWindow();
        EXPECT_TRUE(covered.contains(int32_t((units.left + units.right) / 2 * c.scale),
                                     int32_t((units.top + units.bottom) / 2 * c.scale)))
            << "the body's middle";
        const auto light = render(0xFFFFFFFFu);
        const auto dark = render(0xFF000000u);
        ASSERT_NE(light->pixel(0, 0), dark->pixel(0, 0)) << "the backdrop shows beside the knob";
        for (const IRect& r : covered.rects())
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x)
                    ASSERT_EQ(light->pixel(x, y), dark->pixel(x, y)) << x << ", " << y;
        parameter->setNormalised(0.5f, ParameterSource::host);
    }

    // Moved and not painted since: the old place tells nothing.
    knob->setMarginsLeftTop(10, 10);
    ui->validate();
    EXPECT_TRUE(knob->opaquePixels().isEmpty()) << "moved";
    render(0xFF000000u);
    EXPECT_FALSE(knob->opaquePixels().isEmpty());
    // Under a layer at half opacity its opaque pixels let the backdrop through.
    Paint half;
    half.setAlphaf(0.5f);
    holder->setLayerPaint(half);
    render(0xFF000000u);
    EXPECT_TRUE(knob->opaquePixels().isEmpty()) << "under a fading layer";
}

} // namespace vandrel_knob_test
} // namespace corvid::vandrel
