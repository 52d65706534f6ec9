// The saturator's editor: its bar meters and bitmap sliders on their own, the skinned window
// it builds for the plug-in formats, the module panel it shows inside the modular hosts, the
// window's scale-only resizing, what a repaint costs, and the window with pictures missing.
#include "ui/editor/EditorTestSupport.h"
#include "ui/toolkit/ToolkitTestSupport.h"

#include "engine/control/Controller.h"
#include "engine/core/Library.h"
#include "engine/core/ParameterFormatter.h"
#include "engine/core/ParameterMapper.h"
#include "engine/core/model/DefaultsEditorModel.h"
#include "engine/core/model/TransformingParameter.h"
#include "engine/gfx/Image.h"
#include "engine/gfx/Region.h"
#include "engine/gfx/Surface.h"
#include "engine/platform/SettingsFile.h"
#include "engine/registry/ModuleRegistry.h"
#include "engine/ui/modules/TipletKnob.h"
#include "engine/ui/modules/TipletLevelMeter.h"
#include "engine/ui/modules/UITiplet.h"
#include "engine/ui/modulation/ParameterContextPopup.h"
#include "engine/ui/toolkit/ListContainer.h"
#include "engine/ui/toolkit/PopupHost.h"
#include "engine/ui/toolkit/Styles.h"
#include "engine/ui/toolkit/ThemePalette.h"
#include "engine/ui/toolkit/UI.h"
#include "engine/ui/toolkit/VectorDrawing.h"
#include "engine/ui/widgets/Knob.h"
#include "engine/ui/widgets/LogicHackWarning.h"
#include "engine/ui/widgets/ScaleControls.h"
#include "engine/ui/widgets/StaticBitmap.h"
#include "engine/ui/widgets/WindowSizeHandler.h"
#include "products/torvax/TorvaxEditor.h"
#include "products/torvax/TorvaxModels.h"
#include "products/torvax/TorvaxPanel.h"
#include "products/torvax/TorvaxProduct.h"
#include "products/torvax/TorvaxWidgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvid::torvax {
namespace {

using Source = std::shared_ptr<Parameter<float, false>>;

// Builds a free-standing parameter with no model behind it. The value given is raw, not
// normalised: makeSource(-1, 1, 0.5f) holds 0.5, which lies three quarters of the way along its
// range. The setup call comes first because it supplies the mapper and formatter for the range.
Source makeSource(float min, float max, float raw)
{
    auto p = std::make_shared<Parameter<float, false>>();
    p->setup(L"source", 0.0f, std::make_shared<LinearMapper<float>>(min, max),
             std::make_shared<RawFormatter<float>>(false, 3, L""), false, L"", false, 0, 2, true);
    p->setRawValue(raw, ParameterSource::host);
    return p;
}

// A plain bar picture: every pixel opaque green.
std::shared_ptr<const Image> barPicture(int32_t w, int32_t h)
{
    // The full alpha in the top byte matters to the overlay cases: they read a painted pixel's
    // alpha and expect exactly the overlay's opacity, which a translucent bar would scale down
    // further.
    return Image::makeFromPixels(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), 0xff00ff00u));
}

// Holds the engine's globals for as long as the object lives, so a test that returns early on a
// failed ASSERT still releases them. It can't be copied, because each copy would release once more
// than was acquired.
struct TorvaxServices
{
    TorvaxServices() { acquireGlobals(); }
    ~TorvaxServices() { releaseGlobals(); }
    TorvaxServices(const TorvaxServices&) = delete;
    TorvaxServices& operator=(const TorvaxServices&) = delete;
};

// ---- VU ----

struct VuCase
{
    const char* name;
    float level;
    // A negative number can stand for "no source" here and for the noise because their real range
    // is 0..1. A missing source and a source at 0 are separate cases and both are in the table.
    float brightness; // < 0: no source
    float noise;      // < 0: no source
    // Every value from -1 to 1 is a real spread, so NaN marks the missing source instead of a
    // negative number.
    float spread;     // NaN: no source; raw −1..1
    int32_t direction;
    bool overlay;
    // Expected: whether anything shows, the bar's left edge, the lit rows, the overlay's opacity.
    bool draws;
    // The bar rests 10 pixels in and moves by up to 10 more, by the spread's magnitude in the
    // given direction: half spread with direction -1 gives 10 - 5 = 5, and a raw spread of -1 with
    // direction 1 gives 10 + 10 = 20.
    int32_t x0;
    // The lit rows run from top up to but not including bottom. When nothing is lit both hold the
    // bottom margin's row, barH - 5, so the strip is empty.
    int32_t top;
    int32_t bottom;
    // Stays 0 for a layer that is not an overlay, even though its bar shows, so 0 alone does not
    // mean that nothing is drawn.
    int32_t alpha;
};

// A height of 150 leaves 140 rows between the two 5-row margins, enough for 14 segments of 10
// rows. Changing it would shift the row numbers expected in the table below.
constexpr int32_t barW = 30, barH = 150;
constexpr float none = -1.0f;
// Must be tested with std::isnan, since NaN compares unequal even to itself.
const float noSpread = std::nanf("");

// The levels sit just beside the steps of one fifteenth: a hair under 1/15 lights nothing, a hair
// over 14/15 lights all 14 segments, and 0.5 lights seven, so 70 rows. The overlay's opacity is
// not plain level times brightness times 255: 0.5 times 0.5 gives 96, not 64, and full level with
// full brightness stops at 255.
const VuCase vuCases[] = {
    {"below one segment, noise included", 1.0f / 15 - 0.001f, none, 1, noSpread, -1, false, false, 10, barH - 5,
     barH - 5, 0},
    {"fourteen fifteenths light all", 14.0f / 15 + 0.001f, none, none, noSpread, -1, false, true, 10, 5, barH - 5, 0},
    {"half lights seven", 0.5f, none, none, noSpread, 1, false, true, 10, barH - 5 - 70, barH - 5, 0},
    {"no spread source", 1, none, none, noSpread, 1, false, true, 10, 5, barH - 5, 0},
    {"full spread to the left", 1, none, none, 1, -1, false, true, 0, 5, barH - 5, 0},
    {"full spread to the right, magnitude of a negative width", 1, none, none, -1, 1, false, true, 20, 5, barH - 5,
     0},
    {"half spread", 1, none, none, 0.5f, -1, false, true, 5, 5, barH - 5, 0},
    {"overlay without brightness", 1, none, none, noSpread, 1, true, false, 10, 5, barH - 5, 0},
    {"overlay at brightness 0", 1, 0, none, noSpread, 1, true, false, 10, 5, barH - 5, 0},
    {"overlay capped at 255", 1, 1, none, noSpread, 1, true, true, 10, 5, barH - 5, 255},
    {"overlay at a quarter", 0.5f, 0.5f, none, noSpread, 1, true, true, 10, barH - 5 - 70, barH - 5, 96},
    {"plain with noise 0", 1, none, 0, noSpread, 1, false, true, 10, 5, barH - 5, 0},
};

TEST(TorvaxVu, LitStripOffsetOpacityAndNoiseFollowTheirSources)
{
    // Builds a fresh meter for each row and leaves out the sources the row marks as missing, so
    // the null handling is tested by the same checks as the values.
    for (const VuCase& c : vuCases) {
        SCOPED_TRACE(c.name);
        const Source level = makeSource(0, 1, c.level);
        const Source brightness = c.brightness < 0 ? nullptr : makeSource(0, 1, c.brightness);
        const Source noise = c.noise < 0 ? nullptr : makeSource(0, 1, c.noise);
        const Source spread = std::isnan(c.spread) ? nullptr : makeSource(-1, 1, c.spread);
        auto vu = std::make_shared<VU>(barPicture(barW, barH), level, brightness, noise, spread, c.direction,
                                       c.overlay);
        // The extra 20 pixels are the 10 on either side that the bar needs to move with the spread
        // without being clipped.
        EXPECT_EQ(vu->fixedSize().width, barW + 20);
        EXPECT_EQ(vu->fixedSize().height, barH);
        EXPECT_FALSE(vu->isMouseEnabled());
        auto target = Surface::make(barW + 20, barH);
        // Repeated paints of one meter must give the same picture. If a paint drew over the
        // previous one, a translucent overlay would grow denser each time and the alpha check
        // would fail from the second round.
        for (int paint = 0; paint < 5; ++paint) {
            vu->paint(target->canvas());
            EXPECT_EQ(vu->barLeft(), c.x0);
            EXPECT_EQ(vu->litTop(), c.top);
            EXPECT_EQ(vu->litBottom(), c.bottom);
            EXPECT_EQ(vu->overlayAlpha(), c.alpha);
            EXPECT_EQ(vu->noiseLineCount(), 0) << "no noise source, noise 0 or nothing lit";
            const IRect ink = test::inkBounds(*vu->surface(), IRect::makeWH(barW + 20, barH));
            if (!c.draws) {
                EXPECT_TRUE(ink.isEmpty());
                continue;
            }
            // Comparing the exact ink rectangle catches both ink outside the lit strip and a strip
            // that stops short of its edges.
            EXPECT_EQ(ink, (IRect{c.x0, c.top, c.x0 + barW, c.bottom}));
            if (c.alpha > 0)
                EXPECT_EQ(vu->surface()->pixel(c.x0 + 1, c.bottom - 1) >> 24, uint32_t(c.alpha));
        }
    }
}

TEST(TorvaxVu, NoiseLinesStayWithinTheirRangeAndTheLitStrip)
{
    // Covers all 18 combinations of level, noise amount and spread, because the line count depends
    // on the first two and the allowed columns move with the third.
    for (const float v : {0.3f, 0.7f, 1.0f}) {
        for (const float amount : {0.25f, 1.0f}) {
            for (const float spread : {-1.0f, 0.0f, 0.6f}) {
                auto vu = std::make_shared<VU>(barPicture(barW, barH), makeSource(0, 1, v), makeSource(0, 1, 1),
                                               makeSource(0, 1, amount), makeSource(-1, 1, spread), 1, false);
                auto target = Surface::make(barW + 20, barH);
                // Keeps the highest count of the 60 paints. A single paint may draw no line at
                // all, so only this maximum has to be above zero.
                int32_t most = 0;
                for (int paint = 0; paint < 60; ++paint) {
                    vu->paint(target->canvas());
                    const int32_t count = vu->noiseLineCount();
                    most = std::max(most, count);
                    // The limit grows with level and amount: level 0.3 with amount 0.25 allows at
                    // most 3 lines, full level with full amount 40. The small margin absorbs float
                    // rounding in the product.
                    EXPECT_LE(float(count), 40 * v * amount + 1e-3f);
                    const int32_t x0 = vu->barLeft();
                    for (int32_t i = 0; i < count; ++i) {
                        const auto& line = vu->noiseLine(i);
                        // Together with the next check this keeps a line's shift between 7 pixels
                        // left and 8 pixels right of the bar. The range is measured from the bar's
                        // current left edge, so it moves along with the spread.
                        EXPECT_GE(line.x, x0 - 7);
                        EXPECT_LE(line.x + barW, x0 + 8 + barW);
                        EXPECT_GE(line.y, vu->litTop());
                        EXPECT_LT(line.y, vu->litBottom());
                    }
                }
                EXPECT_GT(most, 0) << "noise shows at level " << v << " and amount " << amount;
            }
        }
    }
}

TEST(TorvaxVu, PicturesTooSmallOrMissingDrawNothing)
{
    // Shorter than the two 5-row margins: an empty strip, never an inverted one.
    auto shortBar = std::make_shared<VU>(barPicture(barW, 8), makeSource(0, 1, 1), nullptr, makeSource(0, 1, 1),
                                         nullptr, 1, false);
    // With 8 rows the margins cross: the top one ends at row 5 while the bottom one starts at row
    // 3. The strip has to collapse to empty there, and noise at full amount must not find rows to
    // draw in.
    auto target = Surface::make(barW + 20, 8);
    for (int paint = 0; paint < 20; ++paint) {
        shortBar->paint(target->canvas());
        EXPECT_GE(shortBar->litBottom(), shortBar->litTop());
        EXPECT_TRUE(test::inkBounds(*shortBar->surface(), IRect::makeWH(barW + 20, 8)).isEmpty());
    }
    // A null picture gives a meter of size zero. Painting it returns without ever making a
    // surface, so callers may paint it but must expect surface() to be null.
    auto missing = std::make_shared<VU>(nullptr, makeSource(0, 1, 1), nullptr, nullptr, nullptr, 1, false);
    EXPECT_EQ(missing->fixedSize().width, 0);
    EXPECT_EQ(missing->fixedSize().height, 0);
    missing->paint(target->canvas());
    EXPECT_EQ(missing->surface(), nullptr);
}

// ---- the window ----

// An instance as a host makes it, with its editor's window parts made as a first show does.
struct ShownTorvax
{
    // Makes the instance and builds the editor's parts at once, where a real view would leave that
    // to its first validation. If the product yields another kind of editor, the constructor
    // leaves editor null and stops, so each test asserts on editor before it uses any helper.
    explicit ShownTorvax(int32_t hostKind = 1)
        : instance(ModuleRegistry::create(kProductId, HostContext{hostKind, 1, nullptr}))
    {
        editor = std::dynamic_pointer_cast<TorvaxEditor>(instance.editor);
        model = std::dynamic_pointer_cast<TorvaxEditorModel>(instance.editorModel);
        if (!editor)
            return;
        editor->populate();
        settle();
    }

    // Validates three times, so that work one pass leaves for the next is finished before a test
    // reads bounds, visibility or paint counts. Any change made directly to a parameter or the
    // scale needs this call before such a check.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            editor->ui->validate();
    }
    UI& ui() const { return *editor->ui; }
    const std::shared_ptr<UIRoot>& root() const { return editor->ui->root(); }

    // Looks at the root's direct children only and keeps their order, which the repaint test
    // relies on when it refers to meters by index.
    template <typename T>
    std::vector<std::shared_ptr<T>> rootChildren() const
    {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& child : root()->children())
            if (auto t = std::dynamic_pointer_cast<T>(child))
                found.push_back(t);
        return found;
    }
    // The sliders are not children of the root but sit in its first vertical list. A child of
    // another type is kept as a null entry instead of being dropped, so the indices still match
    // the positions in the column. Without a list the result is empty.
    std::vector<std::shared_ptr<TorvaxSlider>> sliders() const
    {
        std::vector<std::shared_ptr<TorvaxSlider>> found;
        if (auto column = rootChildren<VListContainer>(); !column.empty())
            for (const auto& child : column.front()->children())
                found.push_back(std::dynamic_pointer_cast<TorvaxSlider>(child));
        return found;
    }

    // Pointer input in UI units, at the current scale.
    void moveTo(float x, float y)
    {
        // Component bounds are in UI units while the UI takes pointer positions in pixels. At
        // scale 2 a point at 100 units has to be sent as 200.
        const float s = ui().pixelScale();
        ui().mouseMoveTo(x * s, y * s);
        settle();
    }
    void dragBy(float dx, float dy)
    {
        const float s = ui().pixelScale();
        // The current position is already in pixels, so only the distance is scaled before the two
        // are added. The move is also passed on its own as the last two arguments.
        const Point at = ui().mousePosition();
        ui().mouseMove(at.x + dx * s, at.y + dy * s, dx * s, dy * s);
        settle();
    }

    // The order of these members matters. They are built from top to bottom, so the pictures and
    // globals are in place before the instance is created, and destroyed from bottom to top, so
    // the editor and instance are gone before the globals are released.
    test::BundleResources resources;
    TorvaxServices services;
    PluginInstance instance;
    std::shared_ptr<TorvaxEditor> editor;
    std::shared_ptr<TorvaxEditorModel> model;
};

// The parameter is the host kind. Each of these tests runs for both kinds listed below, which have
// to give the same window.
class TorvaxWindow : public ::testing::TestWithParam<int32_t>
{
};

TEST_P(TorvaxWindow, PartsSitWhereTheyBelongInTheirOrder)
{
    ShownTorvax t(GetParam());
    ASSERT_NE(t.editor, nullptr);
    EXPECT_EQ(t.editor->panel(), nullptr);
    EXPECT_EQ(test::findComponent<UITiplet>(t.root(), [](UITiplet&) { return true; }), nullptr);
    const auto background = imageFromResource(L"wtvx/background.png");
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(t.root()->size().width, float(background->width()));
    EXPECT_EQ(t.root()->size().height, float(background->height()));
    EXPECT_EQ(t.root()->getStyle<styles::TextColor>(), 0xff88de87u);
    EXPECT_EQ(t.root()->getStyle<styles::TextWeight>(), 2);

    // Kind and placement, child by child.
    const auto& children = t.root()->children();
    // The order is checked as strictly as the kinds, because later children lie over earlier ones:
    // the frame covers the four base meters, the two overlay meters lie over the frame, and the
    // popup layer is above all of these.
    ASSERT_EQ(children.size(), 14u);
    const auto at = [&](size_t i) { return children[i]->boundsInWindow(); };
    EXPECT_NE(std::dynamic_pointer_cast<StaticBitmap>(children[0]), nullptr);
    EXPECT_EQ(at(0).left, 0);
    EXPECT_NE(std::dynamic_pointer_cast<VListContainer>(children[1]), nullptr);
    EXPECT_EQ(at(1).left, 224);
    EXPECT_EQ(at(1).top, 86);
    EXPECT_NE(std::dynamic_pointer_cast<Knob>(children[2]), nullptr);
    EXPECT_EQ(at(2).left, 241);
    EXPECT_EQ(at(2).top, 228);
    const float vuLefts[] = {80, 130, 375, 428};
    for (size_t i = 0; i < 4; ++i) {
        auto vu = std::dynamic_pointer_cast<VU>(children[3 + i]);
        ASSERT_NE(vu, nullptr) << i;
        EXPECT_EQ(at(3 + i).left, vuLefts[i]);
        EXPECT_EQ(at(3 + i).top, 88);
    }
    EXPECT_NE(std::dynamic_pointer_cast<StaticBitmap>(children[7]), nullptr) << "the frame overlay";
    EXPECT_FALSE(children[7]->isMouseEnabled());
    for (size_t i = 8; i < 10; ++i) {
        ASSERT_NE(std::dynamic_pointer_cast<VU>(children[i]), nullptr);
        // Children 8 and 9 are compared with 5 and 6, the two output meters. The input meters at 3
        // and 4 have no overlay.
        EXPECT_EQ(at(i), at(i - 3)) << "each overlay layer lies exactly over its base layer";
    }
    EXPECT_NE(std::dynamic_pointer_cast<LogicHackWarning>(children[10]), nullptr);
    // The strip is still hidden at this point, so its margins are checked here. Its actual bounds
    // are checked in the warning test, once it is visible.
    EXPECT_EQ(children[10]->margins().left, 145);
    EXPECT_EQ(children[10]->margins().bottom, 0);
    auto glow = std::dynamic_pointer_cast<Glow>(children[11]);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(at(11).right, t.root()->size().width);
    EXPECT_EQ(at(11).top, 0);
    EXPECT_FALSE(glow->isMouseEnabled());
    EXPECT_EQ(at(12), (Rect{0, 0, t.root()->size().width, t.root()->size().height})) << "the popup layer";
    // The style holds the layer weakly, so it has to be locked before it can be compared. Menus
    // find the place they open in through this style.
    EXPECT_EQ(t.root()->getStyle<styles::PopupRoot>().lock(), children[12]);
    auto corner = std::dynamic_pointer_cast<ResizeHandle>(children[13]);
    ASSERT_NE(corner, nullptr);
    // The handle hangs 4 units over the right and bottom edges of the content.
    EXPECT_EQ(at(13).right, t.root()->size().width + 4);
    EXPECT_EQ(at(13).bottom, t.root()->size().height + 4);
    EXPECT_EQ(corner->getStyle<styles::TextColor>(), 0xaa684e38u);
    EXPECT_EQ(corner->windowSizeHandler(), t.editor->getWindowSizeHandler());
}

TEST_P(TorvaxWindow, SlidersAndKnobAreBoundAndTheKnobShowsItsFrame)
{
    ShownTorvax t(GetParam());
    ASSERT_NE(t.editor, nullptr);
    TorvaxEditorModel& m = *t.model;
    const auto sliders = t.sliders();
    ASSERT_EQ(sliders.size(), 4u);
    // Lists the parameters from the top slider to the bottom one. Comparing addresses shows that a
    // slider is bound to the model's own parameter and not to another with equal values.
    const ParameterBase* bound[] = {&m.drive, &m.fuzz, &m.color, &m.mix};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NE(sliders[i], nullptr);
        EXPECT_EQ(sliders[i]->dragHandler.getParameter().get(), bound[i]);
        EXPECT_TRUE(sliders[i]->dragHandler.lockCursor);
    }
    // Stacked 19 units into each other, the hit rectangles still do not overlap.
    for (size_t i = 0; i + 1 < 4; ++i) {
        const Rect upper = sliders[i]->hitRect().offset(sliders[i]->boundsInWindow().left,
                                                         sliders[i]->boundsInWindow().top);
        const Rect lower = sliders[i + 1]->hitRect().offset(sliders[i + 1]->boundsInWindow().left,
                                                             sliders[i + 1]->boundsInWindow().top);
        EXPECT_EQ(sliders[i + 1]->boundsInWindow().top - sliders[i]->boundsInWindow().top,
                  sliders[i]->size().height - 19);
        // Each slider ignores 10 units at its top and bottom, 20 between two neighbours, against
        // an overlap of 19. With height h the upper hit area ends at h - 10 and the lower one
        // starts at h - 19 + 10 = h - 9, which leaves one unit free. A larger overlap would need
        // larger spare rows.
        EXPECT_LE(upper.bottom, lower.top);
    }
    auto knob = t.rootChildren<Knob>().front();
    EXPECT_EQ(knob->dragHandler.getParameter().get(), &m.width);
    // The knob has 128 frames, 0 to 127. Width 0 is halfway, between frames 63 and 64, and must
    // show 64; width 1 must stop at 127 instead of running past the last frame.
    const std::pair<float, int32_t> frames[] = {{-1.0f, 0}, {0.0f, 64}, {1.0f, 127}};
    for (auto [width, frame] : frames) {
        m.width.setRawValue(width, ParameterSource::host);
        EXPECT_EQ(knob->currentCell(), frame) << width;
    }
}

TEST_P(TorvaxWindow, WarningStripIsWhiteOnTheAlertColourAndShowsOnlyWithTheWorkaround)
{
    ShownTorvax t(GetParam());
    ASSERT_NE(t.editor, nullptr);
    auto warning = t.rootChildren<LogicHackWarning>().front();
    // The strip sets its own text colour; without that it would take over the green of the root.
    EXPECT_EQ(warning->getStyle<styles::TextColor>(), 0xffffffffu);
    EXPECT_EQ(t.root()->getStyle<styles::TextColorHover>(), 0xffb0ffb1u);
    EXPECT_EQ(warning->backgroundColor(), themePalette().alert);
    EXPECT_FALSE(warning->isVisible());
    // The switch is part of the shared defaults model and not of the product's own parameters. The
    // strip follows it on the next validation, hence the settle below.
    t.model->getDefaults()->lowPrecisionWorkaround.setRawValue(true, ParameterSource::host);
    t.settle();
    EXPECT_TRUE(warning->isVisible());
    EXPECT_EQ(warning->boundsInWindow().left, 145);
    EXPECT_EQ(warning->boundsInWindow().bottom, t.root()->size().height);
}

INSTANTIATE_TEST_SUITE_P(HostKinds, TorvaxWindow, ::testing::Values(0, 1));

TEST(TorvaxWindow, EveryHostButTheModularOneGetsTheWindow)
{
    // These are the kinds that must get the full window. The kind that gets the panel is
    // UITiplet::hostedKind, which the panel tests use.
    for (const int32_t kind : {0, 1, 2, 5}) {
        test::BundleResources resources;
        PluginInstance instance = ModuleRegistry::create(kProductId, HostContext{kind, 1, nullptr});
        auto editor = std::dynamic_pointer_cast<TorvaxEditor>(instance.editor);
        ASSERT_NE(editor, nullptr) << kind;
        EXPECT_FALSE(editor->populated()) << "nothing made before a view validates it";
        // The tests built on ShownTorvax call populate themselves. This one leaves it out, so it
        // also proves that validation alone builds the window.
        editor->ui->validate();
        EXPECT_TRUE(editor->populated()) << "a view's first validation builds it";
        EXPECT_EQ(editor->panel(), nullptr) << kind;
        EXPECT_EQ(test::findComponent<TorvaxPanel>(editor->ui->root(), [](TorvaxPanel&) { return true; }), nullptr);
        EXPECT_NE(test::findComponent<VU>(editor->ui->root(), [](VU&) { return true; }), nullptr) << kind;
    }
}

// ---- sliders ----

TEST(TorvaxSlider, SplitsItsPicturesAtTheValueAndHighlightsWithASecondPass)
{
    test::BundleResources resources;
    const auto empty = imageFromResource(L"wtvx/sliders/drive.png");
    const auto full = imageFromResource(L"wtvx/sliders/drive_full.png");
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(full, nullptr);
    const int32_t w = empty->width(), h = empty->height();
    // The middle row is well clear of the 10 spare rows at the top and bottom.
    const int32_t row = h / 2;
    auto slider = std::make_shared<TorvaxSlider>(L"drive");
    EXPECT_EQ(slider->hitRect(), (Rect{0, 10, float(w), float(h - 10)}));
    auto value = makeSource(0, 1, 0);
    slider->setParameter(value);
    auto target = Surface::make(w, h);

    slider->paint(target->canvas());
    // At value 0 the split falls on column 0, which blends both pictures. Every column to its
    // right must be the empty picture unchanged, so the comparison starts at 1.
    for (int32_t x = 1; x < w; ++x)
        ASSERT_EQ(slider->surface()->pixel(x, row), empty->pixel(x, row)) << x;
    const uint32_t split = slider->surface()->pixel(0, row);
    EXPECT_NE(split, empty->pixel(0, row));
    EXPECT_NE(split, full->pixel(0, row));
    // One opaque picture at 150 laid over another at 150 reaches about 150 + 105 * 150 / 255 =
    // 212, so the split column stays translucent even where both pictures are solid.
    EXPECT_LT(split >> 24, 255u) << "both pictures at 150/255";

    value->setRawValue(1, ParameterSource::host);
    slider->paint(target->canvas());
    // At value 1 the split lies beyond the last column, so there is no blended column to leave out
    // and the whole picture can be compared.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            ASSERT_EQ(slider->surface()->pixel(x, y), full->pixel(x, y)) << x << ", " << y;

    // The full picture's halo is translucent: the second pass makes it denser.
    int32_t halo = -1;
    // Walks down the middle column to the first pixel that is visible but clearly below full
    // opacity. A solid pixel would be no use, since a second pass cannot make it any denser.
    for (int32_t y = 0; y < h && halo < 0; ++y)
        if (const uint32_t a = full->pixel(w / 2, y) >> 24; a > 0 && a < 200)
            halo = y;
    ASSERT_GE(halo, 0);
    const uint32_t plain = slider->surface()->pixel(w / 2, halo) >> 24;
    // The flag is set by hand because this slider is in no window and gets no pointer. The plain
    // alpha above had to be read first, since the next paint replaces the surface.
    slider->hoverHandler.hovered = true;
    slider->paint(target->canvas());
    EXPECT_GT(slider->surface()->pixel(w / 2, halo) >> 24, plain);
}

TEST(TorvaxSlider, RebindingStopsTheOldParameterRepainting)
{
    ShownTorvax t;
    ASSERT_NE(t.editor, nullptr);
    auto slider = t.sliders().back();
    auto other = makeSource(0, 1, 0);
    slider->setParameter(other);
    // Rebinding asks for a repaint itself. It is settled before the counter is connected, so that
    // only the two value changes below are counted.
    t.settle();
    int regions = 0;
    auto token = std::make_shared<int>(0);
    t.ui().onDirtyRegion.connect(token, [&](const Region&) { ++regions; });
    t.model->mix.setRawValue(0.2f, ParameterSource::host);
    t.settle();
    EXPECT_EQ(regions, 0);
    other->setRawValue(0.3f, ParameterSource::host);
    t.settle();
    // One value change must give exactly one dirty region, although settle validates three times.
    EXPECT_EQ(regions, 1);
}

// The parameter is the UI scale. Positions and distances in the test are in UI units, so the same
// numbers are expected at both scales.
class TorvaxSliderInput : public ::testing::TestWithParam<float>
{
};

TEST_P(TorvaxSliderInput, OnlyTheMiddleRowsTakeThePointerAndADragIsOneHiddenGesture)
{
    ShownTorvax t;
    ASSERT_NE(t.editor, nullptr);
    t.ui().setUIScale(GetParam());
    t.settle();
    auto slider = t.sliders()[1];
    TorvaxEditorModel& m = *t.model;
    const Rect b = slider->boundsInWindow();
    const float cx = (b.left + b.right) / 2;
    int begins = 0, ends = 0;
    auto token = std::make_shared<int>(0);
    m.fuzz.onGestureBegin.connect(token, [&](ParameterBase&) { ++begins; });
    m.fuzz.onGestureEnd.connect(token, [&](ParameterBase&) { ++ends; });

    // The spare rows belong to nobody here: the slider above and below do not take them either.
    t.moveTo(cx, b.top + 5);
    EXPECT_FALSE(slider->hoverHandler.hovered);
    // Twenty units down is past the slider's 10 spare rows, while the 5 used before was still
    // inside them.
    t.moveTo(cx, b.top + 20);
    EXPECT_TRUE(slider->hoverHandler.hovered);
    for (const auto& other : t.sliders())
        if (other != slider)
            EXPECT_FALSE(other->hoverHandler.hovered);

    const float start = m.fuzz.getNormalised();
    t.ui().mouseDown(0);
    t.settle();
    EXPECT_TRUE(t.ui().isCursorLocked());
    // The highlight has to hold during the drag too, when the hidden cursor no longer shows where
    // the pointer is.
    EXPECT_TRUE(slider->highlighted());
    t.dragBy(40, 0);
    t.ui().mouseUp(0);
    t.settle();
    // A drag of 40 units changes the normalised value by 40 * 0.0025 = 0.1. It is the same at
    // scale 2 because dragBy sends 80 pixels there.
    EXPECT_NEAR(m.fuzz.getNormalised() - start, 40 * 0.0025f, 1e-4f);
    // Press, move and release must form a single gesture.
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(t.ui().isCursorLocked());

    // A press in the spare rows starts nothing.
    const float now = m.fuzz.getNormalised();
    // Four units above the bottom edge is already 15 units into the next slider, given the overlap
    // of 19. That is past the next slider's own spare rows, so it may react to the press while
    // this one must not.
    t.moveTo(cx, b.bottom - 4);
    t.ui().mouseDown(0);
    t.dragBy(40, 0);
    t.ui().mouseUp(0);
    t.settle();
    EXPECT_EQ(begins, 1);
    // The slider below took it if anything; ours kept its value.
    EXPECT_EQ(m.fuzz.getNormalised(), now);

    // Double click resets to the default.
    t.moveTo(cx, b.top + 20);
    t.ui().mouseDown(0);
    t.ui().mouseUp(0);
    // The second press arrives as a double click in place of another mouseDown, so it is followed
    // by a release of its own.
    t.ui().mouseDoubleClick(0);
    t.ui().mouseUp(0);
    t.settle();
    EXPECT_FLOAT_EQ(m.fuzz.value, m.fuzz.defaultValue);
}

INSTANTIATE_TEST_SUITE_P(Scales, TorvaxSliderInput, ::testing::Values(1.0f, 2.0f));

TEST(TorvaxSlider, RightClickOpensTheMenuInTheWindowsPopupColours)
{
    ShownTorvax t;
    ASSERT_NE(t.editor, nullptr);
    auto slider = t.sliders().front();
    const Rect b = slider->boundsInWindow();
    t.moveTo((b.left + b.right) / 2, b.top + 20);
    // Button 1 is the right button; the drags above use button 0.
    t.ui().mouseDown(1);
    t.ui().mouseUp(1);
    t.settle();
    const auto layer = t.root()->getStyle<styles::PopupRoot>().lock();
    ASSERT_NE(layer, nullptr);
    ASSERT_FALSE(layer->children().empty()) << "the menu opens in the window's popup layer";
    // Searches the popup layer only, so a menu opened elsewhere in the window would not count.
    const auto popup = test::findComponent<ParameterContextPopup>(layer, [](ParameterContextPopup&) { return true; });
    ASSERT_NE(popup, nullptr);
    // The colours are read from the popup itself, so they are the ones it ends up with in its
    // place in the tree. Its text colour differs from the root's 0xff88de87, so it must be set
    // somewhere below the root.
    EXPECT_EQ(popup->getStyle<styles::MainBackgroundColor>(), 0xff30442cu);
    EXPECT_EQ(popup->getStyle<styles::ActiveColor>(), 0xff91cb82u);
    EXPECT_EQ(popup->getStyle<styles::TextColor>(), 0xff75a26cu);
}

// ---- the module panel ----

struct HostedTorvax : ShownTorvax
{
    // The host kind is the only difference from the window tests. The editor chooses the panel
    // from it, and all the helpers keep working on the same UI.
    HostedTorvax() : ShownTorvax(UITiplet::hostedKind) {}
};

TEST(TorvaxPanel, HostedShowsTheModulePanelAndNoWindowParts)
{
    HostedTorvax t;
    ASSERT_NE(t.editor, nullptr);
    const auto& panel = t.editor->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->frame(), nullptr);
    EXPECT_EQ(test::findComponent<VU>(t.root(), [](VU&) { return true; }), nullptr);
    EXPECT_EQ(test::findComponent<TorvaxSlider>(t.root(), [](TorvaxSlider&) { return true; }), nullptr);
    EXPECT_EQ(test::findComponent<Glow>(t.root(), [](Glow&) { return true; }), nullptr);
    EXPECT_EQ(t.root()->getStyle<styles::TextColor>(), 0xff88de87u);
    EXPECT_EQ(t.root()->getStyle<styles::MainBackgroundColor>(), 0xffc49a78u);

    const auto& header = panel->frame()->headerRow();
    EXPECT_EQ(header->children().front(), panel->logo());
    EXPECT_FALSE(panel->logo()->isMouseEnabled());
    EXPECT_EQ(header->getStyle<styles::DocTag>(), L"wUj Torvax");

    TorvaxEditorModel& m = *t.model;
    const ParameterBase* bound[] = {&m.drive, &m.fuzz, &m.color, &m.mix, &m.width};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(panel->knobs()[i]->dragHandler.getParameter().get(), bound[i]);
    EXPECT_EQ(panel->knobs()[4]->labelText, L"Stereo Turbo");
    // Width runs from -1 to 1, so its neutral value 0 lies at 0.5 of the range and the knob counts
    // from there. Drive, like other one-sided amounts, counts from 0.
    EXPECT_EQ(panel->knobs()[4]->origin, 0.5f);
    EXPECT_EQ(panel->knobs()[0]->origin, 0.0f);
    EXPECT_TRUE(panel->raster()->hasLayerPaint());
    EXPECT_EQ(panel->raster()->layerPaint().alpha(), 96);
    EXPECT_EQ(panel->content()->children().back(), panel->raster()) << "the raster lies over the content";
    EXPECT_EQ(panel->raster()->size().width, panel->content()->size().width);
}

TEST(TorvaxPanel, StripKeepsTheProductBrownWhateverTheModuleColour)
{
    HostedTorvax t;
    ASSERT_NE(t.editor, nullptr);
    // The root gets its size by hand here, where the window tests leave it at the size of the
    // background picture.
    t.ui().root()->setFixedSize(UITiplet::width, 200);
    auto surface = test::renderAll(t.ui());
    for (int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(surface->pixel(20, y), TorvaxPanel::stripColour) << y;
    // Row 3 must already differ, which pins the strip's height at exactly three rows.
    EXPECT_NE(surface->pixel(20, 3), TorvaxPanel::stripColour);
}

struct LevelCase
{
    float level;
    float decibels;
    float normalised;
};

TEST(TorvaxPanel, WrappedMetersShowDecibelsFromMinusThirty)
{
    // The decibels are 20 * log10(level), held between -30 and 0. Level 0.5 gives -6.0206, and (30
    // - 6.0206) / 30 = 0.79931 of the range. Level 0 has no finite logarithm and NaN has none at
    // all, so both must end at the floor; level 2 would be about +6 and must stop at 0.
    const LevelCase cases[] = {{0.0f, -30.0f, 0.0f},
                               {1.0f, 0.0f, 1.0f},
                               {0.5f, -6.0206f, 0.79931f},
                               {2.0f, 0.0f, 1.0f},
                               {std::nanf(""), -30.0f, 0.0f}};
    for (const LevelCase& c : cases) {
        auto level = makeSource(0, 1, 0);
        level->value = c.level; // as the processor's published value lands, unclamped
        auto wrapped = wrapLevelParameter(level);
        // Moves the view to about -12 dB first, so the values checked below can only come from the
        // signal sent by hand. Writing the value field directly skips the clamping but also
        // notifies nobody, so the emit is needed.
        level->setRawValue(0.25f, ParameterSource::host);
        level->value = c.level;
        level->onValueChanged.emit(*level, 0, 0);
        EXPECT_NEAR(wrapped->value, c.decibels, 1e-3f) << c.level;
        EXPECT_NEAR(wrapped->getNormalised(), c.normalised, 1e-4f) << c.level;
        EXPECT_EQ(wrapped->saveScope, 0);
    }
    auto level = makeSource(0, 1, 0.5f);
    auto wrapped = wrapLevelParameter(level);
    EXPECT_EQ(wrapped->name.str(), L"source");
    // The link runs one way. The wrapped parameter can be written like any other, but the level
    // behind it must stay as it was.
    wrapped->setRawValue(-3.0f, ParameterSource::user);
    EXPECT_EQ(level->value, 0.5f) << "the view never writes its source";
}

TEST(TorvaxPanel, MetersFollowTheModelsLevels)
{
    HostedTorvax t;
    ASSERT_NE(t.editor, nullptr);
    auto panel = t.editor->panel();
    TorvaxEditorModel& m = *t.model;
    Parameter<float, false>* levels[] = {&m.inputMeter.left, &m.inputMeter.right, &m.outputMeter.left,
                                         &m.outputMeter.right};
    for (size_t i = 0; i < 4; ++i) {
        // There is no settle after this. The view follows the level's change signal at once and
        // does not wait for a validation.
        levels[i]->setRawValue(0.5f, ParameterSource::host);
        const auto* shown = panel->levelViews()[i].get();
        ASSERT_NE(shown, nullptr) << i;
        EXPECT_EQ(shown->getSource().get(), levels[i]);
        EXPECT_NEAR(shown->value, -6.0206f, 1e-3f) << i;
    }
}

// ---- resizing ----

TEST(TorvaxWindow, CornerChangesOnlyTheScaleWhichANewEditorRestores)
{
    // Declared outside the block so that it outlives the first editor, which has to be destroyed
    // before the second one is made.
    float stored = 0;
    {
        ShownTorvax t;
        ASSERT_NE(t.editor, nullptr);
        const SizeF size = t.root()->size();
        auto corner = t.rootChildren<ResizeHandle>().front();
        const Rect b = corner->boundsInWindow();
        int pixelChanges = 0;
        auto token = std::make_shared<int>(0);
        t.ui().onPixelSizeChanged.connect(token, [&] { ++pixelChanges; });
        t.moveTo((b.left + b.right) / 2, (b.top + b.bottom) / 2);
        t.ui().mouseDown(0);
        // Half the window's size in each direction aims at a scale of about 1.5. The check only
        // asks for more than 1.2, so it does not depend on the handle's exact rounding.
        t.dragBy(size.width / 2, size.height / 2);
        t.ui().mouseUp(0);
        t.settle();
        EXPECT_EQ(t.root()->size().width, size.width) << "the content keeps its size";
        EXPECT_EQ(t.root()->size().height, size.height);
        stored = t.ui().uiScale();
        EXPECT_GT(stored, 1.2f);
        EXPECT_GT(pixelChanges, 0) << "the adapters hear of the new size and ask the host";
        // Stores the scale before the first editor goes away. The second editor gets no scale from
        // the test, so a match can only come from what was stored.
        t.editor->getWindowSizeHandler()->saveSize();
    }
    ShownTorvax again;
    ASSERT_NE(again.editor, nullptr);
    EXPECT_FLOAT_EQ(again.ui().uiScale(), stored);
}

// ---- repaints ----

TEST(TorvaxWindow, OneMeterChangeRepaintsOnlyItsLayersAndTheGlow)
{
    ShownTorvax t;
    ASSERT_NE(t.editor, nullptr);
    t.ui().setUIScale(2);
    t.settle();
    // Paints everything once before the counter is connected, so the first full paint counts
    // neither as a render nor as a change.
    auto surface = test::renderAll(t.ui());
    auto token = std::make_shared<int>(0);
    int renders = 0;
    // Plays the host's part by rendering just the region reported as dirty. Without it nothing
    // would be painted and the counts would never move.
    t.ui().onDirtyRegion.connect(token, [&](const Region& dirty) {
        ++renders;
        t.ui().render(surface->canvas(), dirty);
    });
    const auto vus = t.rootChildren<VU>();
    ASSERT_EQ(vus.size(), 6u);
    auto glow = t.rootChildren<Glow>().front();
    // Collects eleven counts in a fixed order: the four base meters at 0 to 3, the two overlay
    // meters at 4 and 5, the glow at 6 and the sliders at 7 to 10. The expected flags below use
    // the same order.
    const auto counts = [&] {
        std::vector<uint64_t> n;
        for (const auto& vu : vus)
            n.push_back(vu->paintCount());
        n.push_back(glow->paintCount());
        for (const auto& s : t.sliders())
            n.push_back(s->paintCount());
        return n;
    };
    const auto before = counts();
    for (int i = 0; i < 5; ++i)
        t.settle();
    EXPECT_EQ(counts(), before) << "nothing changed, nothing painted";
    EXPECT_EQ(renders, 0);

    t.model->outputMeter.right.setRawValue(0.8f, ParameterSource::host);
    t.settle();
    const auto after = counts();
    // Inputs and the left output unchanged; the right output's base and overlay layers and the glow.
    const std::vector<bool> repainted = {false, false, false, true, false, true, true, false, false, false, false};
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i] != before[i], repainted[i]) << i << ": " << before[i] << " then " << after[i];
}

// ---- pixels ----

struct WindowPicture
{
    const char* name;
    float inputs;
    float outputs;
    float drive, fuzz, width;
    uint64_t reviewed[3]; // at scales 1, 1.5 and 2
};

const WindowPicture windowPictures[] = {
    {"torvax-window-silent", 0, 0, 0, 0, 0, {0x42c1f3671f6e80c5ull, 0x66cb22f03b0b08cfull, 0xcb8f6cfd83b347ccull}},
    {"torvax-window-half", 0.5f, 0.5f, 0.5f, 0.3f, -0.5f,
     {0xc43a24798e319effull, 0x186c46cf7631c664ull, 0xf94f142be6bfabc4ull}},
    {"torvax-window-full", 1, 1, 1, 1, 1, {0x1a10639578597380ull, 0x6edd1ae9033d3955ull, 0x7fe9b9b75d7d597aull}},
};

// The parameter pairs an index into the table above with a UI scale, so each picture is rendered
// at each scale.
class TorvaxWindowPixels : public ::testing::TestWithParam<std::tuple<int, float>>
{
};

TEST_P(TorvaxWindowPixels, RendersAsReviewed)
{
    const WindowPicture& c = windowPictures[std::get<0>(GetParam())];
    const float scale = std::get<1>(GetParam());
    ShownTorvax t;
    ASSERT_NE(t.editor, nullptr);
    TorvaxEditorModel& m = *t.model;
    m.drive.setRawValue(c.drive, ParameterSource::host);
    m.fuzz.setRawValue(c.fuzz, ParameterSource::host);
    m.width.setRawValue(c.width, ParameterSource::host);
    for (auto* p : {&m.inputMeter.left, &m.inputMeter.right})
        p->setRawValue(c.inputs, ParameterSource::host);
    for (auto* p : {&m.outputMeter.left, &m.outputMeter.right})
        p->setRawValue(c.outputs, ParameterSource::host);
    t.ui().setUIScale(scale);
    auto surface = test::renderAll(t.ui());
    test::writeSnapshot(*surface, std::string(c.name) + "-at" + std::to_string(int(scale * 100)), scale);
    // The content is 500 by 300 units, so scale 1.5 gives 750 by 450 pixels. A wrong size stops
    // the test here, where the message is clearer than a checksum that differs.
    ASSERT_EQ(surface->width(), int32_t(std::lround(500 * scale)));
    ASSERT_EQ(surface->height(), int32_t(std::lround(300 * scale)));
    // Reviewed by eye once (CORVID_SNAPSHOT_DIR writes the PNGs), then pinned.
    EXPECT_EQ(test::pixelChecksum(*surface), c.reviewed[scale == 1 ? 0 : scale == 2 ? 2 : 1]) << std::hex << test::pixelChecksum(*surface);
}

INSTANTIATE_TEST_SUITE_P(Pictures, TorvaxWindowPixels,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(windowPictures))),
                                            ::testing::Values(1.0f, 1.5f, 2.0f)));

class TorvaxPanelPixels : public ::testing::TestWithParam<float>
{
};

TEST_P(TorvaxPanelPixels, RendersAsReviewed)
{
    const float scale = GetParam();
    HostedTorvax t;
    ASSERT_NE(t.editor, nullptr);
    TorvaxEditorModel& m = *t.model;
    m.inputMeter.left.setRawValue(0.5f, ParameterSource::host);
    m.outputMeter.right.setRawValue(0.9f, ParameterSource::host);
    m.width.setRawValue(0.4f, ParameterSource::host);
    // Gives the panel exactly its header and content height, so the checksum covers no empty space
    // below it.
    t.ui().root()->setFixedSize(UITiplet::width, UITiplet::headerHeight + TorvaxPanel::contentHeight);
    t.ui().setUIScale(scale);
    auto surface = test::renderAll(t.ui());
    test::writeSnapshot(*surface, "torvax-panel-at" + std::to_string(int(scale * 100)), scale);
    // The entries belong to scales 1 and 2. At 1.5 the panel is rendered and its snapshot written
    // without a checksum being compared.
    const uint64_t reviewed[] = {0x05078b850748127bull, 0x16939f36eac913aaull};
    if (scale != 1.5f)
        EXPECT_EQ(test::pixelChecksum(*surface), reviewed[scale == 1 ? 0 : 1]) << std::hex << test::pixelChecksum(*surface);
}

INSTANTIATE_TEST_SUITE_P(Scales, TorvaxPanelPixels, ::testing::Values(1.0f, 1.5f, 2.0f));

// ---- missing pictures ----

TEST(TorvaxWindow, OpensAndClosesWithAnyOnePictureMissing)
{
    namespace fs = std::filesystem;
    const fs::path bundle = CORVID_BUNDLE_RESOURCES;
    const char* pictures[] = {"background.png", "frameoverlay.png", "glow_top.png", "glow_bottom.png",
                              "vus/left_in.png", "vus/right_out.png", "sliders/drive.png", "sliders/mix_full.png",
                              "knob/slicesbi.png", "knob/slicesbi_over.png"};
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/corvid-torvax-art-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path scratch = pattern;
    for (const char* missing : pictures) {
        SCOPED_TRACE(missing);
        // Each round starts again from a complete copy, so just the one named picture is missing
        // and not those of earlier rounds as well.
        fs::remove_all(scratch);
        fs::copy(bundle, scratch, fs::copy_options::recursive);
        // fs::remove only returns false when the file is not there. If a picture is renamed in the
        // bundle, its name has to change in the list above too, or its round would run with the
        // full set.
        fs::remove(scratch / "wtvx" / missing);
        // Points the resources at the scratch copy before the instance is made. As in ShownTorvax,
        // the declaration order ensures that the editor and instance are destroyed before the
        // services and resources.
        test::BundleResources resources(scratch.string());
        TorvaxServices services;
        PluginInstance instance = ModuleRegistry::create(kProductId, HostContext{1, 1, nullptr});
        auto editor = std::dynamic_pointer_cast<TorvaxEditor>(instance.editor);
        ASSERT_NE(editor, nullptr);
        editor->populate();
        for (const float scale : {1.0f, 2.0f}) {
            editor->ui->setUIScale(scale);
            // Painting at all is the real test, since each part meets its missing picture there.
            // The size checks also require a usable window when the background, which normally
            // sets the size, is the missing one. Closing is covered when the locals go out of
            // scope at the end of the round.
            auto surface = test::renderAll(*editor->ui);
            EXPECT_GT(surface->width(), 0);
            EXPECT_GT(surface->height(), 0);
        }
    }
    fs::remove_all(scratch);
}

} // namespace
} // namespace corvid::torvax
